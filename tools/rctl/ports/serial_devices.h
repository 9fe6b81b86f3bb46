// SPDX-License-Identifier: MIT
// The machine's serial devices as `rctl ports` lists them: the terminals in /sys/class/tty with a
// real device behind them, their stable /dev/serial/by-id names, their group and whether this
// process may open them.
#pragma once

#include <string>
#include <vector>

namespace rctl {

/// One serial device.
struct SerialDevice {
    std::string name;       ///< the kernel's name, e.g. "ttyUSB0"
    std::string path;       ///< the device node, e.g. "/dev/ttyUSB0"
    std::string stableLink; ///< its /dev/serial/by-id link, or "" when it has none
    std::string group;      ///< the node's group by name (its number when unnamed), "" unknown
    bool exists = false;    ///< the node is there
    bool mayOpen = false;   ///< this process may read and write it
};

/// The directory standing in for "/" when the devices are looked up: $RCTL_DEVICE_ROOT when it
/// is set (tests give a directory of links for /dev and /sys there), else "" for the real one.
std::string DeviceRoot();

/// The serial devices under `root` ("" for the machine's own), sorted by name: every entry of
/// ROOT/sys/class/tty with a `device` behind it, except a UART slot whose `type` says no port is
/// there (0), each with ROOT/dev/NAME and the ROOT/dev/serial/by-id link that points at it.
std::vector<SerialDevice> ListSerialDevices(const std::string &root);

/// The name a person gives for a device, as a settings value holds it: a bare kernel name
/// ("ttyUSB0") is "/dev/ttyUSB0"; anything else is kept as it is (a by-id link stays a link, so
/// the receiver is found again after a change of USB port).
std::string DevicePathForName(const std::string &name);

} // namespace rctl
