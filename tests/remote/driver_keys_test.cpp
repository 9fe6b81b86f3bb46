// SPDX-License-Identifier: MIT
// The keymap name the receiver driver's own hardware key leads to.
#include "remote/devices/driver_hardware_keys.h"

#include <gtest/gtest.h>

TEST(DriverHardwareKeys, TheReceiverDriversKeyLeadsToTheDefaultKeymap)
{
    ravonel::DriverHardwareKeys keys;
    char key[24] = {};
    const int32_t result = keys.GetDeviceHardwareKey(0, key, sizeof key);
    EXPECT_EQ(result, 0);
    EXPECT_STREQ(key, "NOID");
    EXPECT_EQ(ravonel::KeymapFileName(result, key), "ravonel.bin");

    char other[24] = {};
    const int32_t failed = keys.GetDeviceHardwareKey(2, other, sizeof other);
    EXPECT_NE(failed, 0);
    EXPECT_EQ(ravonel::KeymapFileName(failed, other), "ravonel.bin");
}
