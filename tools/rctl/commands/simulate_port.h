// SPDX-License-Identifier: MIT
// The line `rctl simulate` plays into when it is given a port instead of making a pty.
#pragma once

#include <string>

namespace rctl {

/// Opens the device NAME stands for (a COM name mapped through the settings store, or a device
/// path) for writing, configured as the receiver's line: raw, 1200 baud, 8 data bits, odd
/// parity, one stop bit. Returns the descriptor, or -1 with the reason in `error`;
/// `devicePath` receives the device opened.
int OpenSimulatorPort(const std::string &name, std::string *devicePath, std::string *error);

} // namespace rctl
