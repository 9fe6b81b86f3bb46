// SPDX-License-Identifier: MIT
// Line errors: which flag sets make a byte bad, and when the port's input is thrown away.
#include "platform/serial/scripted_port.h"
#include "receiver/decoding/comm_error.h"

#include <gtest/gtest.h>

namespace {

struct KindCase {
    uint32_t flags;
    uint32_t kind;
};

TEST(CommErrorKind, Table)
{
    const KindCase cases[] = {
        {0x0000, 0}, {0x0010, 1}, {0x0400, 1}, {0x0008, 2}, {0x0002, 3}, {0x0001, 4},
        {0x0004, 5}, {0x000C, 0}, {0x0410, 0}, {0x0108, 2}, {0x0100, 0}, {0xFFFF, 0},
    };
    for (const KindCase &c : cases)
        EXPECT_EQ(pembrix::CommErrorKind(c.flags), c.kind) << std::hex << "flags 0x" << c.flags;
}

TEST(ClassifyCommError, PurgesOnAnyFlagAndClearsTheFlags)
{
    platform::ScriptedPort port;
    uint8_t byte;
    uint32_t got;

    port.AddByte(0x05, 0x000C); // two flags: kind 0, but the input is still thrown away
    port.Read(&byte, 1, &got);
    EXPECT_EQ(pembrix::ClassifyCommError(&port), 0u);
    EXPECT_EQ(port.purges(), 1u);
    EXPECT_EQ(pembrix::ClassifyCommError(&port), 0u); // taken once
    EXPECT_EQ(port.purges(), 1u);

    port.AddByte(0x05, platform::kFrame);
    port.Read(&byte, 1, &got);
    EXPECT_EQ(pembrix::ClassifyCommError(&port), 2u);
    EXPECT_EQ(port.purges(), 2u);

    port.AddByte(0x05);
    port.Read(&byte, 1, &got);
    EXPECT_EQ(pembrix::ClassifyCommError(&port), 0u);
    EXPECT_EQ(port.purges(), 2u);
}

TEST(ClassifyCommError, NoPortReportsNothing)
{
    EXPECT_EQ(pembrix::ClassifyCommError(nullptr), 0u);
}

} // namespace
