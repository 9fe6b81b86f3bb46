// rctl status run as a person runs it, against clients that are real processes (rctl
// scancodes), one of them killed without closing.
#include "tools/rctl_driver_env.h"
#include "tools/rctl_run.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

using irrtest::LineContaining;
using irrtest::RunRctl;
using irrtest::StartRctl;

namespace {

// A fresh directory below $IRR_TEST_TMP (else /tmp) for the test's runtime directories.
std::string MakeTempDirectory()
{
    const char *root = std::getenv("IRR_TEST_TMP");
    std::string pattern = std::string(root && *root ? root : "/tmp") + "/status-XXXXXX";
    std::filesystem::create_directories(pattern.substr(0, pattern.rfind('/')));
    return mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
}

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

// A status only looks: it creates no runtime directory and no file in one, and it refuses a
// directory that others could reach (or that belongs to another user) without changing it.
TEST_F(StatusTest, CreatesNothingAndRefusesAnUnsafeRuntimeDirectory)
{
    struct Case {
        const char *name;
        mode_t mode;  // 0: the directory is not there
        uid_t owner;  // 0: ours (the test's user)
        int exitCode;
        const char *says; // on standard output (exit 0) or standard error (exit 1)
    };
    const Case cases[] = {
        {"missing", 0, 0, 0, "(not made yet: nothing has used the driver)"},
        {"empty", 0700, 0, 0, "(no process uses the driver)"},
        {"shared", 01777, 0, 1, "has mode 1777"},
        {"group", 0770, 0, 1, "chmod 700"},
        {"theirs", 0700, 65534, 1, "belongs to user 65534, not to you"},
    };
    const std::string base = MakeTempDirectory();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.owner != 0 && geteuid() != 0) {
            std::printf("skipped '%s': needs root to give a directory to another user\n", c.name);
            continue;
        }
        const std::string dir = base + "/" + c.name;
        if (c.mode != 0) {
            ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
            ASSERT_EQ(chmod(dir.c_str(), c.mode), 0);
            if (c.owner != 0) {
                ASSERT_EQ(chown(dir.c_str(), c.owner, c.owner), 0);
            }
        }
        setenv("IRR_RUNTIME_DIR", dir.c_str(), 1);
        const irrtest::RctlRun run = RunRctl({"status"});
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        const std::string &said = c.exitCode == 0 ? run.out : run.err;
        EXPECT_EQ(irrtest::CountLines(said, c.says), 1) << said;
        if (c.exitCode == 0) {
            EXPECT_EQ(irrtest::CountLines(run.out, "open count         0"), 1) << run.out;
        } else {
            EXPECT_EQ(irrtest::CountLines(run.err, dir), 1) << run.err;
        }

        struct stat st {};
        if (c.mode == 0) {
            EXPECT_NE(lstat(dir.c_str(), &st), 0) << "the directory was made";
        } else {
            ASSERT_EQ(lstat(dir.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, c.mode) << "its mode was changed";
            EXPECT_TRUE(std::filesystem::is_empty(dir)) << "something was made in it";
        }
    }
    std::filesystem::remove_all(base);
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
