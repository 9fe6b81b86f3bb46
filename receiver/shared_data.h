// The data of the receiver driver that every process using it shares.
#pragma once

#include "platform/shared/robust_mutex.h"

#include <atomic>
#include <cstdint>

namespace pembrix {

/// Number of client window slots.
inline constexpr int kClientSlots = 30;

/// Shared by all processes that load the driver, with the lifetime of a shared section: zero at
/// the first attach, kept while any process is attached. Each field is one word read and written
/// whole; they are atomics because other processes write them while the tick reads them.
struct PembrixShared {
    std::atomic<int32_t> OpenCount;                    ///< opens not yet matched by a close
    std::atomic<uint32_t> ClientTable[kClientSlots];   ///< client windows; 0 is an empty slot
    std::atomic<uint32_t> StandbyWindow;               ///< found when the receiver started

    // Beyond the classic three: what lets opens and closes from several processes take turns,
    // and a close in one process stop the receiver running in another.
    platform::RobustMutex lock;           ///< serialises opens and closes of every process
    std::atomic<uint32_t> ReceiverEpoch;  ///< raised by the last close: the receiver must end
    std::atomic<int32_t> ReceiverOwner;   ///< process running the receiver; 0 when none

    // What the start that made the current owner found, for tools that show the driver's state.
    // Written and read only under `lock`; kept (stale) after the receiver stops.
    char ReceiverPortName[8];     ///< the port name it opened, e.g. "COM1"
    char ReceiverDevicePath[128]; ///< the device that name stood for (cut short if longer)
    char PointerBackendName[16];  ///< the pointer backend in use, e.g. "recorder"
    char PointerReason[256];      ///< why that backend was chosen (cut short if longer)
};

/// Name of the shared section in the runtime directory.
inline constexpr const char *kSharedSectionName = "pembrix";

/// This process's view of the shared data, attached on first use; null when the runtime
/// directory cannot be used.
PembrixShared *ProcessShared();

} // namespace pembrix
