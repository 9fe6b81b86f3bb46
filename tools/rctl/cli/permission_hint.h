// SPDX-License-Identifier: MIT
// What to do when the system's permissions stand in the way: the serial port's group, and
// /dev/uinput with the udev rule that is installed with rctl. Appended to rctl's own messages.
#pragma once

#include <string>

namespace rctl {

/// For `device`, which could not be opened with `error` (an errno value): when the cause is a
/// permission, "; " and how to get access, naming the device's group (e.g. 'dialout');
/// otherwise empty.
std::string SerialPermissionHint(const std::string &device, int error);

/// When `path` exists but this process may not write it: what cannot happen (`consequence`),
/// and how to get access through the udev rule and the group 'input'; otherwise (writable, or
/// no such device) empty.
std::string UinputPermissionHint(const std::string &path = "/dev/uinput",
                                 const std::string &consequence = "the pointer cannot move "
                                                                  "through it");

/// For the pointer backend a receiver chose (`backend`, with its `reason`): the uinput hint when
/// uinput was tried and passed over, otherwise empty.
std::string PointerPermissionHint(const std::string &backend, const std::string &reason);

} // namespace rctl
