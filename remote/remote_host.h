// SPDX-License-Identifier: MIT
// What the remote control driver reaches outside itself: window messages and timers, the
// receiver driver, and the data shared between processes. libravonel gives it the real services;
// rctl's replay and the tests give it scripted ones.
#pragma once

#include "remote/keymaps/keymap_name.h"

#include <cstdint>

namespace ravonel {

/// Posting a message to a window.
class MessagePoster {
public:
    virtual ~MessagePoster() = default;
    /// Queues a message for `window` (of any process) and returns at once; a failed post is
    /// ignored. Never calls back into the driver.
    virtual void PostMessage(uint32_t window, uint32_t message, uint32_t wParam,
                             int32_t lParam) = 0;
};

/// Every service the driver uses. No call may call back into the driver: libravonel guards each
/// of the driver's entry points with the process's lock.
class RemoteHost : public MessagePoster, public HardwareKeySource {
public:
    // The driver's hidden window.

    /// Creates the hidden window; its handle, or 0 when none could be created.
    virtual uint32_t CreateDriverWindow() = 0;
    /// Takes the lowest free process slot for `window` (storing the window there) and returns
    /// its number, or RCTL_ERR_NOSLOT (-19) when all are held.
    virtual int32_t TakeSlot(uint32_t window) = 0;
    /// Destroys the hidden window, with its timers.
    virtual void DestroyDriverWindow(uint32_t window) = 0;
    /// Frees process slot `slot`: its window and its device entry become 0.
    virtual void ReleaseSlot(int32_t slot) = 0;
    /// Starts (or restarts) timer `id` of the hidden window: WM_TIMER every `periodMs` ms.
    virtual void SetTimer(uint32_t id, uint32_t periodMs) = 0;
    /// Stops timer `id` of the hidden window.
    virtual void KillTimer(uint32_t id) = 0;

    // The receiver driver (its Wmd* functions).

    virtual int32_t OpenDriver(uint32_t window) = 0;
    virtual int32_t CloseDriver(uint32_t window) = 0;
    virtual int32_t GetVersion(uint32_t *version) = 0;
    virtual int32_t GetMaximumDeviceNumber(uint32_t *count) = 0;
    virtual int32_t GetDeviceCapabilities(uint32_t index, uint32_t capability, uint32_t *flags) = 0;
    virtual int32_t EnableMsg(uint32_t window, uint32_t message, uint32_t wParam, int32_t lParam,
                              uint32_t *registration) = 0;
    virtual int32_t DisableMsg(uint32_t registration) = 0;
    virtual int32_t SendDeviceCommand(uint32_t index, uint32_t value, uint32_t command) = 0;
    // GetDeviceHardwareKey comes from HardwareKeySource.

    // The data shared between processes.

    /// The mode most recently selected in any process.
    virtual int16_t CurrentMode() = 0;
    virtual void SetCurrentMode(int16_t mode) = 0;
    /// Publishes `device` (a handle of this process, or 0) as the device entry of `slot`.
    virtual void PublishSlotDevice(int32_t slot, uint32_t device) = 0;
    /// Publishes the mode of `slot`'s device entry, for tools that show every process's mode.
    virtual void PublishSlotMode(int32_t slot, int16_t mode)
    {
        (void)slot;
        (void)mode;
    }

    /// Diagnostic texts of the open sequence; discarded unless a host wants them (libravonel's
    /// logs them).
    virtual void DebugMessage(const char *text) { (void)text; }
    /// Why something a person will miss failed (a keymap that cannot be loaded); discarded
    /// unless a host wants it (libravonel's logs it as a warning, which rctl shows).
    virtual void WarningMessage(const char *text) { (void)text; }
};

} // namespace ravonel
