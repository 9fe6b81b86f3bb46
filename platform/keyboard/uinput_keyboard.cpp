// SPDX-License-Identifier: MIT
#include "platform/keyboard/uinput_keyboard.h"

#include "platform/pointer/uinput_device.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <libevdev/libevdev-uinput.h>
#include <libevdev/libevdev.h>
#include <linux/input.h>
#include <unistd.h>

namespace platform {

// Describes a keyboard to libevdev, has CreateUinputDevice turn the description into a kernel
// device, and then writes key events straight to the descriptor that call gave back. The object
// owns both the device and the descriptor until its destructor releases them. A failed write is
// only counted, not reported to the caller.
std::unique_ptr<UinputKeyboard> UinputKeyboard::Open(const std::string &uinputPath,
                                                     const std::string &name,
                                                     const std::vector<uint16_t> &codes,
                                                     std::string *why)
{
    libevdev *description = libevdev_new();
    if (description != nullptr) {
        libevdev_set_name(description, name.c_str());
        libevdev_set_id_bustype(description, BUS_VIRTUAL);
        libevdev_enable_event_type(description, EV_KEY);
        for (uint16_t code : codes) {
            // Codes outside 1 to KEY_MAX are skipped without an error, so the keyboard opens
            // without them.
            if (code > 0 && code <= KEY_MAX)
                libevdev_enable_event_code(description, EV_KEY, code, nullptr);
        }
    }
    int fd = -1;
    libevdev_uinput *device = CreateUinputDevice(uinputPath, description, "keyboard", &fd, why);
    if (device == nullptr)
        return nullptr;
    return std::unique_ptr<UinputKeyboard>(new UinputKeyboard(fd, device));
}

UinputKeyboard::~UinputKeyboard()
{
    // The descriptor must still be open here, since libevdev removes the device through it.
    libevdev_uinput_destroy(device_); // removes the device; the descriptor stays ours
    close(fd_);
}

void UinputKeyboard::Key(uint16_t code, KeyValue value)
{
    // The time stamps are left 0; the kernel stamps the events itself.
    input_event events[2] = {};
    events[0].type = EV_KEY;
    events[0].code = code;
    events[0].value = static_cast<int32_t>(value);
    // Readers treat the key as complete only at this report, so both events go out together.
    events[1].type = EV_SYN;
    events[1].code = SYN_REPORT;
    ssize_t written;
    do {
        // An interrupted write took nothing, so repeating it cannot send the key twice.
        written = write(fd_, events, sizeof events);
    } while (written < 0 && errno == EINTR);
    // The cast keeps the comparison signed: -1 and a short count both land here.
    if (written != static_cast<ssize_t>(sizeof events))
        ++failedWrites_;
}

std::string UinputKeyboard::DeviceNode() const
{
    const char *node = libevdev_uinput_get_devnode(device_);
    return node != nullptr ? node : "";
}

} // namespace platform
