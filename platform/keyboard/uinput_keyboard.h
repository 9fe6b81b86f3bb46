// SPDX-License-Identifier: MIT
// Key events through a virtual keyboard on /dev/uinput.
#pragma once

#include "platform/keyboard/key_sink.h"

#include <memory>
#include <string>
#include <vector>

struct libevdev_uinput;

namespace platform {

/// A virtual keyboard made through libevdev's uinput support, with exactly the keys it is
/// given. The kernel hands its events to every reader of input devices (the X server, a Wayland
/// compositor, the console), so every application sees them as keys of a keyboard.
class UinputKeyboard final : public KeySink {
public:
    /// Opens `uinputPath` (normally /dev/uinput) and creates a keyboard called `name` with the
    /// key `codes`. On failure returns null and sets `*why`, e.g. "/dev/uinput: Permission
    /// denied".
    static std::unique_ptr<UinputKeyboard> Open(const std::string &uinputPath,
                                                const std::string &name,
                                                const std::vector<uint16_t> &codes,
                                                std::string *why);
    ~UinputKeyboard() override;
    UinputKeyboard(const UinputKeyboard &) = delete;
    UinputKeyboard &operator=(const UinputKeyboard &) = delete;

    /// Writes the key event and its report in one write. The keyboard has no kernel
    /// auto-repeat of its own: repeats are the ones sent here.
    void Key(uint16_t code, KeyValue value) override;

    /// The device node of the keyboard (e.g. /dev/input/event7), or "" when unknown.
    std::string DeviceNode() const;
    /// Events whose write to the kernel failed.
    uint64_t FailedWrites() const { return failedWrites_; }

private:
    UinputKeyboard(int fd, libevdev_uinput *device) : fd_(fd), device_(device) {}

    int fd_;
    libevdev_uinput *device_;
    uint64_t failedWrites_ = 0;
};

} // namespace platform
