// SPDX-License-Identifier: MIT
#include "platform/pointer/uinput_device.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

libevdev_uinput *CreateUinputDevice(const std::string &uinputPath, libevdev *description,
                                    const char *what, int *fd, std::string *why)
{
    // Opened here rather than by libevdev so that a failure names its cause.
    const int node = open(uinputPath.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
    if (node < 0) {
        *why = uinputPath + ": " + std::strerror(errno);
        libevdev_free(description);
        return nullptr;
    }
    if (description == nullptr) {
        close(node);
        *why = uinputPath + ": cannot describe the virtual " + what + ": out of memory";
        return nullptr;
    }
    libevdev_uinput *device = nullptr;
    const int rc = libevdev_uinput_create_from_device(description, node, &device);
    libevdev_free(description); // the created device keeps what it needs
    if (rc < 0) {
        close(node);
        *why = uinputPath + ": cannot create the virtual " + what + ": " + std::strerror(-rc);
        return nullptr;
    }
    *fd = node;
    return device;
}

} // namespace platform
