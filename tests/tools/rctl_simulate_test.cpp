// SPDX-License-Identifier: MIT
// rctl simulate run as a process: what it plays is read back on the other side of the line, as
// the receiver's port would read it.
#include "tests/support/rctl_run.h"

#include "platform/serial/pty.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_config_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

using irrtest::RctlRun;
using irrtest::RunRctl;
using Clock = std::chrono::steady_clock;

namespace {

// One byte as it arrived.
struct Arrival {
    uint8_t byte;
    Clock::time_point at;
};

// Reads from `fd` until the other side closes or nothing comes for `quiet`.
std::vector<Arrival> ReadUntilQuiet(int fd, std::chrono::milliseconds quiet)
{
    std::vector<Arrival> arrivals;
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(quiet.count())) <= 0)
            return arrivals;
        uint8_t buffer[256];
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got <= 0)
            return arrivals; // the simulator closed its side
        for (ssize_t i = 0; i < got; ++i)
            arrivals.push_back({buffer[i], Clock::now()});
    }
}

// A run of equal bytes in what arrived.
struct ByteRun {
    uint8_t byte;
    size_t count;
    Clock::time_point first, last;
};

std::vector<ByteRun> Runs(const std::vector<Arrival> &arrivals)
{
    std::vector<ByteRun> runs;
    for (const Arrival &a : arrivals) {
        if (runs.empty() || runs.back().byte != a.byte)
            runs.push_back({a.byte, 0, a.at, a.at});
        runs.back().count++;
        runs.back().last = a.at;
    }
    return runs;
}

std::string Show(const std::vector<ByteRun> &runs)
{
    std::string text;
    for (const ByteRun &r : runs) {
        char item[32];
        std::snprintf(item, sizeof item, "%02x*%zu ", r.byte, r.count);
        text += item;
    }
    return text;
}

// A run of `byte` held for about `ms`: at least one byte, and never more than the line
// carries in that time (one byte per 9.17 ms). A slow machine sends fewer, never more.
void ExpectHeld(const ByteRun &run, uint8_t byte, int ms)
{
    EXPECT_EQ(run.byte, byte);
    EXPECT_GE(run.count, 1u);
    EXPECT_LE(run.count, static_cast<size_t>(ms * 1200 / 11'000 + 2));
}

} // namespace

TEST(RctlSimulate, PlaysPacedKeysMotionAndClicksIntoANewPseudoTerminal)
{
    irrtest::ScopedRuntimeDir runtime;
    auto child = irrtest::ChildProcess::Start(
        {RCTL_BINARY, "simulate", "--wait", "--linger", "1000", "key:05:200", "pause:100",
         "move:up-right:2:200", "markers:off", "click:left+middle:100"});
    ASSERT_TRUE(child);
    const auto first = child->ReadLine();
    ASSERT_TRUE(first);
    const std::string prefix = "simulated receiver on ";
    ASSERT_EQ(first->compare(0, prefix.size(), prefix), 0) << *first;
    const std::string path = first->substr(prefix.size());

    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(fd, 0) << path;
    ASSERT_TRUE(child->WriteLine("go"));
    const std::vector<Arrival> arrivals = ReadUntilQuiet(fd, std::chrono::seconds(10));
    close(fd);

    EXPECT_EQ(child->ReadLine(), "key 0x05 held 200 ms");
    EXPECT_EQ(child->ReadLine(), "pause 100 ms");
    EXPECT_EQ(child->ReadLine(), "move up-right at level 2 for 200 ms (code 0x62)");
    EXPECT_EQ(child->ReadLine(), "markers off");
    EXPECT_EQ(child->ReadLine(), "click left+middle held 100 ms (code 0x3d)");
    const int status = child->Wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    // A marker before each press while markers are on, then the held code; after markers:off
    // the click and its release (all buttons up) come bare.
    const std::vector<ByteRun> runs = Runs(arrivals);
    ASSERT_EQ(runs.size(), 6u) << Show(runs);
    EXPECT_EQ(runs[0].byte, 0xa0);
    ExpectHeld(runs[1], 0x05, 200);
    EXPECT_EQ(runs[2].byte, 0xa0);
    ExpectHeld(runs[3], 0x62, 200);
    ExpectHeld(runs[4], 0x3d, 100);
    ExpectHeld(runs[5], 0x38, 50);
    // Paced, not written at once: the whole session (about 650 ms) takes time on the line. The
    // bound is loose because the reader may wake late for the first bytes.
    EXPECT_GE(arrivals.back().at - arrivals.front().at, std::chrono::milliseconds(300));
}

TEST(RctlSimulate, PlaysIntoAPortNamedByItsComNameFromAScript)
{
    irrtest::TempConfigDir config;
    platform::PtyMaster line;
    ASSERT_TRUE(line.IsOpen());
    ASSERT_EQ(RunRctl({"settings", "set", "COM4", line.peerPath()}).exitCode, 0);

    irrtest::TempFile script("# one key, then a motion by compass name\n"
                             "key:12:100   pause:60\n"
                             "move:w:3:100\n");
    const RctlRun run =
        RunRctl({"simulate", "--port", "COM4", "--linger", "0", "--script", script.path()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out.rfind("simulated receiver on " + line.peerPath() + "\n", 0), 0u) << run.out;

    const std::vector<ByteRun> runs =
        Runs(ReadUntilQuiet(line.fd(), std::chrono::milliseconds(500)));
    ASSERT_EQ(runs.size(), 4u) << Show(runs);
    EXPECT_EQ(runs[0].byte, 0xa0);
    EXPECT_EQ(runs[1].byte, 0x12);
    EXPECT_EQ(runs[2].byte, 0xa0);
    EXPECT_EQ(runs[3].byte, 0x7c); // left (12) at level 3

    // The port was configured as the receiver's line (a pseudo-terminal keeps no parity bit,
    // so only the speed and the byte size show here).
    termios tio{};
    ASSERT_EQ(tcgetattr(line.fd(), &tio), 0);
    EXPECT_EQ(cfgetospeed(&tio), static_cast<speed_t>(B1200));
    EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
}

TEST(RctlSimulate, MalformedActionsAndBadPortsAreNamed)
{
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        const char *says;
    };
    irrtest::TempFile bad("key:05\n\nmove:sideways\n");
    const Case cases[] = {
        {{"simulate", "key:zz"}, 2, "'key:zz'"},
        {{"simulate", "key:32"}, 2, "'key:32'"},
        {{"simulate", "key:05:0"}, 2, "'key:05:0'"},
        {{"simulate", "move:up:4"}, 2, "'move:up:4'"},
        {{"simulate", "click:none"}, 2, "'click:none'"},
        {{"simulate", "pause"}, 2, "'pause'"},
        {{"simulate", "markers:maybe"}, 2, "'markers:maybe'"},
        {{"simulate", "jump:1"}, 2, "'jump:1'"},
        {{"simulate", "--script", bad.path()}, 2, "line 3: 'move:sideways'"},
        {{"simulate", "--script", bad.path(), "key:05"}, 2, "not both"},
        {{"simulate"}, 2, "nothing to play"},
        {{"simulate", "--delay"}, 2, "needs a value"},
        {{"simulate", "--delay", "soon", "key:05"}, 2, "milliseconds"},
        {{"simulate", "--frob", "key:05"}, 2, "unknown option"},
        {{"simulate", "--script", "/nonexistent/actions"}, 1, "/nonexistent/actions"},
        {{"simulate", "--port", "/nonexistent/tty", "key:05"}, 1, "/nonexistent/tty"},
        {{"simulate", "--port", "LPT1", "key:05"}, 1, "'LPT1'"},
    };
    for (const Case &c : cases) {
        const RctlRun run = RunRctl(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.args.back();
        EXPECT_EQ(irrtest::CountLines(run.err, ""), 1) << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    }
    EXPECT_EQ(RunRctl({"simulate", "--help"}).exitCode, 0);
}
