// SPDX-License-Identifier: MIT
// The key half of the tick, tick by tick: which key code words are posted, and when.
#include "receiver/receiver_state.h"
#include "receiver/tick/key_tick.h"
#include "tests/support/decoder_harness.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// Records each posted word as "<word in hex>@<tick index>".
class WordLog : public pembrix::ScanCodeSink {
public:
    void SendScanCode(uint32_t wParam, uint32_t lParam) override
    {
        char text[32];
        // Words are separated by one space and padded to at least four hex digits, the form the
        // expected strings in kCases use.
        std::snprintf(text, sizeof text, "%s%04x@%d", log.empty() ? "" : " ", lParam, tick);
        log += text;
        EXPECT_EQ(wParam, 0u) << "the tick always sends device index 0";
    }
    std::string log;
    // Advanced by RunTicks only after a tick is finished, so a word carries the index of the tick
    // that posted it, counted from 0.
    int tick = 0;
};

// Ticks: "q" is a quiet tick, a hex code is a tick on which the decoder holds that code.
std::string RunTicks(const std::string &ticks)
{
    // Fresh for each sequence, so no key is held when tick 0 starts.
    pembrix::ReceiverState rs;
    WordLog words;
    for (const std::string &t : testing_support::ExpandTokens(ticks)) {
        if (t == "q") {
            rs.codeReady.store(0);
        } else {
            rs.acceptedCode.store(static_cast<uint8_t>(std::stoi(t, nullptr, 16)));
            rs.codeReady.store(1);
        }
        // KeyTick decides on a word and marks it pending; EmitKeyEvent then posts it and clears
        // the mark. In this order a word leaves on the tick that made it.
        pembrix::KeyTick(rs);
        pembrix::EmitKeyEvent(rs.keyEvent, &words);
        EXPECT_EQ(rs.keyEvent.pending, 0u);
        ++words.tick;
    }
    return words.log;
}

// The name becomes part of the test's name, so it must be unique and made of letters, digits and
// underscores.
struct Case {
    const char *name;
    const char *ticks;
    const char *words;
};

// Bit 0x8000 marks a press. In "01*3 q*4" the code is held on ticks 0 to 2 and the fourth quiet
// tick is tick 6, so the release is 0001@6. Any code in between, even one that makes no word,
// starts the quiet count again.
const Case kCases[] = {
    {"PressHoldRelease", "01*3 q*4", "8001@0 0001@6"},
    {"HighKeyCode", "35 q*4", "8035@0 0035@4"},
    {"ReleaseComesOnFourthQuietTick", "05 q*3", "8005@0"},
    {"ReservedCodesMakeNoWordButRestartCount", "01 q*3 32 q*3 33 34 q*4", "8001@0 0001@13"},
    {"ButtonCodesMakeNoWordButRestartCount", "01 q*3 38 q*3 3f q*4", "8001@0 0001@12"},
    {"MotionPostponesRelease", "05 q q 44 45 q*4", "8005@0 0005@8"},
    {"ThreeQuietTicksKeepTheKeyDown", "05 q*3 05 q*3 05", "8005@0"},
    {"FourQuietTicksReleaseThenPressAgain", "05 q*4 05", "8005@0 0005@4 8005@5"},
    {"KeyAThenKeyB", "05 06 q*4", "8005@0 8006@1 0006@5"},
    {"NoSecondReleaseAndCountStartsAgain", "05 q*4 q*8", "8005@0 0005@4"},
    {"NothingBeforeTheFirstKey", "q*9 38 44 32 q*5", ""},
    {"CodeZeroIsAKey", "00 q*4", "8000@0 0000@4"},
};

class KeyTickTable : public ::testing::TestWithParam<Case> {};

TEST_P(KeyTickTable, PostsTheExpectedWords)
{
    EXPECT_EQ(RunTicks(GetParam().ticks), GetParam().words);
}

INSTANTIATE_TEST_SUITE_P(Ticks, KeyTickTable, ::testing::ValuesIn(kCases),
                         [](const auto &row) { return std::string(row.param.name); });

TEST(KeyTick, BuildKeyWordClearsBitsEightToTenAndKeepsElevenToFourteen)
{
    pembrix::KeyEvent ke;
    ke.keyWord = 0x7F00 | 0x22;
    pembrix::BuildKeyWord(ke, 0x07);
    // 0x7F22 loses bits 8 to 10 and its old low byte, then gains the press bit and code 07, giving
    // 0xF807.
    EXPECT_EQ(ke.keyWord, 0x8000 | 0x7800 | 0x07);
    EXPECT_EQ(ke.pending, 1u);
    // Release clears only the press bit; the code and bits 11 to 14 stay.
    pembrix::ReleaseKeyWord(ke);
    EXPECT_EQ(ke.keyWord, 0x7807);
}

} // namespace
