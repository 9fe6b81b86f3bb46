// SPDX-License-Identifier: MIT
// COM names resolved to devices through the settings store.
#include "platform/registry/com_ports.h"
#include "platform/registry/registry.h"

#include "tests/support/temp_config_dir.h"

#include <gtest/gtest.h>

using platform::RegKey;
using platform::RegRoot;
using platform::RegStatus;

namespace {

// The lookup's status is dropped and the path starts as a marker, so "(none)" in an expectation
// means the output was left untouched for that name.
std::string Resolve(std::string_view name)
{
    std::string path = "(none)";
    platform::ComPortDevicePath(name, &path);
    return path;
}

} // namespace

TEST(ComPorts, DefaultsCoverComOneToNine)
{
    irrtest::TempConfigDir dir;
    EXPECT_EQ(Resolve("COM1"), "/dev/ttyS0");
    // The device number is one less than the COM number, and the case of the name does not matter.
    EXPECT_EQ(Resolve("com9"), "/dev/ttyS8");
    // COM0 and COM10 sit just outside the built-in range of 1 to 9.
    EXPECT_EQ(Resolve("COM0"), "(none)");
    EXPECT_EQ(Resolve("COM10"), "(none)");
    EXPECT_EQ(Resolve("None"), "(none)");
    EXPECT_EQ(Resolve(""), "(none)");
    EXPECT_EQ(irrtest::ListDirectory(dir.path()), ""); // resolving writes nothing
}

TEST(ComPorts, StoredValuesOverrideTheDefaults)
{
    irrtest::TempConfigDir dir;
    RegKey key;
    ASSERT_EQ(platform::CreateRegKey(RegKey::Root(RegRoot::LocalMachine), platform::kSerialPortsKey,
                                     &key),
              RegStatus::Ok);
    ASSERT_EQ(platform::SetRegString(key, "com1", "/dev/ttyUSB0"), RegStatus::Ok);
    // COM12 has no default, so it resolves through its stored value alone.
    ASSERT_EQ(platform::SetRegString(key, "COM12", "/dev/pts/7"), RegStatus::Ok);
    ASSERT_EQ(platform::SetRegString(key, "COM2", ""), RegStatus::Ok);
    const uint32_t number = 5;
    ASSERT_EQ(platform::SetRegValue(key, "COM3", platform::kRegDword, &number, 4), RegStatus::Ok);
    // 305 characters in all, so a result cut to a fixed size would not compare equal.
    const std::string longPath = "/dev/" + std::string(300, 'p');
    ASSERT_EQ(platform::SetRegString(key, "COM4", longPath), RegStatus::Ok);

    EXPECT_EQ(Resolve("COM1"), "/dev/ttyUSB0");
    EXPECT_EQ(Resolve("COM12"), "/dev/pts/7");
    EXPECT_EQ(Resolve("COM2"), "/dev/ttyS1"); // empty text: the default
    EXPECT_EQ(Resolve("COM3"), "/dev/ttyS2"); // not text: the default
    EXPECT_EQ(Resolve("COM4"), longPath);     // far longer than the drivers' 32-byte buffer
    // COM5 has no stored value: entries for other ports do not switch its default off.
    EXPECT_EQ(Resolve("COM5"), "/dev/ttyS4");
}

TEST(ComPorts, AnUnusableFileFallsBackToTheDefaults)
{
    irrtest::TempConfigDir dir;
    // The second line lacks its closing quote. That spoils the whole file, so COM1 gives ttyS0 and
    // not the half-readable ttyUSB0.
    irrtest::WriteWholeFile(dir.machineFile(), "[HKEY_LOCAL_MACHINE\\System\\SerialPorts]\n"
                                               "\"COM1\"=\"/dev/ttyUSB0\n");
    EXPECT_EQ(Resolve("COM1"), "/dev/ttyS0");
}
