// SPDX-License-Identifier: MIT
#include "tools/rctl/drivers/remote_slots.h"

#include "platform/messaging/window_messages.h"
#include "remote/library/rctl_shared.h"
#include "tools/rctl/drivers/busy_driver.h"
#include "tools/rctl/drivers/status_snapshot.h"

namespace rctl {

RemoteSnapshot TakeRemoteSnapshot(ravonel::RctlShared &shared)
{
    RemoteSnapshot snapshot;
    platform::RobustLock lock(shared.lock, platform::kSharedLockTimeoutMs);
    if (!lock.Taken()) {
        snapshot.busy = DescribeBusyLock("remote control driver", lock.Holder());
        return snapshot;
    }
    snapshot.attachCount = shared.attachCount;
    snapshot.currentMode = shared.currentMode;
    for (int slot = 0; slot < RCTL_MAX_PROCESSES; ++slot) {
        // A window of 0 marks a free slot. The entry keeps its slot number because the list closes
        // the gaps: with slots 0 and 2 taken, entry 1 has slot 2.
        if (shared.slotWindows[slot] != 0)
            snapshot.slots.push_back({slot, shared.slotWindows[slot], shared.slotDevices[slot],
                                      shared.slotProcesses[slot], shared.slotModes[slot]});
    }
    return snapshot;
}

bool SlotIsLive(const RemoteSlot &slot)
{
    return platform::IsLiveWindow(slot.window);
}

std::string DescribeSlotProcess(const RemoteSlot &slot)
{
    const std::string process = "process " + std::to_string(slot.process);
    // The window decides, not the process id: a process can outlive the thread of its window, and
    // its slot then counts as dead too. ProcessExists only picks which of the two reasons is
    // given.
    if (SlotIsLive(slot))
        return process + ", " + AliveOrStopped(slot.process);
    return process + ", dead (" +
           (ProcessExists(slot.process) ? "its window's thread ended" : "the process is gone") +
           "); the next attach takes its slot";
}

} // namespace rctl
