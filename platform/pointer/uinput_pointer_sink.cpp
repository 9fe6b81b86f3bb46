// SPDX-License-Identifier: MIT
#include "platform/pointer/uinput_pointer_sink.h"

#include "platform/pointer/uinput_device.h"
#include "platform/pointer/uinput_events.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <libevdev/libevdev-uinput.h>
#include <libevdev/libevdev.h>
#include <linux/input.h>
#include <unistd.h>

namespace platform {

namespace {

// The description of the virtual pointer that the kernel is asked to create.
libevdev *NewPointerDescription()
{
    libevdev *dev = libevdev_new();
    if (dev == nullptr)
        return nullptr;
    libevdev_set_name(dev, UinputPointerSink::kDeviceName);
    libevdev_set_id_bustype(dev, BUS_VIRTUAL);
    libevdev_enable_property(dev, INPUT_PROP_POINTER);
    libevdev_enable_event_type(dev, EV_REL);
    libevdev_enable_event_code(dev, EV_REL, REL_X, nullptr);
    libevdev_enable_event_code(dev, EV_REL, REL_Y, nullptr);
    libevdev_enable_event_type(dev, EV_KEY);
    libevdev_enable_event_code(dev, EV_KEY, BTN_LEFT, nullptr);
    libevdev_enable_event_code(dev, EV_KEY, BTN_RIGHT, nullptr);
    libevdev_enable_event_code(dev, EV_KEY, BTN_MIDDLE, nullptr);
    return dev;
}

} // namespace

std::unique_ptr<UinputPointerSink> UinputPointerSink::Open(const std::string &uinputPath,
                                                           std::string *why)
{
    int fd = -1;
    libevdev_uinput *device =
        CreateUinputDevice(uinputPath, NewPointerDescription(), "pointer", &fd, why);
    if (device == nullptr)
        return nullptr;
    return std::unique_ptr<UinputPointerSink>(new UinputPointerSink(fd, device));
}

UinputPointerSink::~UinputPointerSink()
{
    libevdev_uinput_destroy(device_); // removes the device; the descriptor stays ours
    close(fd_);
}

void UinputPointerSink::Inject(const PointerInput &input)
{
    UinputEvent mapped[kMaxUinputEventsPerPointerInput];
    size_t count = MapPointerInputToUinput(input, mapped);
    if (count == 0)
        return;

    // One write for the whole event: one system call per tick, and the kernel sees the
    // report complete. The time stamps are left 0; the kernel stamps the events itself.
    input_event events[kMaxUinputEventsPerPointerInput] = {};
    for (size_t i = 0; i < count; ++i) {
        events[i].type = mapped[i].type;
        events[i].code = mapped[i].code;
        events[i].value = mapped[i].value;
    }
    const size_t bytes = count * sizeof(input_event);
    ssize_t written;
    do {
        written = write(fd_, events, bytes);
    } while (written < 0 && errno == EINTR);
    if (written != static_cast<ssize_t>(bytes))
        failedWrites_.fetch_add(1, std::memory_order_relaxed);
}

std::string UinputPointerSink::DeviceNode() const
{
    const char *node = libevdev_uinput_get_devnode(device_);
    return node != nullptr ? node : "";
}

} // namespace platform
