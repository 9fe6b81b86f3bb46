// SPDX-License-Identifier: MIT
#include "tools/rctl/bridges/remote_bridge.h"

#include "platform/messaging/window_messages.h"

#include <algorithm>

namespace rctl {

namespace {

// The messages the driver posts to the bridge's window, one per kind of registration.
constexpr uint32_t kKeyWordMessage = platform::WM_USER + 210;
constexpr uint32_t kCommandMessage = platform::WM_USER + 211;
constexpr uint32_t kDeviceMessage = platform::WM_USER + 212;

} // namespace

// The window was created with `this` as its user pointer, and Procedure dereferences that pointer
// for each message it gets. The window therefore goes before the members do, so that no later
// notice reaches a destroyed bridge.
RemoteBridge::~RemoteBridge()
{
    // Zero means Attach was not called or failed before it had a window.
    if (window_ != 0)
        platform::DestroyMessageWindow(window_);
}

bool RemoteBridge::Attach(const char *title, std::string *error)
{
    const int32_t opened = library_.Open();
    if (opened != RCTL_OK) {
        *error = DescribeOpenResult(opened, library_.portWarnings);
        return false;
    }
    // `this` comes back as `user` in Procedure, so the bridge must stay at one address while the
    // window exists.
    window_ = platform::CreateMessageWindow("rctl", title, Procedure, this);
    if (window_ == 0) {
        *error = "cannot create a window of the message service";
        return false;
    }
    // This needs window_, as every registration names the window its notices are posted to. The
    // call for device notices below then covers arrivals and removals.
    RegisterDevices();
    uint32_t value = 0;
    library_.EnableNotif(window_, kDeviceMessage, RCTL_NOTIFY_DEVICE, &value);
    return true;
}

// Registers on every device not registered on yet. The user value of each registration is the
// device's index, so that a notice names its device; the key word is registered first, as it is
// told first.
void RemoteBridge::RegisterDevices()
{
    uint32_t handle = 0;
    // `handle` carries the position of the walk: 0 starts it, and each call is given the handle
    // the previous one returned. Any result but RCTL_OK ends it.
    for (int32_t r = library_.EnumDevices(&handle); r == RCTL_OK;
         r = library_.EnumDevices(&handle)) {
        // An arrival runs the whole walk again. Skipping known handles keeps a device from being
        // registered on, and announced through onDevice_, twice.
        const bool known = std::any_of(devices_.begin(), devices_.end(),
                                       [&](const Device &d) { return d.handle == handle; });
        if (known)
            continue;
        Device device;
        device.handle = handle;
        uint32_t index = 0;
        char name[RCTL_DEVICE_NAME_SIZE] = {};
        library_.GetDeviceInfo(handle, RCTL_DEVINFO_INDEX, &index);
        library_.GetDeviceInfo(handle, RCTL_DEVINFO_NAME, name);
        device.index = static_cast<uint16_t>(index);
        device.name = name;
        const uint32_t anyMode = RCTL_MODE_ANY | RCTL_FILTER_ANYMODE;
        uint32_t value = device.index;
        library_.EnableDeviceNotif(handle, window_, kKeyWordMessage, RCTL_NOTIFY_COMMAND,
                                   anyMode | RCTL_FILTER_KEYWORD, &value);
        // The call above got a pointer to `value` and may have written to it, so the index is set
        // again for the second registration.
        value = device.index;
        library_.EnableDeviceNotif(handle, window_, kCommandMessage, RCTL_NOTIFY_COMMAND, anyMode,
                                   &value);
        // Stored before the callback runs, so that devices() already lists the newcomer when
        // onDevice_ is told.
        devices_.push_back(device);
        if (onDevice_)
            onDevice_(devices_.back(), true);
    }
}

const RemoteBridge::Device *RemoteBridge::DeviceOfIndex(uint16_t index) const
{
    for (const Device &device : devices_) {
        if (device.index == index)
            return &device;
    }
    return nullptr;
}

int32_t RemoteBridge::Procedure(uint32_t window, uint32_t message, uint32_t wParam, int32_t lParam,
                                void *user)
{
    auto &bridge = *static_cast<RemoteBridge *>(user);
    // For key words and commands, lParam is the user value given at registration, the device
    // index. For device notices it is only a flag, and `index` is not used.
    const auto index = static_cast<uint16_t>(lParam);
    switch (message) {
    case kKeyWordMessage:
        bridge.notices_.NoteKeyWord(index, static_cast<uint16_t>(wParam));
        return 0;
    case kCommandMessage: {
        // The command goes to notices_ before the device is looked up, so its state follows the
        // notices even when no device has this index and no key event is handed on.
        const std::optional<RemoteKeyEvent> event =
            bridge.notices_.Command(index, static_cast<uint16_t>(wParam));
        const Device *device = bridge.DeviceOfIndex(index);
        if (event && device) {
            // The mode is asked for as the event is handed on, not remembered from registration.
            // RCTL_MODE_ANY stands if GetMode leaves it untouched.
            int16_t mode = RCTL_MODE_ANY;
            bridge.library_.GetMode(device->handle, &mode);
            bridge.onKey_(*event, *device, mode);
        }
        return 0;
    }
    case kDeviceMessage:
        if (lParam != 0) {
            bridge.RegisterDevices();
        } else {
            // wParam holds the low 16 bits of the removed device's handle.
            auto gone =
                std::find_if(bridge.devices_.begin(), bridge.devices_.end(), [&](const Device &d) {
                    return (d.handle & 0xFFFF) == (wParam & 0xFFFF);
                });
            if (gone != bridge.devices_.end()) {
                // Copied because erase destroys the element; the callback gets the copy, at a time
                // when devices() no longer lists the device.
                const Device device = *gone;
                bridge.devices_.erase(gone);
                if (bridge.onDevice_)
                    bridge.onDevice_(device, false);
            }
        }
        return 0;
    default:
        return platform::DefaultWindowProcedure(window, message, wParam, lParam);
    }
}

} // namespace rctl
