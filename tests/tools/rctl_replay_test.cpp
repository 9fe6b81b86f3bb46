// SPDX-License-Identifier: MIT
// rctl replay run as a process: every directive, every kind of output line, malformed lines.
#include "tests/support/rctl_run.h"

#include <gtest/gtest.h>

#include <string>

using irrtest::RctlRun;
using irrtest::RunRctl;
using irrtest::TempFile;

namespace {

RctlRun Replay(const std::string &script)
{
    TempFile file(script);
    return RunRctl({"replay", file.path()});
}

// A replay that must succeed and print exactly `expected`.
void ExpectReplay(const std::string &script, const std::string &expected)
{
    const RctlRun run = Replay(script);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, expected) << "script:\n" << script;
}

} // namespace

TEST(RctlReplay, KeyIsPressedOnceAndReleasedOnTheFourthQuietTick)
{
    ExpectReplay("# key 05 without markers: the fifth byte is accepted\n"
                 "byte 05\nbyte 05\nbyte 05\nbyte 05\n"
                 "byte 05\n"
                 "tick\n"
                 "byte 05   # held: accepted again, but no second pressed word\n"
                 "tick 3\n"
                 "silence\n"
                 "tick 3\n"
                 "tick\n",
                 "ready 05\n"
                 "scancode 0000 8005\n"
                 "ready 05\n"
                 "scancode 0000 0005\n");
}

TEST(RctlReplay, ButtonsInjectEdgesAndAnnounceActivityToTheStandbyWindow)
{
    ExpectReplay("standby on\n"
                 "byte a0\nbyte 39\nbyte 39\ntick\n"
                 "silence\nbyte a0\nbyte 3b\nbyte 3b\ntick\n"
                 "silence\nbyte a0\nbyte 38\nbyte 38\ntick\n",
                 "ready 39\nmouse 0002 0 0\nactivity\n"
                 "ready 3b\nmouse 0008 0 0\nactivity\n"
                 "ready 38\nmouse 0014 0 0\n");
}

TEST(RctlReplay, MotionAnnouncesActivityOnlyAfterTenIdleTicksWhileTheWindowLives)
{
    // Twelve ticks on one accepted 0x44 (right, level 0): three units every eight codes.
    const std::string motion = "ready 44\n"
                               "mouse 0001 1 0\nactivity\n"
                               "mouse 0001 1 0\nmouse 0001 1 0\nmouse 0001 1 0\n";
    ExpectReplay("standby on\ntick 12\nbyte a0\nbyte 44\nbyte 44\ntick 12\n", motion);

    // The standby window goes away: the same motion, no announcement.
    ExpectReplay("standby on\ntick 12\nstandby off\nbyte a0\nbyte 44\nbyte 44\ntick 12\n",
                 "ready 44\nmouse 0001 1 0\nmouse 0001 1 0\nmouse 0001 1 0\nmouse 0001 1 0\n");
    // No standby window at the start: none is found later either.
    ExpectReplay("tick 12\nbyte a0\nbyte 44\nbyte 44\ntick 12\n",
                 "ready 44\nmouse 0001 1 0\nmouse 0001 1 0\nmouse 0001 1 0\nmouse 0001 1 0\n");
}

TEST(RctlReplay, SettingsAreParsedAsTheDriverParsesStoredText)
{
    // Resolution 1280,1024 doubles the motion: 0, 0, 2, 0, 0, 2, 0, 2.
    ExpectReplay("set Resolution 1280, 1024\nbyte a0\nbyte 44\nbyte 44\ntick 8\n",
                 "ready 44\nmouse 0001 2 0\nmouse 0001 2 0\nmouse 0001 2 0\n");
    // Speed limited to 100 (from 150): the same doubling.
    ExpectReplay("set MouseSpeedX 150\nbyte a0\nbyte 44\nbyte 44\ntick 8\n",
                 "ready 44\nmouse 0001 2 0\nmouse 0001 2 0\nmouse 0001 2 0\n");
    // StartByte on: bare codes are never confirmed, framed ones are.
    ExpectReplay("set StartByte  on \nbyte 05\nbyte 05\nbyte 05\nbyte 05\nbyte 05\nbyte 05\n"
                 "byte a0\nbyte 05\nbyte 05\n",
                 "ready 05\n");
    // NbOfValidData 2 (case of the name ignored, as the store does): the second byte.
    ExpectReplay("set nbofvaliddata 2\nbyte 07\nbyte 07\n", "ready 07\n");
    // A text of 32 characters does not fit the driver's buffer: the default 5 serves.
    ExpectReplay("set NbOfValidData 2" + std::string(31, ' ') +
                     "\nbyte 07\nbyte 07\nbyte 07\nbyte 07\nbyte 07\n",
                 "ready 07\n");
    // SecureTransmit on: an end marker accepts a run of two.
    ExpectReplay("set SecureTransmit On\nbyte 05\nbyte 05\nbyte aa\n", "ready 05\n");
}

TEST(RctlReplay, LineErrorsFailedReadsAndSilencesReachTheDecoderAsTheyShould)
{
    // A framing error makes a bad byte: the count goes 1, 2, 3, 1, 2, then 3, 4, 5.
    ExpectReplay("byte 05\nbyte 05\nbyte 05\nbyte 05 0008\nbyte 05\nbyte 05\nbyte 05\n"
                 "byte 05\n",
                 "ready 05\n");
    // Flags outside the classified mask, or two at once, are no line error.
    ExpectReplay("byte 05 0100\nbyte 05 000C\nbyte 05\nbyte 05\nbyte 05\n", "ready 05\n");
    // A failed read never reaches the decoder (the count goes on) and leaves its output as it
    // was; a silence resets the count.
    ExpectReplay("byte 05\nbyte 05\nfail\nbyte 05\nbyte 05\nbyte 05\nfail\n",
                 "ready 05\nready 05\n");
    ExpectReplay("byte 05\nbyte 05\nsilence\nbyte 05\nbyte 05\nbyte 05\n", "");
}

TEST(RctlReplay, ScriptFromStandardInputWithWindowsLineEnds)
{
    const RctlRun run = RunRctl({"replay", "-"}, "byte a0\r\nbyte 12\r\nbyte 12\r\ntick\r\n");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "ready 12\nscancode 0000 8012\n");
}

TEST(RctlReplay, MalformedLinesAreNamedByNumberAndNothingRuns)
{
    struct Case {
        const char *script;
        int line;
    };
    const Case cases[] = {
        {"byte 5\n", 1},
        {"byte 0g\n", 1},
        {"byte 105\n", 1},
        {"byte 05 08\n", 1},
        {"byte 05 0008 1\n", 1},
        {"tick 0\n", 1},
        {"tick -1\n", 1},
        {"tick 2x\n", 1},
        {"tick 1000001\n", 1},
        {"tick 1 2\n", 1},
        {"silence 1\n", 1},
        {"fail now\n", 1},
        {"standby\n", 1},
        {"standby maybe\n", 1},
        {"Byte 05\n", 1},
        {"jump\n", 1},
        {"set\n", 1},
        {"set COM1 /dev/ttyS0\n", 1},
        {"set Bogus 1\n", 1},
        {"# comment\n\n   \nbyte zz\n", 4},
        {"byte 05\ntick\nset TimeOut 50\n", 3},
        {"tick\nstandby on\n", 2},
    };
    for (const Case &c : cases) {
        const RctlRun run = Replay(c.script);
        EXPECT_EQ(run.exitCode, 2) << c.script;
        EXPECT_EQ(run.out, "") << c.script;
        EXPECT_EQ(irrtest::CountLines(run.err, ""), 1) << run.err;
        EXPECT_NE(run.err.find("line " + std::to_string(c.line) + ":"), std::string::npos)
            << c.script << " gave " << run.err;
    }
}

// What a script says goes back into an error message escaped: a hostile or damaged script
// cannot recolour, retitle or clear the terminal of whoever runs it.
TEST(RctlReplay, ControlCharactersOfAScriptAreEscapedInTheMessage)
{
    const struct {
        const char *script;
        const char *shown;
    } cases[] = {
        {"\x1b]0;owned\x07\x1b[2J\n", "unknown directive '\\x1b]0;owned\\x07\\x1b[2J'"},
        {"set \x1b[31mTimeOut 50\n", "unknown value name '\\x1b[31mTimeOut'"},
        {"silence \x9b\xc2\x9b\n", "'silence' takes nothing after it"},
    };
    for (const auto &c : cases) {
        const RctlRun run = Replay(c.script);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_NE(run.err.find(c.shown), std::string::npos) << run.err;
        for (const char byte : run.err) {
            const auto value = static_cast<unsigned char>(byte);
            EXPECT_TRUE(value == '\n' || (value >= 0x20 && value < 0x7f))
                << "raw byte " << static_cast<int>(value) << " in " << run.err;
        }
    }
}

TEST(RctlReplay, UsageAndUnreadableScripts)
{
    EXPECT_EQ(RunRctl({"replay", "--help"}).exitCode, 0);
    EXPECT_NE(RunRctl({"replay", "--help"}).out.find("usage: rctl replay SCRIPT"),
              std::string::npos);
    EXPECT_EQ(RunRctl({"replay"}).exitCode, 2);
    EXPECT_EQ(RunRctl({"replay", "a", "b"}).exitCode, 2);
    EXPECT_EQ(RunRctl({"replay", "--frob"}).exitCode, 2);
    const RctlRun missing = RunRctl({"replay", "/nonexistent/script"});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.err.find("/nonexistent/script"), std::string::npos);
    EXPECT_EQ(RunRctl({"replay", "/"}).exitCode, 1);
    // Standby off before the start, standby on again before it: allowed, nothing printed.
    EXPECT_EQ(Replay("standby off\nstandby on\nset TimeOut 7\n").out, "");
}
