// SPDX-License-Identifier: MIT
// Pointer events injected through a virtual relative pointer on /dev/uinput.
#pragma once

#include "platform/pointer/pointer_sink.h"

#include <atomic>
#include <memory>
#include <string>

struct libevdev_uinput;

namespace platform {

/// A virtual relative pointer (REL_X, REL_Y; left, right and middle buttons) created through
/// libevdev's uinput support. The kernel hands its events to every reader of input devices
/// (the X server, a Wayland compositor, the console), so it works under any desktop.
class UinputPointerSink final : public PointerSink {
public:
    /// The name the virtual pointer shows to the system (e.g. in `libinput list-devices`).
    static constexpr const char *kDeviceName = "Infrared remote pointer";

    /// Opens `uinputPath` (normally /dev/uinput) for writing and creates the virtual pointer.
    /// On failure returns null and sets `*why` to a text naming the path and the cause, e.g.
    /// "/dev/uinput: Permission denied".
    static std::unique_ptr<UinputPointerSink> Open(const std::string &uinputPath, std::string *why);
    ~UinputPointerSink() override;
    UinputPointerSink(const UinputPointerSink &) = delete;
    UinputPointerSink &operator=(const UinputPointerSink &) = delete;

    /// Writes the event's motion and button edges in one report, in one write.
    void Inject(const PointerInput &input) override;

    /// The device node of the virtual pointer (e.g. /dev/input/event7), or "" when unknown.
    std::string DeviceNode() const;
    /// Events whose write to the kernel failed since the device was created.
    uint64_t FailedWrites() const { return failedWrites_.load(std::memory_order_relaxed); }

private:
    UinputPointerSink(int fd, libevdev_uinput *device) : fd_(fd), device_(device) {}

    int fd_;
    libevdev_uinput *device_;
    std::atomic<uint64_t> failedWrites_{0}; // written by the tick, read by anyone
};

} // namespace platform
