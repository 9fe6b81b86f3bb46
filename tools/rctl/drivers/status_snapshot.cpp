// SPDX-License-Identifier: MIT
#include "tools/rctl/drivers/status_snapshot.h"

#include "tools/rctl/drivers/busy_driver.h"

#include "platform/core/process_state.h"
#include "platform/shared/robust_mutex.h"
#include "receiver/driver/client_drops.h"
#include "receiver/driver/shared_data.h"

#include <cerrno>
#include <signal.h>

namespace rctl {

DriverSnapshot TakeDriverSnapshot(pembrix::PembrixShared &shared)
{
    DriverSnapshot snapshot;
    // Held until the return, so the relaxed loads below still belong to one moment.
    platform::RobustLock lock(shared.lock, platform::kSharedLockTimeoutMs);
    if (!lock.Taken()) {
        snapshot.busy = DescribeBusyLock("receiver driver", lock.Holder());
        return snapshot;
    }
    snapshot.openCount = shared.OpenCount.load(std::memory_order_relaxed);
    for (int slot = 0; slot < pembrix::kClientSlots; ++slot) {
        const uint32_t window = shared.ClientTable[slot].load(std::memory_order_relaxed);
        if (window != 0)
            snapshot.clients.push_back({slot, window, pembrix::DropsOf(shared, slot, window)});
    }
    snapshot.standbyWindow = shared.StandbyWindow.load(std::memory_order_relaxed);
    snapshot.receiverOwner = shared.ReceiverOwner.load(std::memory_order_acquire);
    snapshot.receiverWaiting = shared.ReceiverWaiting.load(std::memory_order_relaxed) != 0;
    // Without an owner the four texts stay empty, so nothing noted for an earlier owner is shown
    // as current.
    if (snapshot.receiverOwner != 0) {
        snapshot.portName = pembrix::ReadTextField(shared.ReceiverPortName);
        snapshot.devicePath = pembrix::ReadTextField(shared.ReceiverDevicePath);
        snapshot.pointerBackend = pembrix::ReadTextField(shared.PointerBackendName);
        snapshot.pointerReason = pembrix::ReadTextField(shared.PointerReason);
    }
    return snapshot;
}

bool ProcessExists(int32_t pid)
{
    // Signal 0 sends nothing and only checks the target. EPERM means the process exists but may
    // not be signalled. Ids of 0 and below are ruled out first, because kill takes them as process
    // groups.
    return pid > 0 && (kill(pid, 0) == 0 || errno == EPERM);
}

const char *AliveOrStopped(int32_t pid)
{
    // Each state other than Stopped gives "alive", so this does not tell whether the process
    // exists.
    return platform::ReadRunState(pid) == platform::RunState::Stopped ? "stopped" : "alive";
}

} // namespace rctl
