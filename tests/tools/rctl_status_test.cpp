// rctl status run as a person runs it, against clients that are real processes (rctl
// scancodes), one of them killed without closing.
#include "tools/rctl_driver_env.h"
#include "tools/rctl_run.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

using irrtest::LineContaining;
using irrtest::RunRctl;
using irrtest::StartRctl;

namespace {

class StatusTest : public ::testing::Test {
protected:
    irrtest::DriverEnvironment env_;
};

TEST_F(StatusTest, NothingOpen)
{
    const irrtest::RctlRun run = RunRctl({"status"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(irrtest::CountLines(run.out, "open count         0"), 1) << run.out;
    EXPECT_EQ(irrtest::CountLines(run.out, "client windows     0 of 30 slots"), 1) << run.out;
    EXPECT_EQ(irrtest::CountLines(run.out, "standby window     none"), 1) << run.out;
    EXPECT_EQ(irrtest::CountLines(run.out, "receiver           not running"), 1) << run.out;
}

TEST_F(StatusTest, ClientsWithTheirProcessesOneOfThemKilled)
{
    auto owner = StartRctl({"scancodes"});
    ASSERT_TRUE(owner && LineContaining(*owner, "the receiver runs here"));
    auto killed = StartRctl({"scancodes"});
    ASSERT_TRUE(killed && LineContaining(*killed, "runs in process"));
    const pid_t killedPid = killed->Pid();
    killed->Kill(SIGKILL);
    killed->Wait();

    const irrtest::RctlRun run = RunRctl({"status"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const std::string &out = run.out;
    EXPECT_EQ(irrtest::CountLines(out, "open count         2"), 1) << out;
    EXPECT_EQ(irrtest::CountLines(out, "client windows     2 of 30 slots"), 1) << out;
    EXPECT_EQ(irrtest::CountLines(out, "process " + std::to_string(owner->Pid()) + ", alive"), 1)
        << out;
    EXPECT_EQ(irrtest::CountLines(out, "process " + std::to_string(killedPid) +
                                           ", dead (the process is gone); the driver's next open"),
              1)
        << out;
    EXPECT_EQ(irrtest::CountLines(out, "receiver           process " +
                                           std::to_string(owner->Pid()) + " (alive) on COM1 (" +
                                           env_.line().peerPath() + ")"),
              1)
        << out;
    EXPECT_EQ(irrtest::CountLines(out, "pointer backend    recorder: "), 1) << out;

    owner->Kill(SIGINT);
    ASSERT_TRUE(LineContaining(*owner, "closed the driver"));
    owner->Wait();
}

TEST_F(StatusTest, UsageErrors)
{
    const irrtest::RctlRun extra = RunRctl({"status", "--all"});
    EXPECT_EQ(extra.exitCode, 2);
    EXPECT_EQ(irrtest::CountLines(extra.err, "rctl status: unknown argument '--all'"), 1);
    const irrtest::RctlRun help = RunRctl({"status", "--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("usage: rctl status"), std::string::npos);
}

} // namespace
