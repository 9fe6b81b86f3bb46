// SPDX-License-Identifier: MIT
// The decoder, read by read: which reads leave a code accepted, and where the decoder ends up.
#include "tests/support/decoder_harness.h"

#include <gtest/gtest.h>

namespace {

using testing_support::DecoderHarness;
using testing_support::ExpandTokens;

// Column of decoder settings in the table, filled by position: {5, 2, 1, 0} turns secureTransmit
// on, {} keeps the defaults below. Reordering the members would silently change the meaning of
// rows.
struct Settings {
    // Equal bytes needed while unframed; 0, 1 and 2 all act as 2, since a first byte alone is
    // never accepted.
    int32_t nbOfValidData = 5;
    // Count needed inside a frame, and for a secure end marker: with 2, "05 05 AA" accepts at AA
    // but "05 AA" does not.
    int32_t nbOfPrevValidData = 2;
    int32_t secureTransmit = 0;
    int32_t startByte = 0;
};

struct Case {
    const char *name;
    Settings settings;
    const char *reads;    // script of reads, see decoder_harness.h
    // Lower-case hex, so 7F is expected as "7f". A std::string because some rows are built with
    // Dots() at run time.
    std::string accepted; // per read: "." or the accepted code
    const char *state;    // decoder state after the last read
};

// "." repeated n times, for readable expectations.
std::string Dots(int n)
{
    // No trailing space, so a caller appends " 05" itself: Dots(2) + " 05" gives ". . 05".
    std::string s;
    for (int i = 0; i < n; ++i)
        s += i ? " ." : ".";
    return s;
}

// Each row starts from a fresh decoder in Hunting. To follow one, take BadByteTakesBackTwo: three
// 05 count to 3, FF takes that back to 1, and four more reach 5 on the eighth read, the only one
// accepted. In the scripts "-" is a read that brings no byte and "!" marks a byte with a line
// error.
const std::vector<Case> kCases = {
    // Hunting
    {"FifthEqualByteAcceptedThenEveryOne", {}, "05*6", ". . . . 05 05", "Locked"},
    {"NewRunStartsCountAgain", {}, "05 05 07*5", ". . . . . . 07", "Locked"},
    {"BadByteTakesBackTwo", {}, "05*3 FF 05*4", ". . . . . . . 05", "Locked"},
    {"BadByteNeverBelowZero", {}, "05 FF FF 05*4", ". . . . . . .", "Hunting"},
    {"NoByteResetsCount", {}, "05*4 - 05*5", ". . . . . . . . . 05", "Locked"},
    {"EndMarkerWithoutSecureAcceptsNothing", {}, "05*4 AA 05", ". . . . . .", "Hunting"},
    {"LimitZeroMeansTwoBytes", {0, 2, 0, 0}, "05 05", ". 05", "Locked"},
    {"LimitOneMeansTwoBytes", {1, 2, 0, 0}, "05 05", ". 05", "Locked"},
    {"LimitTwoMeansTwoBytes", {2, 2, 0, 0}, "05 05", ". 05", "Locked"},
    {"StartByteIgnoresUnframedCodes", {5, 2, 0, 1}, "05*12", ". . . . . . . . . . . .", "Hunting"},
    {"StartByteAcceptsFramedCode", {5, 2, 0, 1}, "A0 05 05", ". . 05", "Locked"},
    {"SecureEndMarkerAccepts", {5, 2, 1, 0}, "05 05 AA", ". . 05", "Hunting"},
    {"SecureEndMarkerNeedsEnoughBytes", {5, 2, 1, 0}, "05 AA", ". .", "Hunting"},
    {"SecureEndMarkerResetsCount", {5, 2, 1, 0}, "05 05 AA AA", ". . 05 .", "Hunting"},

    // Framed
    {"StartMarkerThenSecondByte", {}, "A0 05 05", ". . 05", "Locked"},
    {"FramedNoByteGoesSilent", {}, "A0 05 -", ". . .", "Silent"},
    {"FramedTwoBadBytesStayFramed", {}, "A0 05 FF FF 05 05", ". . . . . 05", "Locked"},
    {"FramedThirdBadByteGoesHunting", {}, "A0 05 FF FF FF 05 05", ". . . . . . .", "Hunting"},
    {"FramedGoodByteEndsErrorRun", {}, "A0 FF FF A0 FF FF 05 05", ". . . . . . . 05", "Locked"},
    {"FramedStartMarkerResetsCount", {}, "A0 05 A0 05 05", ". . . . 05", "Locked"},
    {"FramedEndMarkerAcceptsNothing", {5, 2, 1, 0}, "A0 05 05 A0 05 AA", ". . 05 . . .", "Hunting"},
    {"FramedOtherCodeStartsNewRun", {}, "A0 05 06 06", ". . . 06", "Locked"},
    {"FramedLimitZeroMeansTwoBytes", {5, 0, 0, 0}, "A0 05 05", ". . 05", "Locked"},

    // Locked
    {"LockedKeyCodeOtherKeyNotAccepted", {}, "05*5 06 05", ". . . . 05 . 05", "Locked"},
    {"LockedOtherKeyKeepsCandidate", {}, "05*5 06 06 05", ". . . . 05 . . 05", "Locked"},
    {"LockedMotionChangeSignalsPrevious", {}, "45*5 46 46 47", ". . . . 45 45 46 46", "Locked"},
    {"LockedTwoBadBytesStayLocked", {}, "05*5 FF FF 05", ". . . . 05 . . 05", "Locked"},
    {"LockedThirdBadByteGoesFramed", {}, "05*5 FF FF FF 05 05", ". . . . 05 . . . . 05", "Locked"},
    {"LockedNoByteGoesSilent", {}, "05*5 -", ". . . . 05 .", "Silent"},
    {"LockedStartMarkerGoesFramed", {}, "05*5 A0 05 05", ". . . . 05 . . 05", "Locked"},
    {"LockedEndMarkerGoesHunting", {}, "05*5 AA 05*4", Dots(4) + " 05 . . . . .", "Hunting"},

    // Silent
    {"SilentIgnoresCodesAndBadBytes", {}, "A0 05 - 05 05 FF - 05*5", Dots(12), "Silent"},
    {"SilentStartMarkerOpensFrame", {}, "A0 05 - 05 05 A0 05 05", ". . . . . . . 05", "Locked"},
    {"SilentEndMarkerGoesHunting", {}, "05*5 - AA 05*5", ". . . . 05 . . . . . . 05", "Locked"},
    {"SilentSecureEndMarkerNeedsLimitZero", {5, 2, 1, 0}, "A0 05 - AA", ". . . .", "Hunting"},
    {"SilentSecureEndMarkerAcceptsCandidate", {5, 0, 1, 0}, "A0 07 - AA", ". . . 07", "Hunting"},

    // Byte classes
    {"ZeroIsBad", {}, "05*3 00 05*4", ". . . . . . . 05", "Locked"},
    {"HighBytesAreBad", {}, "05*3 80 05*2 FF 05*4", Dots(10) + " 05", "Locked"},
    {"SevenFIsACode", {}, "7F*5", ". . . . 7f", "Locked"},
    {"LineErrorMakesValidCodeBad", {}, "05*3 !05 05*4", ". . . . . . . 05", "Locked"},
};

class DecoderTable : public ::testing::TestWithParam<Case> {};

TEST_P(DecoderTable, AcceptsExactlyTheConfirmedReads)
{
    const Case &c = GetParam();
    pembrix::DriverSettings settings;
    // Only these four settings come from the row; any others keep the defaults of DriverSettings.
    settings.NbOfValidData = c.settings.nbOfValidData;
    settings.NbOfPrevValidData = c.settings.nbOfPrevValidData;
    settings.SecureTransmit = c.settings.secureTransmit;
    settings.StartByte = c.settings.startByte;

    DecoderHarness harness(settings);
    // Both columns must expand to the same number of reads, so a miscounted row stops here instead
    // of looking like a decoder failure.
    ASSERT_EQ(ExpandTokens(c.reads).size(), ExpandTokens(c.accepted).size()) << "bad table row";
    EXPECT_EQ(harness.Feed(c.reads), c.accepted);
    EXPECT_EQ(harness.state(), c.state);
}

// The row name becomes the test name, so it must be unique and hold only letters, digits and
// underscores, or gtest rejects it.
INSTANTIATE_TEST_SUITE_P(Reads, DecoderTable, ::testing::ValuesIn(kCases),
                         [](const auto &row) { return std::string(row.param.name); });

TEST(Decoder, CandidateSurvivesEveryStateChange)
{
    // A framed 0x05 becomes the candidate; after a gap the decoder waits in Silent, and with
    // secure transmission and a zero limit an end marker accepts that same 0x05.
    pembrix::DriverSettings settings;
    settings.SecureTransmit = 1;
    // With a limit of 2 the end marker would accept nothing, because the count does not survive
    // into Silent; only the candidate does.
    settings.NbOfPrevValidData = 0;
    DecoderHarness harness(settings);
    EXPECT_EQ(harness.Feed("05*5 A0 - AA"), ". . . . 05 . . 05");
    // Accepting a code does not clear the candidate.
    EXPECT_EQ(harness.rs().candidate, 0x05);
}

TEST(Decoder, ErrorRunIsZeroWhenFramedOrLockedIsEntered)
{
    // One harness for all the feeds: state and counters carry over from one Feed to the next.
    DecoderHarness harness;
    harness.Feed("A0 05 FF FF -");
    EXPECT_EQ(harness.state(), "Silent");
    EXPECT_EQ(harness.rs().errorRun, 0u);
    harness.Feed("A0");
    EXPECT_EQ(harness.rs().errorRun, 0u);
    // Two bad bytes, then a third after re-entering: only the third of a fresh run drops a level.
    EXPECT_EQ(harness.Feed("05 05 FF FF 05 FF FF 05"), ". 05 . . 05 . . 05");
    // Four bad bytes have passed, but the 05 between the pairs ended the first run at two, so the
    // third bad byte in a row never came.
    EXPECT_EQ(harness.state(), "Locked");
}

TEST(Decoder, LineErrorPurgesInputInEveryState)
{
    // The error test is made for every received byte, also where the byte itself is ignored.
    pembrix::DriverSettings settings;
    // Makes Hunting ignore unframed codes, so the first !05 purges although its value would not
    // count anyway.
    settings.StartByte = 1;
    DecoderHarness harness(settings);
    harness.Feed("!05 A0 05 05 !05 -");
    // One purge in Hunting and one in Locked; the empty read at the end adds none.
    EXPECT_EQ(harness.port().purges(), 2u);
    harness.Feed("!05 !AA");
    // A line error makes AA a bad byte, not an end marker; a clean AA would have moved the decoder
    // to Hunting.
    EXPECT_EQ(harness.state(), "Silent");
    EXPECT_EQ(harness.port().purges(), 4u);
}

} // namespace
