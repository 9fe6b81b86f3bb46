// SPDX-License-Identifier: MIT
// rctl scancodes run as a person runs it, fed by a simulated receiver on the pty COM1 stands
// for: the first one starts the receiver and shows key code words and pointer events; a second
// one, a client of the same driver, shows the key code words.
#include "tests/support/rctl_driver_env.h"
#include "tests/support/rctl_run.h"
#include "tools/simulator/simulated_receiver.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>

using irrtest::LineContaining;
using irrtest::RunRctl;
using irrtest::StartRctl;
using namespace std::chrono_literals;

namespace {

class ScancodesTest : public ::testing::Test {
protected:
    // Ends a scancodes process with Ctrl-C and returns what it printed from now on.
    static std::vector<std::string> Interrupt(irrtest::ChildProcess &child)
    {
        child.Kill(SIGINT);
        std::vector<std::string> seen;
        EXPECT_TRUE(LineContaining(child, "closed the driver", &seen));
        const int status = child.Wait();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        return seen;
    }

    static int Count(const std::vector<std::string> &lines, const std::string &part)
    {
        return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const auto &l) {
            return l.find(part) != std::string::npos;
        }));
    }

    irrtest::DriverEnvironment env_;
};

TEST_F(ScancodesTest, KeysAndPointerEventsFromASimulatedReceiver)
{
    auto owner = StartRctl({"scancodes"});
    ASSERT_TRUE(owner);
    ASSERT_TRUE(LineContaining(*owner, "opened the receiver driver (open count 1)"));
    const auto where = owner->ReadLine();
    ASSERT_TRUE(where);
    EXPECT_EQ(where->rfind("the receiver runs here on COM1 (" + env_.line().peerPath() +
                               "); pointer backend recorder: ",
                           0),
              0u)
        << *where;

    auto client = StartRctl({"scancodes"});
    ASSERT_TRUE(client);
    ASSERT_TRUE(LineContaining(*client, "(open count 2)"));
    const auto elsewhere = client->ReadLine();
    ASSERT_TRUE(elsewhere);
    EXPECT_NE(elsewhere->find("runs in process " + std::to_string(owner->Pid()) + " on COM1"),
              std::string::npos)
        << *elsewhere;

    simulator::SimulatedReceiver sim(env_.line());
    ASSERT_TRUE(sim.PressKey(0x05, 300ms));
    sim.Pause(300ms);
    std::vector<std::string> seen;
    ASSERT_TRUE(LineContaining(*owner, "key 0x05 released (word 0005, device 0)", &seen));
    ASSERT_TRUE(sim.Move(0x44, 300ms));        // to the right at level 0
    ASSERT_TRUE(sim.PressButton(0x39, 150ms)); // left
    ASSERT_TRUE(sim.PressButton(0x38, 100ms)); // all up
    sim.Pause(300ms);
    ASSERT_TRUE(LineContaining(*owner, "pointer left up", &seen));

    EXPECT_EQ(Count(seen, "key 0x05 pressed  (word 8005, device 0)"), 1);
    EXPECT_EQ(Count(seen, "key 0x05 released"), 1);
    EXPECT_GE(Count(seen, "pointer move +"), 1);
    EXPECT_EQ(Count(seen, "pointer move -"), 0); // never to the left
    EXPECT_EQ(Count(seen, "left down"), 1);
    // Each line starts with the seconds since the open, and they never go back.
    double last = 0;
    for (const std::string &line : seen) {
        EXPECT_GE(std::stod(line), last) << line;
        last = std::stod(line);
    }

    // The other client got the same key code words, and no pointer events.
    const std::vector<std::string> other = Interrupt(*client);
    EXPECT_EQ(Count(other, "key 0x05 pressed"), 1);
    EXPECT_EQ(Count(other, "key 0x05 released"), 1);
    EXPECT_EQ(Count(other, "pointer"), 0);
    EXPECT_EQ(Count(Interrupt(*owner), "closed the driver after"), 1);
}

TEST_F(ScancodesTest, EndsByItselfAfterACount)
{
    auto watch = StartRctl({"scancodes", "--count", "2"});
    ASSERT_TRUE(watch && LineContaining(*watch, "the receiver runs here"));
    simulator::SimulatedReceiver sim(env_.line());
    ASSERT_TRUE(sim.PressKey(0x12, 200ms));
    sim.Pause(300ms);
    std::vector<std::string> seen;
    ASSERT_TRUE(LineContaining(*watch, "closed the driver after 2 lines", &seen));
    EXPECT_EQ(Count(seen, "key 0x12"), 2);
    const int status = watch->Wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST_F(ScancodesTest, FailuresNameTheirCauseInOneLine)
{
    // COM1 is the only port searched by default; it now names nothing that opens.
    const irrtest::RctlRun noPort = RunRctl({"settings", "set", "COM1", "/nonexistent/ttyX"});
    ASSERT_EQ(noPort.exitCode, 0) << noPort.err;
    const irrtest::RctlRun run = RunRctl({"scancodes", "--seconds", "5"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(irrtest::CountLines(run.err, "rctl scancodes: cannot open the driver (-5): no port"),
              1)
        << run.err;
    // The fix leads; the port it tried follows, with the system's reason.
    EXPECT_EQ(irrtest::CountLines(run.err, "rctl scancodes: /nonexistent/ttyX is not there: "
                                           "'rctl ports' finds the receiver"),
              1)
        << run.err;
    EXPECT_EQ(irrtest::CountLines(run.err, "  COM1 (/nonexistent/ttyX): No such file or directory"),
              1)
        << run.err;
    EXPECT_EQ(run.out, "");

    for (const auto &args : std::vector<std::vector<std::string>>{
             {"scancodes", "--count"}, {"scancodes", "--seconds", "-1"}, {"scancodes", "x"}}) {
        const irrtest::RctlRun usage = RunRctl(args);
        EXPECT_EQ(usage.exitCode, 2) << args.back();
        EXPECT_EQ(irrtest::CountLines(usage.err, "rctl scancodes: "), 1) << usage.err;
    }
    EXPECT_EQ(RunRctl({"scancodes", "--help"}).exitCode, 0);
}

} // namespace
