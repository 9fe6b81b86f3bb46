// SPDX-License-Identifier: MIT
// rctl status run as a person runs it, against clients that are real processes (rctl
// scancodes), one of them killed without closing.
#include "tests/support/rctl_driver_env.h"
#include "tests/support/rctl_run.h"
#include "tests/support/temp_dir.h"

#include "pembrix/pembrix.h"
#include "platform/core/process_state.h"
#include "platform/messaging/message_ring.h"
#include "platform/messaging/window_messages.h"
#include "platform/serial/pty.h"
#include "tools/simulator/simulated_receiver.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <signal.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using irrtest::LineContaining;
using irrtest::RunRctl;
using irrtest::StartRctl;
using namespace std::chrono_literals;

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

TEST_F(StatusTest, AClientThatDoesNotDispatchShowsTheKeysItLost)
{
    auto owner = StartRctl({"scancodes"});
    ASSERT_TRUE(owner && LineContaining(*owner, "the receiver runs here"));
    // A client window of this process whose thread never dispatches: its queue fills up.
    std::promise<uint32_t> made;
    std::promise<void> release;
    std::thread stalled([&] {
        made.set_value(platform::CreateMessageWindow(
            "stalled", "client", [](uint32_t w, uint32_t m, uint32_t wp, int32_t lp, void *) {
                return platform::DefaultWindowProcedure(w, m, wp, lp);
            }));
        release.get_future().wait();
    });
    const uint32_t window = made.get_future().get();
    ASSERT_EQ(WmdOpenDriver(window), WMD_OK);

    // Its queue filled up, then three key words broadcast: those three are lost to it alone.
    const int queued = platform::MessageRing::kCapacity - platform::MessageRing::kReplyReserve;
    for (int i = 0; i < queued; ++i)
        ASSERT_TRUE(platform::PostWindowMessage(window, platform::WM_USER, 0, i));
    for (int i = 0; i < 3; ++i)
        WmdSendScanCode(0, 0x8005);

    const irrtest::RctlRun run = RunRctl({"status"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(irrtest::CountLines(run.out, "window " + std::to_string(window)), 1) << run.out;
    EXPECT_EQ(
        irrtest::CountLines(run.out, "process " + std::to_string(getpid()) + ", alive; dropped 3"),
        1)
        << run.out;
    EXPECT_EQ(irrtest::CountLines(run.out,
                                  "process " + std::to_string(owner->Pid()) + ", alive; dropped 0"),
              1)
        << run.out;

    EXPECT_EQ(WmdCloseDriver(window), WMD_OK);
    release.set_value();
    stalled.join();
    owner->Kill(SIGINT);
    ASSERT_TRUE(LineContaining(*owner, "closed the driver"));
    owner->Wait();
}

// Runs `rctl status` until `done` holds for what it printed (a few seconds at most); returns the
// last output.
std::string StatusWhen(const std::function<bool(const std::string &)> &done)
{
    std::string out;
    for (int i = 0; i < 100; ++i) {
        out = RunRctl({"status"}).out;
        if (done(out))
            break;
        std::this_thread::sleep_for(50ms);
    }
    return out;
}

bool StatusShows(const std::string &part)
{
    return irrtest::CountLines(StatusWhen([&](const std::string &out) {
                                   return irrtest::CountLines(out, part) == 1;
                               }),
                               part) == 1;
}

TEST_F(StatusTest, WhenTheOwnerIsKilledASurvivorRunsTheReceiver)
{
    auto owner = StartRctl({"scancodes"});
    ASSERT_TRUE(owner && LineContaining(*owner, "the receiver runs here"));
    auto second = StartRctl({"scancodes"});
    auto third = StartRctl({"scancodes"});
    ASSERT_TRUE(second && LineContaining(*second, "runs in process"));
    ASSERT_TRUE(third && LineContaining(*third, "runs in process"));
    owner->Kill(SIGKILL);
    owner->Wait();

    // No open or close is needed: a survivor takes over and repairs the table (as soon as the
    // killed process's windows have gone with it).
    const std::string port = " (alive) on COM1 (" + env_.line().peerPath() + ")";
    const std::string owners[] = {"receiver           process " + std::to_string(second->Pid()),
                                  "receiver           process " + std::to_string(third->Pid())};
    const auto survivorRuns = [&](const std::string &out) {
        return irrtest::CountLines(out, owners[0] + port) +
                   irrtest::CountLines(out, owners[1] + port) ==
               1;
    };
    const std::string out = StatusWhen([&](const std::string &text) {
        return survivorRuns(text) && irrtest::CountLines(text, "open count         2") == 1;
    });
    EXPECT_TRUE(survivorRuns(out)) << out;
    EXPECT_EQ(irrtest::CountLines(out, "open count         2"), 1) << out;
    simulator::SimulatedReceiver sim(env_.line());
    ASSERT_TRUE(sim.PressKey(0x05, 100ms));
    for (irrtest::ChildProcess *client : {second.get(), third.get()})
        EXPECT_TRUE(LineContaining(*client, "key 0x05 pressed"));
    for (irrtest::ChildProcess *client : {second.get(), third.get()}) {
        client->Kill(SIGINT);
        EXPECT_TRUE(LineContaining(*client, "closed the driver"));
        client->Wait();
    }
}

// Waits (a few seconds at most) until process `pid` is stopped, or running again.
bool StoppedIs(pid_t pid, bool stopped)
{
    for (int i = 0; i < 500; ++i) {
        if ((platform::ReadRunState(pid) == platform::RunState::Stopped) == stopped)
            return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

// A process stopped while it holds a driver's shared lock (as one stopped in the middle of an
// open or a close would): every command that needs that driver's shared data names it and
// gives up after a second instead of waiting for as long as it stays stopped, and a monitor
// still exits. Once it is continued and lets go, everything works again.
TEST_F(StatusTest, AStoppedHolderOfASharedLockIsNamedAndHoldsNobodyUp)
{
    struct Case {
        const char *driver; // lock_holder's argument
        const char *busy;   // what the commands say
        std::vector<std::vector<std::string>> commands;
    };
    const Case cases[] = {
        {"receiver",
         "the receiver driver is busy: process ",
         {{"status"}, {"scancodes"}, {"monitor"}}},
        {"remote",
         "the remote control driver is busy: process ",
         {{"status"}, {"mode"}, {"mode", "2"}, {"monitor"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.driver);
        auto owner = StartRctl({"scancodes"});
        ASSERT_TRUE(owner && LineContaining(*owner, "the receiver runs here"));
        auto monitor = StartRctl({"monitor"});
        ASSERT_TRUE(monitor && LineContaining(*monitor, "attached as process"));
        auto holder = irrtest::ChildProcess::Start({LOCK_HOLDER, c.driver});
        ASSERT_TRUE(holder && holder->WaitForLine("holding"));
        holder->Kill(SIGSTOP);
        ASSERT_TRUE(StoppedIs(holder->Pid(), true));

        const std::string named =
            c.busy + std::to_string(holder->Pid()) + " holds its lock and is stopped";
        for (const std::vector<std::string> &args : c.commands) {
            const irrtest::RctlRun run = RunRctl(args);
            EXPECT_EQ(run.exitCode, 1) << args.front() << ": " << run.out << run.err;
            EXPECT_EQ(irrtest::CountLines(run.err, named), 1) << args.front() << ": " << run.err;
        }
        monitor->Kill(SIGINT);
        EXPECT_TRUE(LineContaining(*monitor, "monitor ended after"));
        const int ended = monitor->Wait();
        EXPECT_TRUE(WIFEXITED(ended) && WEXITSTATUS(ended) == 0) << ended;

        holder->Kill(SIGCONT);
        holder->CloseInput(); // lets go and exits
        holder->Wait();
        const irrtest::RctlRun after = RunRctl({"status"});
        EXPECT_EQ(after.exitCode, 0) << after.err;
        EXPECT_EQ(irrtest::CountLines(after.out, "receiver           process " +
                                                     std::to_string(owner->Pid()) + " (alive)"),
                  1)
            << after.out;
        owner->Kill(SIGINT);
        EXPECT_TRUE(LineContaining(*owner, "closed the driver"));
        owner->Wait();
    }
}

// The process running the receiver stopped with SIGSTOP (which no process can catch) hears
// nothing until it is continued: status says so rather than calling it alive.
TEST_F(StatusTest, AStoppedOwnerIsShownAsStopped)
{
    auto owner = StartRctl({"scancodes"});
    ASSERT_TRUE(owner && LineContaining(*owner, "the receiver runs here"));
    owner->Kill(SIGSTOP);
    ASSERT_TRUE(StoppedIs(owner->Pid(), true));
    const std::string pid = std::to_string(owner->Pid());
    irrtest::RctlRun run = RunRctl({"status"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(irrtest::CountLines(run.out, "receiver           process " + pid +
                                               " (stopped: no key is heard until it is continued)"),
              1)
        << run.out;
    EXPECT_EQ(irrtest::CountLines(run.out, "process " + pid + ", stopped; dropped 0"), 1)
        << run.out;

    owner->Kill(SIGCONT);
    ASSERT_TRUE(StoppedIs(owner->Pid(), false));
    run = RunRctl({"status"});
    EXPECT_EQ(irrtest::CountLines(run.out, "receiver           process " + pid + " (alive)"), 1)
        << run.out;
    owner->Kill(SIGINT);
    EXPECT_TRUE(LineContaining(*owner, "closed the driver"));
    owner->Wait();
}

TEST_F(StatusTest, AnAdapterUnpluggedAndPluggedBackIsWaitedForAndResumed)
{
    // COM1 names a stable link, as /dev/serial/by-id names an adapter; unplugging closes the
    // pseudo-terminal behind it, plugging in again moves the link to a new one.
    irrtest::TempFile placeholder("");
    const std::string link = placeholder.path() + "-receiver";
    auto adapter = std::make_unique<platform::PtyMaster>();
    ASSERT_EQ(symlink(adapter->peerPath().c_str(), link.c_str()), 0);
    ASSERT_EQ(RunRctl({"settings", "set", "COM1", link}).exitCode, 0);

    auto watch = StartRctl({"scancodes"});
    ASSERT_TRUE(watch && LineContaining(*watch, "the receiver runs here on COM1 (" + link));
    {
        simulator::SimulatedReceiver sim(*adapter);
        ASSERT_TRUE(sim.PressKey(0x05, 300ms));
    }
    ASSERT_TRUE(LineContaining(*watch, "key 0x05 pressed"));
    adapter.reset(); // unplugged while the key is held: nobody is left with it pressed
    EXPECT_TRUE(LineContaining(*watch, "key 0x05 released"));
    EXPECT_TRUE(StatusShows("waiting for " + link + " (COM1)"));

    adapter = std::make_unique<platform::PtyMaster>();
    const std::string moved = link + ".new";
    ASSERT_EQ(symlink(adapter->peerPath().c_str(), moved.c_str()), 0);
    ASSERT_EQ(rename(moved.c_str(), link.c_str()), 0);
    EXPECT_TRUE(StatusShows("(alive) on COM1 (" + link + ")"));
    {
        simulator::SimulatedReceiver sim(*adapter);
        ASSERT_TRUE(sim.PressKey(0x06, 100ms));
    }
    EXPECT_TRUE(LineContaining(*watch, "key 0x06 pressed"));

    watch->Kill(SIGINT);
    EXPECT_TRUE(LineContaining(*watch, "closed the driver"));
    watch->Wait();
    unlink(link.c_str());
}

// A status only looks: it creates no runtime directory and no file in one, and it refuses a
// directory that others could reach (or that belongs to another user) without changing it.
TEST_F(StatusTest, CreatesNothingAndRefusesAnUnsafeRuntimeDirectory)
{
    struct Case {
        const char *name;
        mode_t mode; // 0: the directory is not there
        uid_t owner; // 0: ours (the test's user)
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
    const std::string base = irrtest::MakeTempDir("status-");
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

// A command that loads the drivers names an unsafe runtime directory once, beneath its own
// message: the library logs it and never writes to standard error itself.
TEST_F(StatusTest, ACommandThatAttachesNamesAnUnsafeRuntimeDirectoryOnce)
{
    const std::string base = irrtest::MakeTempDir("status-");
    const std::string dir = base + "/open";
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    ASSERT_EQ(chmod(dir.c_str(), 0777), 0);
    setenv("IRR_RUNTIME_DIR", dir.c_str(), 1);
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"mode", "2"}, {"monitor", "--seconds", "1"}}) {
        SCOPED_TRACE(args[0]);
        const irrtest::RctlRun run = RunRctl(args);
        EXPECT_EQ(run.exitCode, 1) << run.err;
        EXPECT_EQ(irrtest::CountLines(run.err, "chmod 700 " + dir), 1) << run.err;
        EXPECT_EQ(irrtest::CountLines(run.err, "irremote: "), 0) << run.err;
        EXPECT_EQ(irrtest::CountLines(run.err, "close a process"), 0) << run.err;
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
