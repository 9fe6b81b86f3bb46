// The hand-over of each read to the decoder.
#include "support/decoder_harness.h"

#include <gtest/gtest.h>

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

} // namespace
