// SPDX-License-Identifier: MIT
// RemoteDriver: the remote control driver of one process. It turns the receiver driver's key
// code words into commands through each device's keymap, with modes and auto-repeat, and posts
// them to the windows applications registered; it keeps the devices as they come and go, and
// answers the application interface. It makes no platform call of its own: everything outside
// goes through its RemoteHost.
//
// Every public function is one entry point (an export, a window message, process attach);
// none calls another entry point through the host, so the library can guard each one with the
// process's lock. The key path (ProcessKeyWord, RepeatTick, delivery) allocates nothing.
#pragma once

#include "platform/platform.h"
#include "remote/devices/remote_device.h"
#include "remote/lists/block_allocator.h"
#include "remote/lists/handle_table.h"
#include "remote/lists/ptr_list.h"
#include "remote/notifications/notify_record.h"
#include "remote/remote_host.h"

#include <cstdint>
#include <string>
#include <vector>

namespace ravonel {

/// Window messages the driver's window handles, besides WM_RCTL_SETMODE (ravonel.h) and the
/// receiver driver's WM_WMD_SCANCODE and WM_RCTL_DEVICECHANGE (pembrix.h).
inline constexpr uint32_t kWmTimer = IRR_WM_TIMER;

/// Timers of the driver's window.
inline constexpr uint32_t TIMER_REPEAT_DELAY = 1; ///< one-shot: the held key's initial delay
inline constexpr uint32_t TIMER_REPEAT = 2;       ///< periodic: the held key's repeat interval
inline constexpr uint32_t TIMER_SETTLE = 4;       ///< 5000 ms after the last device change
inline constexpr uint32_t kSettleMs = 5000;

/// The one auto-repeat of a process, whichever device it belongs to.
struct RepeatState {
    uint16_t repeatKeyWord = 0;           ///< the pressed word of the repeating key; 0 = none
    RemoteDevice *repeatDevice = nullptr; ///< the device whose key repeats
    uint32_t repeatInterval = 0;          ///< ms, the period of TIMER_REPEAT
};

class RemoteDriver {
public:
    /// A driver with no window and no device yet. Keymap files are read from the first of
    /// `keymapOverrides` that has one, else from `keymapDirectory` (see `KeymapPlaces`);
    /// records, keymaps and list nodes come from `allocator`.
    RemoteDriver(RemoteHost &host, std::string keymapDirectory,
                 BlockAllocator &allocator = HeapAllocator(),
                 std::vector<std::string> keymapOverrides = {});
    /// Frees every device and registration (in the library they end with the process).
    ~RemoteDriver();
    RemoteDriver(const RemoteDriver &) = delete;
    RemoteDriver &operator=(const RemoteDriver &) = delete;

    // Process attach and the driver's window.

    /// The open sequence at process attach: window and slot, receiver driver open, version,
    /// device discovery. RCTL_OK, RCTL_ERR_WINDOW, RCTL_ERR_OPENDRIVER, RCTL_ERR_VERSION or
    /// RCTL_ERR_NODEVICE; also kept as `attachResult`.
    int32_t OpenRemoteControl();
    /// The driver window's messages: WM_WMD_SCANCODE, WM_RCTL_DEVICECHANGE, WM_RCTL_SETMODE and
    /// the timers 1, 2 and 4. False for any other message (the window's default handling is
    /// the caller's); otherwise the message's result in `*result`.
    bool HandleWindowMessage(uint32_t message, uint32_t wParam, int32_t lParam, int32_t *result);
    /// WM_CLOSE at process detach: messages disabled, receiver driver closed for the window,
    /// window destroyed, slot freed.
    void CloseDriverWindow();

    // The application interface of this process (the _DrvRCTL* functions without the cross-
    // process _DrvRCTLSetMode). Out-values are written only on success; a null out-address gets
    // RCTL_ERR_INVALID (after the device test where there is one).

    /// _DrvRCTLOpen: 0 while the process has a device, else derived from the attach result.
    int32_t Open() const;
    /// _DrvRCTLEnumDevices: `*device` 0 starts, the handle returned last continues.
    int32_t EnumDevices(uint32_t *device);
    /// _DrvRCTLGetInfo: selector 0 the version, 1 zero.
    int32_t GetInfo(uint32_t selector, uint32_t *value) const;
    /// _DrvRCTLGetDeviceInfo: `value` is a 32-bit value, or a 40-byte buffer for the name.
    int32_t GetDeviceInfo(uint32_t device, uint32_t selector, void *value) const;
    /// _DrvRCTLSetInfo: always RCTL_ERR_NOTAVAILABLE.
    int32_t SetInfo() const;
    /// _DrvRCTLSetDeviceInfo: the speed percents (selectors 2 and 3).
    int32_t SetDeviceInfo(uint32_t device, uint32_t selector, const int32_t *value);
    /// _DrvRCTLEnableNotif: a registration on the global list; `*value` in: the user value,
    /// out: the registration handle.
    int32_t EnableNotif(uint32_t window, uint32_t message, uint32_t kind, uint32_t *value);
    /// _DrvRCTLEnableDeviceNotif: a registration of kind 0 to 2 on a device.
    int32_t EnableDeviceNotif(uint32_t device, uint32_t window, uint32_t message, uint32_t kind,
                              uint32_t filter, uint32_t *value);
    /// _DrvRCTLDisableNotif: removes a registration.
    int32_t DisableNotif(uint32_t registration);
    /// _DrvRCTLUseCount: the device's command registrations that match the mode.
    int32_t UseCount(uint32_t device, int32_t mode, uint32_t *count) const;
    /// _DrvRCTLCommand: a command to the device through the receiver driver.
    int32_t Command(uint32_t device, uint32_t command, uint32_t value);
    /// _DrvRCTLGetMode: the device's current mode.
    int32_t GetMode(uint32_t device, int16_t *mode) const;

    // The steps behind the entry points, for the tests and the benchmark.

    /// A device record for receiver index `index`, with its keymap, on the device list and
    /// published in this process's slot; null when it cannot be made. The caller counts it.
    RemoteDevice *CreateDevice(uint16_t index);
    /// The first device with receiver index `index` (its low 16 bits), or null.
    RemoteDevice *FindDeviceByIndex(uint32_t index);
    /// The first device whose hardware key is `key` (whole, case-sensitive); null for "".
    RemoteDevice *FindDeviceByKey(const char *key);
    /// A device arrived or left (WM_RCTL_DEVICECHANGE's lParam: low half arrived, high half
    /// index).
    void OnDeviceChange(uint32_t wParam, int32_t lParam);
    /// Removes every absent device, telling the device registrations.
    void PurgeAbsentDevices();
    /// Translates key code word `word` of `device`: repeat, mode switch, delivery.
    void ProcessKeyWord(RemoteDevice &device, uint16_t word);
    /// Delivers the repeating key again.
    void RepeatTick();
    /// Makes `mode` the device's mode (and the shared current mode); RCTL_ERR_INVALID when its
    /// keymap has no such mode.
    int32_t SelectMode(RemoteDevice &device, int16_t mode);
    /// SelectMode, then tells the device's mode registrations.
    int32_t SetDeviceMode(RemoteDevice &device, int16_t mode);
    /// Sets speed percent `selector` (2 repeat intervals, 3 initial delays) to `*value`;
    /// RCTL_ERR_INVALID for a null `value` or one out of range. Other selectors do nothing and
    /// read nothing: RCTL_OK, whatever `value` is.
    int32_t SetDeviceSpeed(RemoteDevice &device, uint32_t selector, const int32_t *value);
    /// Tells the global device registrations that `device` arrived (1) or was removed (0).
    void NotifyDeviceChange(uint32_t device, uint32_t arrived);
    /// Removes and destroys the record of `list` with `handle`; RCTL_ERR_BADHANDLE when the
    /// list has none.
    int32_t RemoveRegistration(PtrList &list, uint32_t handle);

    /// The live device that `handle` names, or null.
    RemoteDevice *DeviceFromHandle(uint32_t handle) const { return devices_.Find(handle); }

    // State, for the library, the tests and the replay.

    const PtrList &deviceList() const { return deviceList_; }
    int32_t deviceCount() const { return deviceCount_; }
    const PtrList &globalNotifyList() const { return globalNotifyList_; }
    const RepeatState &repeat() const { return repeat_; }
    uint32_t driverWindow() const { return driverWindow_; }
    int32_t processSlot() const { return processSlot_; }
    int32_t attachResult() const { return attachResult_; }
    int32_t lastDriverResult() const { return lastDriverResult_; }
    bool settling() const { return settling_ != 0; }

private:
    int32_t OpenSequence();
    int32_t CreateDriverWindowAndSlot();
    void DiscoverDevices();
    bool HoldsSlot() const;
    void DestroyDevice(RemoteDevice *device);
    /// Loads `device`'s keymap and logs the file (debug) or why it failed (warning).
    bool LoadDeviceKeymap(RemoteDevice &device, uint16_t index);
    void StopRepeat();
    void OnTimer(uint32_t id);
    void OnDeviceChangeMessage(uint32_t wParam, int32_t lParam);
    NotifyRecord *NewRegistration(uint32_t window, uint32_t message, uint32_t kind, uint32_t filter,
                                  RemoteDevice *device, uint32_t userValue);
    void DestroyRegistration(NotifyRecord *record);
    void DeliverSpeedNotices(RemoteDevice &device, uint32_t selector);

    RemoteHost &host_;
    std::string keymapDirectory_;
    std::vector<std::string> keymapOverrides_;
    BlockAllocator &allocator_;

    // Process attach.
    uint32_t driverWindow_ = 0;
    int32_t processSlot_; // a slot 0..9, or RCTL_ERR_NOSLOT while none is held
    int32_t attachResult_ = 0;
    int32_t lastDriverResult_ = 0;
    uint32_t msgRegistration_ = 0;

    // Devices and hot-plug.
    PtrList deviceList_;
    int32_t deviceCount_ = 0;
    uint32_t settling_ = 0;
    char hardwareKeyBuffer_[24] = {};
    uint32_t publishedDevice_ = 0; // what this process's slot entry holds
    HandleTable<RemoteDevice> devices_;

    // Translation.
    RepeatState repeat_;

    // Registrations.
    PtrList globalNotifyList_;
    HandleTable<NotifyRecord> registrations_;

    // Enumeration.
    Position enumPosition_ = nullptr;
    uint32_t enumLast_ = 0;
};

} // namespace ravonel
