// SPDX-License-Identifier: MIT
// rctl capture run as a person runs it, on a pseudo-terminal: what is written on the other
// side shows up with its silences, the port is held for this process alone while it runs,
// and its earlier settings are back afterwards.
#include "tests/support/rctl_driver_env.h"
#include "tests/support/rctl_run.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <termios.h>

#include <thread>

using irrtest::LineContaining;
using irrtest::RunRctl;
using irrtest::StartRctl;
using namespace std::chrono_literals;

namespace {

termios Terminal(const platform::PtyMaster &line)
{
    termios tio{};
    EXPECT_EQ(tcgetattr(line.fd(), &tio), 0);
    return tio;
}

class CaptureTest : public ::testing::Test {
protected:
    irrtest::DriverEnvironment env_;
};

TEST_F(CaptureTest, ShowsBytesAndSilencesAndRestoresTheLine)
{
    platform::PtyMaster &line = env_.line();
    const termios before = Terminal(line);
    auto capture = StartRctl({"capture"}); // COM1, which stands for the pty
    ASSERT_TRUE(capture);
    const auto header = LineContaining(*capture, "capturing COM1 (" + line.peerPath() + ")");
    ASSERT_TRUE(header) << "no header";
    EXPECT_NE(header->find("read time-out 50 ms"), std::string::npos) << *header;

    // Configured as the driver configures the receiver's line...
    const termios running = Terminal(line);
    EXPECT_EQ(cfgetispeed(&running), static_cast<speed_t>(B1200));
    EXPECT_EQ(running.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_TRUE(running.c_cflag & PARODD);
    EXPECT_EQ(running.c_lflag & ICANON, 0u);
    // ...and held for this process alone.
    const irrtest::RctlRun second = RunRctl({"capture", "--port", line.peerPath(), "--count", "1"});
    EXPECT_EQ(second.exitCode, 1);
    EXPECT_NE(second.err.find("cannot open " + line.peerPath()), std::string::npos) << second.err;
    EXPECT_EQ(irrtest::CountLines(second.err, "rctl capture:"), 1);

    ASSERT_TRUE(line.Write("\xa0\x05", 2)); // at once: no silence between them
    std::vector<std::string> seen;
    ASSERT_TRUE(LineContaining(*capture, "  05", &seen));
    std::this_thread::sleep_for(300ms); // several read time-outs: one silence
    ASSERT_TRUE(line.WriteByte(0xff));
    ASSERT_TRUE(LineContaining(*capture, "  ff", &seen));

    capture->Kill(SIGINT);
    const auto summary = LineContaining(*capture, "restored", &seen);
    ASSERT_TRUE(summary);
    // A slow test may let one more silence pass before the stop.
    EXPECT_NE(summary->find("3 bytes, 0 line errors, "), std::string::npos) << *summary;
    const int status = capture->Wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    // In order: the bytes, the silence before the last one, each stamped.
    ASSERT_GE(seen.size(), 5u);
    EXPECT_NE(seen[0].find("  a0"), std::string::npos) << seen[0];
    EXPECT_NE(seen[2].find("silence  no byte for 50 ms"), std::string::npos) << seen[2];
    EXPECT_NE(seen[3].find("  ff"), std::string::npos) << seen[3];
    EXPECT_LT(std::stod(seen[1]), std::stod(seen[2])); // "  0.012  05": seconds first

    const termios after = Terminal(line);
    EXPECT_EQ(after.c_cflag, before.c_cflag);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(cfgetispeed(&after), cfgetispeed(&before));
}

TEST_F(CaptureTest, EndsByItselfAfterACountOrSeconds)
{
    const irrtest::RctlRun timed = RunRctl({"capture", "--seconds", "0.3"});
    EXPECT_EQ(timed.exitCode, 0) << timed.err;
    EXPECT_EQ(irrtest::CountLines(timed.out, "restored " + env_.line().peerPath() +
                                                 ": 0 bytes, 0 line errors, 0 silences"),
              1)
        << timed.out;

    auto counted = StartRctl({"capture", "--count", "2"});
    ASSERT_TRUE(counted && LineContaining(*counted, "capturing COM1"));
    ASSERT_TRUE(env_.line().Write("\x01\x02\x03", 3));
    std::vector<std::string> seen;
    ASSERT_TRUE(LineContaining(*counted, "restored", &seen));
    const int status = counted->Wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_NE(seen[0].find("  01"), std::string::npos) << seen[0];
    EXPECT_NE(seen[1].find("  02"), std::string::npos) << seen[1];
    EXPECT_NE(seen[2].find("2 bytes"), std::string::npos) << seen[2];
}

TEST_F(CaptureTest, FailuresNameTheirCauseInOneLine)
{
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string says;
    };
    const Case cases[] = {
        {{"capture", "--port", "/nonexistent/ttyX"}, 1, "cannot open /nonexistent/ttyX"},
        {{"capture", "--port", "COM12"}, 1, "'COM12' names no port"},
        {{"capture", "--port", "LPT1"}, 1, "'LPT1' names no port"},
        {{"capture", "--port"}, 2, "--port needs"},
        {{"capture", "--count", "0"}, 2, "--count takes a whole number"},
        {{"capture", "--seconds", "soon"}, 2, "--seconds takes a number"},
        {{"capture", "--verbose"}, 2, "unknown argument '--verbose'"},
    };
    for (const Case &c : cases) {
        const irrtest::RctlRun run = RunRctl(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.args.back();
        EXPECT_EQ(irrtest::CountLines(run.err, "rctl capture: "), 1) << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "") << c.args.back();
    }
    const irrtest::RctlRun help = RunRctl({"capture", "--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("usage: rctl capture"), std::string::npos);
}

} // namespace
