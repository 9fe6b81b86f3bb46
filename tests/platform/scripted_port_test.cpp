// SPDX-License-Identifier: MIT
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
    // Taking the line errors clears them: the parity flag that came with the byte is reported
    // once, and the second call still succeeds but yields 0.
    EXPECT_TRUE(port.TakeLineErrors(&flags));
    EXPECT_EQ(flags, 0u);

    // Silence is a successful read of zero bytes, while a scripted failure makes Read itself
    // return false, so a caller has to check both the result and the count.
    EXPECT_TRUE(port.Read(&byte, 1, &got));
    EXPECT_EQ(got, 0u);
    EXPECT_FALSE(port.Read(&byte, 1, &got));
    EXPECT_TRUE(port.finished());
    EXPECT_TRUE(port.Read(&byte, 1, &got));
    EXPECT_EQ(got, 0u);
    // Every call counts, including the failed one and the one past the end of the script: byte,
    // silence, failure, idle make 4.
    EXPECT_EQ(port.reads(), 4u);
}

TEST(ScriptedPort, ModemLinesFollowTheLineSettingsAndDsrNeedsDtr)
{
    platform::ScriptedPort port;
    platform::LineSettings line;
    ASSERT_TRUE(port.GetLineSettings(&line));
    EXPECT_EQ(line.speed, 9600u);
    EXPECT_FALSE(line.dtr);

    line.dtr = true;
    line.rts = true;
    ASSERT_TRUE(port.SetLineSettings(line));
    EXPECT_TRUE(port.dtr());
    EXPECT_TRUE(port.rts());

    uint32_t status = 0;
    ASSERT_TRUE(port.GetModemStatus(&status));
    EXPECT_EQ(status, 0u) << "no receiver attached";
    port.AttachReceiver(true);
    ASSERT_TRUE(port.GetModemStatus(&status));
    EXPECT_EQ(status, platform::kDsrOn);
    ASSERT_TRUE(port.SetModemLine(platform::ModemLine::Dtr, false));
    ASSERT_TRUE(port.GetModemStatus(&status));
    EXPECT_EQ(status, 0u) << "the receiver is powered from DTR";

    // Setting the line logs one "line" entry even though it changes both DTR and RTS. Each status
    // query logs "DSR?", whereas GetLineSettings and AttachReceiver leave no entry.
    EXPECT_EQ(port.controlLog(),
              (std::vector<std::string>{"line", "DSR?", "DSR?", "DTR-", "DSR?"}));
}

TEST(ScriptedPort, RefusesWhatATerminalRefusesAndFailsOnRequest)
{
    platform::ScriptedPort port;
    platform::LineSettings line;
    ASSERT_TRUE(port.GetLineSettings(&line));
    line.dataBits = 9;
    EXPECT_FALSE(port.SetLineSettings(line));
    // A refused change leaves the earlier settings in force, so the data bits stay at 8.
    EXPECT_EQ(port.lineSettings().dataBits, 8u);

    port.Fail(platform::ScriptedPort::Operation::GetModemStatus);
    uint32_t status = 1;
    EXPECT_FALSE(port.GetModemStatus(&status));
    // A requested failure hits only the operation named; the read timeout can still be set until
    // it is named too.
    EXPECT_TRUE(port.SetReadTimeout({}));
    port.Fail(platform::ScriptedPort::Operation::SetReadTimeout);
    EXPECT_FALSE(port.SetReadTimeout({}));
}
