// SPDX-License-Identifier: MIT
// Which device a COM name stands for: values in the settings store, with built-in defaults.
#pragma once

#include <string>
#include <string_view>

namespace platform {

/// The key under HKEY_LOCAL_MACHINE whose values map COM names to devices:
/// "COM1"="/dev/ttyUSB0".
inline constexpr std::string_view kSerialPortsKey = "System\\SerialPorts";

/// The built-in device of a COM name: COM1 to COM9 are /dev/ttyS0 to /dev/ttyS8 (any letter
/// case). Empty for any other name.
std::string DefaultComPortDevice(std::string_view comName);

/// The device path a COM name stands for: the text value of that name under kSerialPortsKey
/// when it is set and not empty, else the built-in default. False, with `devicePath` unchanged,
/// when the name has neither. Only reads the store.
bool ComPortDevicePath(std::string_view comName, std::string *devicePath);

} // namespace platform
