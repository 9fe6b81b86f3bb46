// SPDX-License-Identifier: MIT
// Making a virtual input device through /dev/uinput, for the virtual pointer and keyboard alike.
#pragma once

#include <libevdev/libevdev-uinput.h>
#include <libevdev/libevdev.h>

#include <string>

namespace platform {

/// Opens `uinputPath` and creates the device `description` describes (taken: freed here, may be
/// null for "out of memory"). Returns the device with its descriptor in `*fd`; null with `*why`
/// naming the path, the step and the system's reason ("cannot create the virtual `what`: ...").
libevdev_uinput *CreateUinputDevice(const std::string &uinputPath, libevdev *description,
                                    const char *what, int *fd, std::string *why);

} // namespace platform
