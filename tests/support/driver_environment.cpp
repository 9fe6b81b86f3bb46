// SPDX-License-Identifier: MIT
#include "tests/support/driver_environment.h"

#include "platform/registry/com_ports.h"
#include "platform/registry/registry.h"
#include "receiver/settings/settings.h"

#include <gtest/gtest.h>

namespace irrtest {

// Prepares the settings the driver reads, through the registry layer. The members of
// DriverEnvironment are built before its constructor body runs, so IRR_CONFIG_DIR already names
// the test's directory and line_ has its pty when the values are written.
void SetMachineValue(const std::string &keyPath, const std::string &name, const std::string &text)
{
    platform::RegKey root = platform::RegKey::Root(platform::RegRoot::LocalMachine);
    platform::RegKey key;
    ASSERT_EQ(platform::CreateRegKey(root, keyPath, &key), platform::RegStatus::Ok);
    EXPECT_EQ(platform::SetRegString(key, name, text), platform::RegStatus::Ok);
    platform::CloseRegKey(&key);
}

DriverEnvironment::DriverEnvironment()
{
    EXPECT_TRUE(line_.IsOpen());
    // The peer path is the side the driver opens; the test keeps the controlling side.
    SetMachineValue(std::string(platform::kSerialPortsKey), "COM1", line_.peerPath());
    SetMachineValue(std::string(pembrix::DriverKey) + "\\Platform", "PointerBackend", "recorder");
}

} // namespace irrtest
