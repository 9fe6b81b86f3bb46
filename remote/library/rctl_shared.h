// SPDX-License-Identifier: MIT
// The data of the remote control driver that every process using it shares: a slot per attached
// process with its driver window and its device entry, the attach count and the current mode.
#pragma once

#include "platform/shared/robust_mutex.h"
#include "platform/shared/shared_section.h"
#include "ravonel/ravonel.h"

#include <cstdint>

namespace ravonel {

/// Shared by all processes that load libravonel, with the lifetime of a shared section: these
/// initial contents at the first attach, kept while any process is attached. Every field is
/// read and written under `lock`.
struct RctlShared {
    platform::RobustMutex lock; ///< serialises slot allocation and every other access

    uint32_t slotWindows[RCTL_MAX_PROCESSES] = {}; ///< each slot's driver window; 0 = free
    uint32_t slotDevices[RCTL_MAX_PROCESSES] = {}; ///< each slot's device entry (a handle that
                                                   ///< only its own process can resolve); 0 none
    uint16_t attachCount = 0;            ///< process attaches so far, whatever their outcome
    int16_t currentMode = RCTL_MODE_ANY; ///< the mode most recently selected anywhere

    // Beyond the classic fields: what tools show of each slot.
    int32_t slotProcesses[RCTL_MAX_PROCESSES] = {}; ///< the process that took the slot
    int16_t slotModes[RCTL_MAX_PROCESSES] = {};     ///< the mode of the slot's device entry
};

/// Name of the shared section in the runtime directory.
inline constexpr const char *kRctlSectionName = "ravonel";

/// This process's view of the shared data, attached on first use; null when the runtime
/// directory cannot be used.
RctlShared *ProcessRctlShared();

/// Checks this process's section (see platform::SharedSection::Check: a damaged one is
/// rebuilt); Failed when it has none.
platform::SectionCheck CheckRctlShared();

/// True when what another process may have written over leaves `shared` usable (its lock well
/// formed; the windows are checked where they are used). A few loads.
bool IsSound(const RctlShared &shared);

/// The lowest slot that is free: it holds no window, or a window that is no longer live (its
/// process died without detaching). RCTL_ERR_NOSLOT when all ten hold live windows. Call with
/// `shared.lock` held.
int32_t FindFreeSlot(const RctlShared &shared);

} // namespace ravonel
