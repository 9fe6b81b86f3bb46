// SPDX-License-Identifier: MIT
#include "remote/library/library_host.h"

#include "pembrix/pembrix.h"
#include "platform/core/log.h"
#include "platform/messaging/window_messages.h"

#include <unistd.h>

namespace ravonel {

namespace {

// The window class of every process's driver window.
constexpr const char *kDriverWindowClass = "#Remote Driver";

// The shared record's lock for a scope, given up after a while: a process stopped while it
// holds the lock must not hold up every other one. What gives up is logged with the holder;
// the caller leaves the record as it is.
class SharedLock {
public:
    // Construction can fail, so test Taken() before touching the record. `what` opens the log line
    // and names the operation that was given up.
    SharedLock(RctlShared &shared, const char *what)
        : lock_(shared.lock, platform::kSharedLockTimeoutMs)
    {
        if (lock_.Taken())
            return;
        const platform::LockHolder holder = lock_.Holder();
        platform::Log(platform::LogCategory::Remote, platform::LogLevel::Warning,
                      "%s: the remote control driver's shared data stayed locked for %d ms by "
                      "process %d%s; left as it is",
                      what, platform::kSharedLockTimeoutMs, holder.process,
                      holder.stopped ? ", which is stopped" : "");
    }
    bool Taken() const { return lock_.Taken(); }

private:
    platform::RobustLock lock_;
};

} // namespace

// `shared_` is fetched once and may be null; the methods that use the shared data test for that
// first, so the driver still works within its own process.
LibraryHost::LibraryHost(platform::WindowProcedure procedure, void *user)
    : procedure_(procedure), user_(user), imports_(BindReceiverImports()),
      shared_(ProcessRctlShared())
{
}

uint32_t LibraryHost::CreateDriverWindow()
{
    // DestroyDriverWindow later compares against this thread to decide whether it may destroy the
    // window itself.
    windowThread_ = pthread_self();
    window_ = platform::CreateMessageWindow(kDriverWindowClass, "", procedure_, user_);
    return window_;
}

int32_t LibraryHost::TakeSlot(uint32_t window)
{
    if (shared_ == nullptr) {
        platform::Log(platform::LogCategory::Remote, platform::LogLevel::Warning,
                      "the remote control driver's shared data (%s.data in the runtime "
                      "directory) could not be attached",
                      kRctlSectionName);
        return RCTL_ERR_NOSLOT;
    }
    // LookAfterShared takes the same shared lock for itself and has let it go by the time it
    // returns, so it must run before the guard below, not inside it.
    LookAfterShared();
    // One scan and store at a time in the whole system: two processes never take one slot.
    SharedLock lock(*shared_, "taking a process slot");
    if (!lock.Taken())
        return RCTL_ERR_NOSLOT;
    const int32_t slot = FindFreeSlot(*shared_);
    if (slot == RCTL_ERR_NOSLOT)
        return slot;
    // The slot may have belonged to a process that died without detaching, so all four fields are
    // overwritten and nothing of the former holder remains.
    shared_->slotWindows[slot] = window;
    shared_->slotDevices[slot] = 0;
    shared_->slotProcesses[slot] = static_cast<int32_t>(getpid());
    shared_->slotModes[slot] = RCTL_MODE_ANY;
    // The private copy is what LookAfterShared writes back after a rebuild. It is set only once
    // the shared slot has really been taken.
    slotWindow_ = window;
    slotIndex_ = slot;
    slotDevice_ = 0;
    slotMode_ = RCTL_MODE_ANY;
    return slot;
}

void LibraryHost::DestroyDriverWindow(uint32_t window)
{
    // Cleared before the liveness test, so that a window that is already dead is forgotten as
    // well.
    if (window == window_)
        window_ = 0;
    // A window whose thread has ended went with it; at exit the thread's queue may already be
    // gone on this very thread, and must not be reached for again.
    if (!platform::IsLiveWindow(window))
        return;
    if (OnWindowThread())
        platform::DestroyMessageWindow(window);
    else
        windowToDestroy_ = window;
}

// Reading also resets, so a second call gives 0 and the window is not destroyed twice.
// LibraryProcess::CloseWindow calls this under the process's lock and destroys the window after
// releasing it.
uint32_t LibraryHost::TakeWindowToDestroy()
{
    const uint32_t window = windowToDestroy_;
    windowToDestroy_ = 0;
    return window;
}

// Means something only after CreateDriverWindow has recorded the thread.
bool LibraryHost::OnWindowThread() const
{
    return pthread_equal(windowThread_, pthread_self()) != 0;
}

bool LibraryHost::OwnsSlot(int32_t slot) const
{
    // A slot this process's dead window left may have gone to another process meanwhile.
    return slot >= 0 && slot < RCTL_MAX_PROCESSES && slotWindow_ != 0 &&
           shared_->slotWindows[slot] == slotWindow_;
}

void LibraryHost::ReleaseSlot(int32_t slot)
{
    if (shared_ == nullptr)
        return;
    // After a rebuild this first puts the slot back, and the block below then frees it in the
    // ordinary way.
    LookAfterShared();
    {
        // Left as it is when the lock stays held: the window is gone with this call, so the
        // slot counts as free for the next attach all the same.
        SharedLock lock(*shared_, "freeing the process slot");
        if (lock.Taken() && OwnsSlot(slot)) {
            shared_->slotWindows[slot] = 0;
            shared_->slotDevices[slot] = 0;
            shared_->slotProcesses[slot] = 0;
            shared_->slotModes[slot] = 0;
        }
    }
    // Forgotten even when the shared slot could not be cleared; otherwise a later LookAfterShared
    // could write a dead window back into the record. `slotDevice_` and `slotMode_` may stay,
    // because TakeSlot resets them.
    slotWindow_ = 0;
    slotIndex_ = -1;
}

void LibraryHost::LookAfterShared()
{
    // The check stands first in the condition so that it runs, and repairs the section, even when
    // this process holds no slot. The remaining tests only decide whether there is a slot to
    // restore.
    if (CheckRctlShared() != platform::SectionCheck::Rebuilt || slotIndex_ < 0 || slotWindow_ == 0)
        return;
    SharedLock lock(*shared_, "putting back the process slot");
    if (!lock.Taken())
        return;
    // A slot that holds 0, a dead window or this process's own window is written again. If another
    // live window is there, the private copy stays, but OwnsSlot then fails on the mismatch, so
    // later publishing and release leave the new holder's slot alone.
    const uint32_t there = shared_->slotWindows[slotIndex_];
    if (there != 0 && there != slotWindow_ && platform::IsLiveWindow(there))
        return; // a process that attached since the rebuild took it: this one has none now
    // Only the slot is restored; `currentMode` and `attachCount` are not put back here.
    shared_->slotWindows[slotIndex_] = slotWindow_;
    shared_->slotDevices[slotIndex_] = slotDevice_;
    shared_->slotProcesses[slotIndex_] = static_cast<int32_t>(getpid());
    shared_->slotModes[slotIndex_] = slotMode_;
}

void LibraryHost::SetTimer(uint32_t id, uint32_t periodMs)
{
    platform::SetWindowTimer(window_, id, periodMs);
}

void LibraryHost::KillTimer(uint32_t id)
{
    platform::KillWindowTimer(window_, id);
}

// This and the receiver calls below go through pointers that may be null when a function was not
// bound. They then return WMD_ERR_INVALID and leave any output argument unwritten.
int32_t LibraryHost::OpenDriver(uint32_t window)
{
    return imports_.openDriver ? imports_.openDriver(window) : WMD_ERR_INVALID;
}

int32_t LibraryHost::CloseDriver(uint32_t window)
{
    return imports_.closeDriver ? imports_.closeDriver(window) : WMD_ERR_INVALID;
}

int32_t LibraryHost::GetVersion(uint32_t *version)
{
    return imports_.getVersion ? imports_.getVersion(version) : WMD_ERR_INVALID;
}

int32_t LibraryHost::GetMaximumDeviceNumber(uint32_t *count)
{
    return imports_.getMaximumDeviceNumber ? imports_.getMaximumDeviceNumber(count)
                                           : WMD_ERR_INVALID;
}

int32_t LibraryHost::GetDeviceCapabilities(uint32_t index, uint32_t capability, uint32_t *flags)
{
    return imports_.getDeviceCapabilities ? imports_.getDeviceCapabilities(index, capability, flags)
                                          : WMD_ERR_INVALID;
}

int32_t LibraryHost::EnableMsg(uint32_t window, uint32_t message, uint32_t wParam, int32_t lParam,
                               uint32_t *registration)
{
    return imports_.enableMsg ? imports_.enableMsg(window, message, wParam, lParam, registration)
                              : WMD_ERR_INVALID;
}

int32_t LibraryHost::DisableMsg(uint32_t registration)
{
    return imports_.disableMsg ? imports_.disableMsg(registration) : WMD_ERR_INVALID;
}

// `value` comes before `command`, the reverse of _DrvRCTLCommand. Both are uint32_t, so the
// compiler would not notice a swap.
int32_t LibraryHost::SendDeviceCommand(uint32_t index, uint32_t value, uint32_t command)
{
    if (!imports_.sendDeviceCommand)
        return WMD_ERR_INVALID;
    // The import takes an address for a result; that result is dropped and only the return code
    // goes back.
    uint32_t unused = 0;
    return imports_.sendDeviceCommand(index, 0, 0, value, command, 0, &unused);
}

int32_t LibraryHost::GetDeviceHardwareKey(uint32_t index, char *buffer, uint32_t size)
{
    return imports_.getDeviceHardwareKey ? imports_.getDeviceHardwareKey(index, buffer, size)
                                         : WMD_ERR_INVALID;
}

// RCTL_MODE_ANY also stands for "could not be read", when there is no shared data or its lock
// stayed held. The caller cannot tell this from a stored RCTL_MODE_ANY.
int16_t LibraryHost::CurrentMode()
{
    if (shared_ == nullptr)
        return RCTL_MODE_ANY;
    LookAfterShared();
    SharedLock lock(*shared_, "reading the current mode");
    if (!lock.Taken())
        return RCTL_MODE_ANY;
    // The value is copied out before the guard's destructor runs, so the read is still under the
    // lock.
    return shared_->currentMode;
}

void LibraryHost::SetCurrentMode(int16_t mode)
{
    if (shared_ == nullptr)
        return;
    LookAfterShared();
    SharedLock lock(*shared_, "storing the current mode");
    // The mode is dropped when the lock times out, and the caller is not told; the log line is the
    // only trace.
    if (!lock.Taken())
        return;
    shared_->currentMode = mode;
}

void LibraryHost::PublishSlotDevice(int32_t slot, uint32_t device)
{
    if (shared_ == nullptr)
        return;
    LookAfterShared();
    SharedLock lock(*shared_, "publishing the device entry");
    if (!lock.Taken())
        return;
    // The shared field and the private copy change together or not at all, so a later restore
    // writes what was last published and not a value that never got there.
    if (OwnsSlot(slot)) {
        shared_->slotDevices[slot] = device;
        slotDevice_ = device;
    }
}

void LibraryHost::PublishSlotMode(int32_t slot, int16_t mode)
{
    if (shared_ == nullptr)
        return;
    LookAfterShared();
    SharedLock lock(*shared_, "publishing the mode");
    if (!lock.Taken())
        return;
    // The same pairing as in PublishSlotDevice: a mode that could not be published is not
    // remembered either.
    if (OwnsSlot(slot)) {
        shared_->slotModes[slot] = mode;
        slotMode_ = mode;
    }
}

void LibraryHost::PostMessage(uint32_t window, uint32_t message, uint32_t wParam, int32_t lParam)
{
    platform::PostWindowMessage(window, message, wParam, lParam);
}

void LibraryHost::DebugMessage(const char *text)
{
    platform::Log(platform::LogCategory::Remote, platform::LogLevel::Debug, "%s", text);
}

void LibraryHost::WarningMessage(const char *text)
{
    platform::Log(platform::LogCategory::Remote, platform::LogLevel::Warning, "%s", text);
}

void LibraryHost::CountAttach()
{
    if (shared_ == nullptr)
        return;
    LookAfterShared();
    SharedLock lock(*shared_, "counting the attach");
    if (!lock.Taken())
        return;
    // Counts attaches, not attached processes: nothing here lowers it at detach. After 65,535 it
    // wraps to 0.
    ++shared_->attachCount;
}

// Returns a copy so that the caller can send to the windows with no lock held. A window may die
// after the copy is made, so its liveness must be tested at use.
LibraryHost::Slots LibraryHost::ReadSlots()
{
    Slots slots;
    if (shared_ == nullptr)
        return slots;
    LookAfterShared();
    SharedLock lock(*shared_, "reading the process slots");
    if (!lock.Taken())
        return slots;
    // Set only once the lock is held, which tells a record with no windows in it from one that
    // could not be read.
    slots.read = true;
    for (int i = 0; i < RCTL_MAX_PROCESSES; ++i) {
        slots.windows[i] = shared_->slotWindows[i];
        slots.devices[i] = shared_->slotDevices[i];
    }
    return slots;
}

} // namespace ravonel
