// SPDX-License-Identifier: MIT
// SerialLink: one attempt at the receiver's port, and the open port of a running receiver.
#pragma once

#include "platform/serial/serial_port.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace pembrix {

/// The port of one attempt; for the attempt that succeeded, the port the receiver reads until
/// it stops.
struct SerialLink {
    char portName[8] = {};  ///< the name the port is opened by, e.g. "COM1"
    std::string devicePath; ///< the device `portName` stood for when opened; "" for none
    std::unique_ptr<platform::SerialPort> portHandle; ///< the open port; null when none
    platform::LineSettings dcb;                       ///< the configuration applied to the port
    platform::LineSettings savedDcb;                  ///< the port's earlier one, DTR and RTS low
    std::chrono::milliseconds timeouts{0};            ///< the read time-out applied to the port
    std::chrono::milliseconds savedTimeouts{0};       ///< the port's earlier one
    bool savedDcbRead = false;                        ///< `savedDcb` holds what the port had
    bool savedTimeoutsRead = false;                   ///< `savedTimeouts` holds what the port had
};

/// Opens the device a port name stands for, without configuring it; null when it cannot.
using PortFactory =
    std::function<std::unique_ptr<platform::SerialPort>(const std::string &devicePath)>;

/// The driver's PortFactory: the terminal device, opened for this process alone.
std::unique_ptr<platform::SerialPort> OpenTerminalDevice(const std::string &devicePath);

/// The receiver's line: 1200 baud, 8 data bits, odd parity bit (not checked), one stop bit, a
/// raw line without flow control, DTR and RTS raised.
platform::LineSettings ReceiverDcb();

/// The receiver's read time-out: a one-byte read returns a byte at once, or none after
/// `timeOut` ms.
std::chrono::milliseconds ReceiverTimeouts(int32_t timeOut);

/// The device a port name stands for in the settings store; false for "None" and for a name
/// that stands for nothing.
bool PortDevicePath(const char *portName, std::string *devicePath);

/// Opens the device `link.portName` stands for (noted in `link.devicePath`, also when the open
/// fails) with `openDevice` and configures it: `dcb` and `timeouts` (read time-out `timeOut`
/// ms) applied, the earlier ones kept in `savedDcb` and `savedTimeouts`. True on success; on
/// failure the link holds what CloseSerialPort needs to undo the part that was done.
bool OpenSerialPort(SerialLink &link, int32_t timeOut, const PortFactory &openDevice);

/// DTR low, DTR high, then DSR at once: true when a receiver answers (never on a device without
/// modem lines, as a pseudo-terminal).
bool TestReceiverPresent(SerialLink &link);

/// Puts the saved settings back (which leaves DTR and RTS low), closes the port and frees the
/// record. A null link is ignored.
void CloseSerialPort(std::unique_ptr<SerialLink> link);

} // namespace pembrix
