// SPDX-License-Identifier: MIT
#include "receiver/serial/serial_link.h"

#include "platform/registry/com_ports.h"
#include "platform/serial/tty_port.h"

#include <cerrno>
#include <cstring>

namespace pembrix {

std::unique_ptr<platform::SerialPort> OpenTerminalDevice(const std::string &devicePath)
{
    return platform::TtyPort::OpenExclusive(devicePath);
}

platform::LineSettings ReceiverDcb()
{
    platform::LineSettings dcb;
    dcb.speed = 1200;
    dcb.dataBits = 8;
    dcb.parity = platform::Parity::Odd; // sent odd; a line built from scratch checks no parity
    dcb.stopBits = platform::StopBits::One;
    dcb.dtr = true;
    dcb.rts = true;
    return dcb;
}

std::chrono::milliseconds ReceiverTimeouts(int32_t timeOut)
{
    return std::chrono::milliseconds(timeOut);
}

bool PortDevicePath(const char *portName, std::string *devicePath)
{
    // "None" names no port, whatever the store may say about that name.
    if (std::strcmp(portName, "None") == 0)
        return false;
    return platform::ComPortDevicePath(portName, devicePath);
}

bool OpenSerialPort(SerialLink &link, int32_t timeOut, const PortFactory &openDevice)
{
    if (!PortDevicePath(link.portName, &link.devicePath)) {
        link.devicePath.clear();
        return false;
    }
    if (!openDevice)
        return false;
    errno = 0; // a factory that fails without saying why leaves no stale cause
    link.portHandle = openDevice(link.devicePath);
    if (!link.portHandle)
        return false;
    platform::SerialPort &port = *link.portHandle;

    link.dcb = ReceiverDcb();
    if (!port.GetLineSettings(&link.savedDcb))
        return false;
    link.savedDcbRead = true;
    // Closing puts the earlier settings back but leaves DTR and RTS low.
    link.savedDcb.dtr = false;
    link.savedDcb.rts = false;
    if (!port.SetLineSettings(link.dcb))
        return false;

    link.timeouts = ReceiverTimeouts(timeOut);
    link.savedTimeoutsRead = port.GetReadTimeout(&link.savedTimeouts);
    return port.SetReadTimeout(link.timeouts);
}

bool TestReceiverPresent(SerialLink &link)
{
    platform::SerialPort &port = *link.portHandle;
    // No pause between the steps: DSR is read as soon as DTR is up again.
    if (!port.SetModemLine(platform::ModemLine::Dtr, false))
        return false;
    if (!port.SetModemLine(platform::ModemLine::Dtr, true))
        return false;
    uint32_t status = 0;
    if (!port.GetModemStatus(&status))
        return false;
    return (status & platform::kDsrOn) != 0;
}

void CloseSerialPort(std::unique_ptr<SerialLink> link)
{
    if (!link)
        return;
    if (link->portHandle && link->savedDcbRead &&
        link->portHandle->SetLineSettings(link->savedDcb) && link->savedTimeoutsRead)
        link->portHandle->SetReadTimeout(link->savedTimeouts);
    link.reset(); // closes the port with the record
}

} // namespace pembrix
