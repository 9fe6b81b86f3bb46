// SPDX-License-Identifier: MIT
// The real services of the remote control driver in libravonel: the message service for its
// window and timers, the receiver driver bound by ordinal, and the data shared between the
// processes that use it.
#pragma once

#include "platform/messaging/window_procedure.h"
#include "remote/library/rctl_shared.h"
#include "remote/library/receiver_imports.h"
#include "remote/remote_host.h"

#include <pthread.h>

namespace ravonel {

/// What the library gives its RemoteDriver. Every call runs under the process's lock; none
/// calls back into the driver. The shared data is touched only under its own lock.
class LibraryHost final : public RemoteHost {
public:
    /// The driver window is made with `procedure` and `user`; the receiver driver's functions
    /// are bound here.
    LibraryHost(platform::WindowProcedure procedure, void *user);

    uint32_t CreateDriverWindow() override;
    int32_t TakeSlot(uint32_t window) override;
    /// On the window's own thread the window goes at once; on another thread it cannot be
    /// destroyed under the process's lock (its procedure may be waiting for that lock), so it is
    /// left to WindowToDestroy.
    void DestroyDriverWindow(uint32_t window) override;
    void ReleaseSlot(int32_t slot) override;
    void SetTimer(uint32_t id, uint32_t periodMs) override;
    void KillTimer(uint32_t id) override;

    int32_t OpenDriver(uint32_t window) override;
    int32_t CloseDriver(uint32_t window) override;
    int32_t GetVersion(uint32_t *version) override;
    int32_t GetMaximumDeviceNumber(uint32_t *count) override;
    int32_t GetDeviceCapabilities(uint32_t index, uint32_t capability, uint32_t *flags) override;
    int32_t EnableMsg(uint32_t window, uint32_t message, uint32_t wParam, int32_t lParam,
                      uint32_t *registration) override;
    int32_t DisableMsg(uint32_t registration) override;
    int32_t SendDeviceCommand(uint32_t index, uint32_t value, uint32_t command) override;
    int32_t GetDeviceHardwareKey(uint32_t index, char *buffer, uint32_t size) override;

    int16_t CurrentMode() override;
    void SetCurrentMode(int16_t mode) override;
    void PublishSlotDevice(int32_t slot, uint32_t device) override;
    void PublishSlotMode(int32_t slot, int16_t mode) override;

    void PostMessage(uint32_t window, uint32_t message, uint32_t wParam, int32_t lParam) override;
    /// To the log, category remote, at debug level.
    void DebugMessage(const char *text) override;
    /// To the log, category remote, at warning level.
    void WarningMessage(const char *text) override;

    /// Counts a process attach in the shared data, whatever its outcome.
    void CountAttach();
    /// True on the thread that created the driver window.
    bool OnWindowThread() const;
    /// The window DestroyDriverWindow left for after the lock, once; 0 when none.
    uint32_t TakeWindowToDestroy();

    /// Every slot's window and device entry, as _DrvRCTLSetMode reaches them.
    struct Slots {
        uint32_t windows[RCTL_MAX_PROCESSES] = {};
        uint32_t devices[RCTL_MAX_PROCESSES] = {};
        bool read = false; ///< false: the shared data stayed locked, and nothing was read
    };
    Slots ReadSlots();

private:
    // True when `slot` is a slot number that still holds this process's window.
    bool OwnsSlot(int32_t slot) const;
    // Before the shared lock is taken: when the shared data was damaged (and is rebuilt now)
    // or was rebuilt by another process, puts this process's slot back as it was.
    void LookAfterShared();

    platform::WindowProcedure procedure_;
    void *user_;
    ReceiverImports imports_;
    RctlShared *shared_;
    uint32_t window_ = 0; // the driver window while it exists
    pthread_t windowThread_{};
    uint32_t slotWindow_ = 0; // the window this process stored in its slot
    int32_t slotIndex_ = -1;  // that slot, and what this process published there
    uint32_t slotDevice_ = 0;
    int16_t slotMode_ = 0;
    uint32_t windowToDestroy_ = 0;
};

} // namespace ravonel
