// SPDX-License-Identifier: MIT
// The hand-over of each read to the decoder.
#include "tests/support/decoder_harness.h"

#include "platform/serial/pty.h"
#include "platform/serial/tty_port.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>

namespace {

TEST(Reader, NoByteReadReachesDecoderAsNoData)
{
    testing_support::DecoderHarness harness;
    harness.Feed("05*5");
    EXPECT_EQ(harness.state(), "Locked");
    harness.Feed("-");
    EXPECT_EQ(harness.rs().noData, 1u);
    EXPECT_EQ(harness.rs().bytesGot, 0u);
    EXPECT_EQ(harness.rs().readShort, 1u);
    EXPECT_EQ(harness.state(), "Silent"); // only a no-byte read leads there from Locked
}

TEST(Reader, FailedReadIsNotDispatched)
{
    // Three equal bytes, a failed read, two more: had the failure reached the decoder as a read
    // without a byte, the count would have restarted and nothing would be accepted.
    pembrix::DriverSettings settings;
    pembrix::ReceiverState rs;
    pembrix::Decoder decoder;
    decoder.settings = &settings;
    pembrix::SerialLink link;
    auto port = std::make_unique<platform::ScriptedPort>();
    for (int i = 0; i < 3; ++i)
        port->AddByte(0x05);
    port->AddFailure();
    port->AddByte(0x05);
    port->AddByte(0x05);
    link.portHandle = std::move(port);

    int failures = 0;
    for (int i = 0; i < 6; ++i) {
        if (pembrix::ReadOneByte(link, rs))
            pembrix::DispatchByte(rs, decoder);
        else
            ++failures;
    }
    EXPECT_EQ(failures, 1);
    EXPECT_EQ(pembrix::LoadAcceptedCode(rs).codeReady, 1u);
    EXPECT_EQ(pembrix::LoadAcceptedCode(rs).acceptedCode, 0x05);
}

TEST(Reader, AFloodTakenInBatchesIsDecodedAsOneReadPerByte)
{
    // A device that sends far faster than the line: its bytes reach the port in one burst, and
    // the port takes them from the kernel together. The decoder must go through exactly the
    // states and accept exactly the codes that one read per byte gives. Codes, markers and
    // invalid bytes are drawn from a few values, so that runs confirm codes now and then.
    const uint8_t values[] = {0x05, 0x05, 0x06, 0x45, 0x46, 0xA0, 0xAA, 0x00};
    std::mt19937 random(15);
    std::vector<uint8_t> flood(2000);
    std::string script;
    for (uint8_t &byte : flood) {
        byte = values[random() % std::size(values)];
        char token[4];
        std::snprintf(token, sizeof token, "%02x ", byte);
        script += token;
    }
    testing_support::DecoderHarness singleReads;
    const std::string expected = singleReads.Feed(script);

    platform::PtyMaster master;
    pembrix::SerialLink link;
    link.portHandle = platform::TtyPort::OpenRaw(master.peerPath(), 1000);
    ASSERT_NE(link.portHandle, nullptr);
    ASSERT_TRUE(master.Write(flood.data(), flood.size()));
    pembrix::DriverSettings settings;
    pembrix::ReceiverState rs;
    pembrix::Decoder decoder;
    decoder.settings = &settings;
    decoder.port = link.portHandle.get();
    std::string outcome;
    for (size_t i = 0; i < flood.size(); ++i) {
        ASSERT_TRUE(pembrix::ReadOneByte(link, rs));
        ASSERT_EQ(rs.readCount, 1u) << "byte " << i;
        pembrix::DispatchByte(rs, decoder);
        if (!outcome.empty())
            outcome += ' ';
        outcome += testing_support::ReadOutcome(rs);
    }
    EXPECT_EQ(outcome, expected);
    EXPECT_NE(expected.find_first_not_of(". "), std::string::npos) << "no code was accepted";
}

} // namespace
