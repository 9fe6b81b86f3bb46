// The scripted port answers reads in script order, then idles.
#include "platform/serial/scripted_port.h"

#include <gtest/gtest.h>

TEST(ScriptedPort, PlaysStepsInOrderThenReportsSilence)
{
    platform::ScriptedPort port;
    port.AddByte(0x41, platform::kRxParity);
    port.AddSilence();
    port.AddFailure();

    uint8_t byte = 0;
    uint32_t got = 0, flags = 0;
    EXPECT_TRUE(port.Read(&byte, 1, &got));
    EXPECT_EQ(got, 1u);
    EXPECT_EQ(byte, 0x41);
    EXPECT_TRUE(port.TakeLineErrors(&flags));
    EXPECT_EQ(flags, platform::kRxParity);
    EXPECT_TRUE(port.TakeLineErrors(&flags));
    EXPECT_EQ(flags, 0u);

    EXPECT_TRUE(port.Read(&byte, 1, &got));
    EXPECT_EQ(got, 0u);
    EXPECT_FALSE(port.Read(&byte, 1, &got));
    EXPECT_TRUE(port.finished());
    EXPECT_TRUE(port.Read(&byte, 1, &got));
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(port.reads(), 4u);
}
