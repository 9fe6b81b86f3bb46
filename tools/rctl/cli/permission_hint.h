// SPDX-License-Identifier: MIT
// What to do when the system's permissions stand in the way: the serial port's group, and
// /dev/uinput with the udev rule that is installed with rctl. Appended to rctl's own messages.
#pragma once

#include <string>

namespace rctl {

/// The fix, in one short line, for a serial `device` this process may not open: which group to
/// join and the command, or to log in again after joining, e.g. "join group 'dialout' to open
/// /dev/ttyS0: sudo usermod -aG dialout $USER, then log in again".
std::string SerialAccessFix(const std::string &device);

/// The fix, in one short line, for a serial `device` that could not be opened with `error` (an
/// errno value): the group to join, the program holding it, or 'rctl ports' to find the
/// receiver's port.
std::string PortOpenFix(const std::string &device, int error);

/// When `path` exists but this process may not write it: what cannot happen (`consequence`),
/// and how to get access through the udev rule and the group 'input'; otherwise (writable, or
/// no such device) empty.
std::string UinputPermissionHint(const std::string &path = "/dev/uinput",
                                 const std::string &consequence = "the pointer cannot move "
                                                                  "through it");

/// The fix, in one short line, for `rctl keys` that found no keyboard with `backend` (auto,
/// uinput or x11): load the uinput module when `uinputPath` is missing, get write access to it
/// (the udev rule, the group) when it is not writable, run in a graphical session when no
/// display is set (`displaySet`). Empty when none of these is the cause.
std::string KeyboardFix(const std::string &backend, const std::string &uinputPath, bool displaySet);

/// For the pointer backend a receiver chose (`backend`, with its `reason`): the uinput hint when
/// uinput was tried and passed over, otherwise empty.
std::string PointerPermissionHint(const std::string &backend, const std::string &reason);

} // namespace rctl
