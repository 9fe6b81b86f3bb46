// SPDX-License-Identifier: MIT
// What the serial tests share: a settings store of their own with the COM names pointed at
// test devices, and scripted ports the tests keep while the code under test "owns" them.
#pragma once

#include "platform/registry/registry.h"
#include "platform/serial/scripted_port.h"
#include "receiver/serial/serial_link.h"
#include "receiver/settings/settings.h"
#include "tests/support/temp_config_dir.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace serialtest {

/// Stores a text value under HKEY_LOCAL_MACHINE\<key>.
inline void StoreText(const std::string &key, const std::string &name, const std::string &text)
{
    platform::RegKey handle;
    ASSERT_EQ(platform::CreateRegKey(platform::RegKey::Root(platform::RegRoot::LocalMachine), key,
                                     &handle),
              platform::RegStatus::Ok);
    ASSERT_EQ(platform::SetRegString(handle, name, text), platform::RegStatus::Ok);
}

/// Sets a value of the driver's "Global" subkey (DeviceAutoDetect, TimeOut, PortSearchOrder...).
inline void SetGlobal(const std::string &name, const std::string &text)
{
    StoreText(std::string(pembrix::DriverKey) + "\\Global", name, text);
}

/// Points a COM name at a device path.
inline void MapPort(const std::string &comName, const std::string &devicePath)
{
    StoreText("System\\SerialPorts", comName, devicePath);
}

/// A SerialPort that hands every call to a ScriptedPort the test keeps, so the test can look at
/// the port after the code under test has closed it.
class BorrowedPort final : public platform::SerialPort {
public:
    explicit BorrowedPort(platform::ScriptedPort &port) : port_(port) {}
    bool Read(uint8_t *b, uint32_t n, uint32_t *got) override { return port_.Read(b, n, got); }
    bool TakeLineErrors(uint32_t *flags) override { return port_.TakeLineErrors(flags); }
    bool ClearBreak() override { return port_.ClearBreak(); }
    bool PurgeInput() override { return port_.PurgeInput(); }
    bool GetLineSettings(platform::LineSettings *s) override { return port_.GetLineSettings(s); }
    bool SetLineSettings(const platform::LineSettings &s) override
    {
        return port_.SetLineSettings(s);
    }
    bool GetReadTimeout(std::chrono::milliseconds *t) override { return port_.GetReadTimeout(t); }
    bool SetReadTimeout(std::chrono::milliseconds t) override { return port_.SetReadTimeout(t); }
    bool SetModemLine(platform::ModemLine l, bool on) override { return port_.SetModemLine(l, on); }
    bool GetModemStatus(uint32_t *status) override { return port_.GetModemStatus(status); }

private:
    platform::ScriptedPort &port_;
};

/// A PortFactory over the test's devices: "scripted:<name>" paths give the scripted port of
/// that name, any other path is opened as the driver opens it. Remembers every path asked for,
/// and refuses this machine's own serial ports outright.
class TestDevices {
public:
    /// A scripted port the factory hands out for "scripted:<name>".
    platform::ScriptedPort &Scripted(const std::string &name)
    {
        auto &port = scripted_[name];
        if (!port)
            port = std::make_unique<platform::ScriptedPort>(5);
        return *port;
    }

    pembrix::PortFactory Factory()
    {
        return [this](const std::string &path) -> std::unique_ptr<platform::SerialPort> {
            opened_.push_back(path);
            if (path.rfind("/dev/ttyS", 0) == 0) {
                ADD_FAILURE() << "a test reached this machine's serial port " << path;
                return nullptr;
            }
            if (path.rfind("scripted:", 0) == 0)
                return std::make_unique<BorrowedPort>(Scripted(path.substr(9)));
            return pembrix::OpenTerminalDevice(path);
        };
    }

    /// Every device path the factory was asked for, in order.
    const std::vector<std::string> &opened() const { return opened_; }

private:
    std::map<std::string, std::unique_ptr<platform::ScriptedPort>> scripted_;
    std::vector<std::string> opened_;
};

} // namespace serialtest
