// SPDX-License-Identifier: MIT
// An application of the remote control driver that hands every key press, auto-repeat and
// release of every device on: the common part of `rctl keys` and `rctl lircd`. It registers a
// window of its own as `rctl monitor` does, on the thread that loaded libravonel, which must
// dispatch the message service's messages for anything to arrive.
#pragma once

#include "tools/rctl/bridges/key_notices.h"
#include "tools/rctl/drivers/remote_library.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace rctl {

/// Registers for the key words and commands of every device, and for device arrivals and
/// removals, and turns the notices into key events.
class RemoteBridge {
public:
    /// A device registered on.
    struct Device {
        uint32_t handle = 0;
        uint16_t index = 0; ///< the receiver driver's device index
        std::string name;   ///< the name its keymap gives
    };
    /// A key event of `device`, which is in `mode` as the event is handed on.
    using OnKey =
        std::function<void(const RemoteKeyEvent &event, const Device &device, int16_t mode)>;
    /// A device that arrived (registered on) or was removed.
    using OnDevice = std::function<void(const Device &device, bool arrived)>;

    RemoteBridge(const RemoteLibrary &library, OnKey onKey, OnDevice onDevice = nullptr)
        : library_(library), onKey_(std::move(onKey)), onDevice_(std::move(onDevice))
    {
    }
    ~RemoteBridge();
    RemoteBridge(const RemoteBridge &) = delete;
    RemoteBridge &operator=(const RemoteBridge &) = delete;

    /// Makes the window (`title` names it) and registers on every device the driver has. False
    /// with `*error` when the driver has no device or the window cannot be made.
    bool Attach(const char *title, std::string *error);
    /// The devices registered on, in the order they came.
    const std::vector<Device> &devices() const { return devices_; }

private:
    static int32_t Procedure(uint32_t window, uint32_t message, uint32_t wParam, int32_t lParam,
                             void *user);
    void RegisterDevices();
    const Device *DeviceOfIndex(uint16_t index) const;

    const RemoteLibrary &library_;
    OnKey onKey_;
    OnDevice onDevice_;
    uint32_t window_ = 0;
    KeyNotices notices_;
    std::vector<Device> devices_;
};

} // namespace rctl
