// SPDX-License-Identifier: MIT
// The driver's receiver, which takes its port from the search and its settings from the store
// at every start: a pseudo-terminal (or a scripted port, for DSR) stands in for the receiver's
// serial port, through COM names in a settings store of the test's own.
#include "tests/receiver/serial/serial_fixture.h"

#include "platform/core/thread.h"
#include "platform/serial/pty.h"
#include "platform/serial/tty_port.h"
#include "receiver/receiver.h"
#include "receiver/settings/priority_setting.h"
#include "receiver/settings/settings_value.h"
#include "receiver/tick/tick.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <functional>
#include <sched.h>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

using namespace pembrix;
using namespace std::chrono_literals;
using serialtest::MapPort;
using serialtest::SetGlobal;

namespace {

// What the ticks saw of the record: the pointer factors, and whether a code was ready.
class FactorLog : public TickObserver {
public:
    // Tests poll these fields while the receiver ticks, so they are atomic. Acting on KeyTick
    // alone makes each tick count once, however many steps it reports.
    void OnTickStep(TickStep step, const ReceiverState &rs) override
    {
        if (step != TickStep::KeyTick)
            return;
        levelNone_.store(rs.levelFactors[0]);
        levelHigh_.store(rs.levelFactors[3]);
        speedX_.store(rs.speedFactorX);
        speedY_.store(rs.speedFactorY);
        // Counted after the four factors are stored, so a test that sees ticks_ above zero also
        // finds the factors of a tick. Moving it up would let a test read zeros.
        ticks_.fetch_add(1);
        if (LoadAcceptedCode(rs).codeReady)
            readyTicks_.fetch_add(1);
    }

    std::atomic<uint32_t> levelNone_{0}, levelHigh_{0}, speedX_{0}, speedY_{0};
    std::atomic<int> ticks_{0}, readyTicks_{0};
};

// Polls about every millisecond for up to ten seconds. The condition is tested before the
// deadline, so one that already holds succeeds at once; false means it was still unmet after the
// limit.
bool WaitUntil(const std::function<bool()> &condition)
{
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// The scheduling of every thread of this process: (policy, real-time priority) per thread, from
// /proc.
std::vector<std::pair<int, int>> ThreadScheduling()
{
    std::vector<std::pair<int, int>> threads;
    DIR *tasks = opendir("/proc/self/task");
    if (tasks == nullptr)
        return threads;
    while (dirent *task = readdir(tasks)) {
        // Skips "." and ".."; the other entries are named by thread id.
        if (task->d_name[0] == '.')
            continue;
        std::ifstream stat(std::string("/proc/self/task/") + task->d_name + "/stat");
        std::string line;
        std::getline(stat, line);
        // After the name in parentheses: field 3 (state) onwards; rt_priority is field 40,
        // policy field 41.
        std::istringstream fields(line.substr(line.rfind(')') + 2));
        // The search is for the last ')' because a thread name may itself hold blanks and
        // parentheses; adding 2 steps over it and the blank. From "12 (a) b) S 1" the stream
        // starts at "S", which is field 3.
        std::string field;
        // A value the loop does not reach stays -1, which matches neither SCHED_OTHER nor
        // SCHED_FIFO.
        int rtPriority = -1, policy = -1;
        for (int number = 3; number <= 41 && fields >> field; ++number) {
            if (number == 40)
                rtPriority = std::stoi(field);
            if (number == 41)
                policy = std::stoi(field);
        }
        threads.push_back({policy, rtPriority});
    }
    closedir(tasks);
    return threads;
}

// Counts over the whole process, the test's own thread included, and both the policy and the
// priority must match.
int ThreadsAt(int policy, int priority)
{
    int count = 0;
    for (const auto &[p, rt] : ThreadScheduling())
        count += p == policy && rt == priority ? 1 : 0;
    return count;
}

// True when this process may make a thread SCHED_FIFO.
bool MayUseRealtime()
{
    std::thread probe([] {});
    const bool may = platform::SetRealtimePriority(probe, 1);
    // Joined only after the attempt: a joined std::thread no longer refers to a thread, and
    // destroying one that was never joined ends the process.
    probe.join();
    return may;
}

void SetPlatform(const std::string &name, const std::string &text)
{
    serialtest::StoreText(std::string(DriverKey) + "\\Platform", name, text);
}

void SetRemoteControl(const std::string &name, const std::string &text)
{
    serialtest::StoreText(std::string(DriverKey) + "\\RemoteControl", name, text);
}

// On Linux the master side of a pseudo-terminal reports the settings of its peer, so this shows
// what the receiver did to its port without opening it a second time. If the call fails, the test
// is marked as failed and a zeroed structure comes back.
termios KernelTerminal(const platform::PtyMaster &master)
{
    termios tio{};
    EXPECT_EQ(tcgetattr(master.fd(), &tio), 0);
    return tio;
}

// Maps COM1 to the pseudo-terminal, which the search tries when no PortSearchOrder is stored.
// receiver_ is declared last and so destroyed first, while the log it points to, the terminal and
// the settings store still exist.
class StoreReceiverTest : public ::testing::Test {
protected:
    StoreReceiverTest()
    {
        MapPort("COM1", pty_.peerPath());
        receiver_.SetTickObserver(&log_);
    }

    irrtest::TempConfigDir config_;
    platform::PtyMaster pty_;
    FactorLog log_;
    Receiver receiver_; // no opener: the driver's own search and settings
};

TEST_F(StoreReceiverTest, EachStartReadsTheStoreAndTheStopPutsThePortBack)
{
    ASSERT_TRUE(pty_.IsOpen());
    const termios before = KernelTerminal(pty_);
    SetGlobal("EventTiming", "20");
    SetGlobal("TimeOut", "40");
    SetRemoteControl("AccelerationNone", "9");
    SetRemoteControl("AccelerationHigh", "33");
    SetRemoteControl("MouseSpeedX", "40");
    SetRemoteControl("MouseSpeedY", "60");

    ASSERT_TRUE(receiver_.StartReceiver());
    EXPECT_EQ(receiver_.OpenStatus(), OPEN_OK);
    EXPECT_EQ(receiver_.settings().EventTiming, 20);
    const termios running = KernelTerminal(pty_);
    EXPECT_EQ(cfgetospeed(&running), B1200);
    ASSERT_TRUE(WaitUntil([&] { return log_.ticks_.load() > 0; }));
    EXPECT_EQ(log_.levelNone_.load(), 9u);
    EXPECT_EQ(log_.levelHigh_.load(), 33u);
    EXPECT_EQ(log_.speedX_.load(), 40u);
    EXPECT_EQ(log_.speedY_.load(), 60u);
    // Bytes on the line reach the decoder.
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(pty_.WriteByte(0x05));
    // Five equal bytes are what a decoder fresh from a start needs to accept a code. With a
    // time-out of 40 ms and a tick every 20 ms, ticks get a chance to see the code before a read
    // without a byte clears it.
    ASSERT_TRUE(WaitUntil([&] { return log_.readyTicks_.load() > 0; }));
    receiver_.StopReceiver();

    // Read straight after the stop, so the settings must be back by the time StopReceiver returns.
    const termios after = KernelTerminal(pty_);
    EXPECT_EQ(after.c_cflag, before.c_cflag);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);

    // Changes made while it ran, or since, count from the next start.
    SetGlobal("EventTiming", "25");
    SetRemoteControl("AccelerationNone", "11");
    // Cleared while no tick runs, so the wait below can only be met by the second run. Otherwise
    // levelNone_ could still hold the 9 of the first.
    log_.ticks_ = 0;
    ASSERT_TRUE(receiver_.StartReceiver());
    EXPECT_EQ(receiver_.settings().EventTiming, 25);
    ASSERT_TRUE(WaitUntil([&] { return log_.ticks_.load() > 0; }));
    EXPECT_EQ(log_.levelNone_.load(), 11u);
    receiver_.StopReceiver();
}

TEST_F(StoreReceiverTest, AFailedStartLeavesNothingOpen)
{
    {
        // Holds the port for this block only. Once it is released, the second start can open the
        // port and fails for a different reason, the unanswered presence test.
        auto holder = platform::TtyPort::OpenExclusive(pty_.peerPath());
        ASSERT_NE(holder, nullptr);
        EXPECT_FALSE(receiver_.StartReceiver());
        EXPECT_EQ(receiver_.OpenStatus(), OPEN_PORTFAILED);
        EXPECT_FALSE(receiver_.IsRunning());
    }
    const termios before = KernelTerminal(pty_);
    SetGlobal("DeviceAutoDetect", "On"); // a pty never answers on DSR
    EXPECT_FALSE(receiver_.StartReceiver());
    EXPECT_EQ(receiver_.OpenStatus(), OPEN_NORECEIVER);
    EXPECT_FALSE(receiver_.IsRunning());
    EXPECT_EQ(KernelTerminal(pty_).c_cflag, before.c_cflag);
    // An exclusive open succeeds only if the failed search closed its own handle; the port opened
    // here closes again at the end of the statement.
    EXPECT_NE(platform::TtyPort::OpenExclusive(pty_.peerPath()), nullptr);
    receiver_.StopReceiver(); // nothing to stop
}

TEST_F(StoreReceiverTest, InjectedDevicesServeTheSearch)
{
    serialtest::TestDevices devices;
    platform::ScriptedPort &port = devices.Scripted("receiver");
    port.AttachReceiver(true);
    SetGlobal("DeviceAutoDetect", "On");
    SetGlobal("PortSearchOrder", "COM3");
    MapPort("COM3", "scripted:receiver");
    receiver_.SetPortFactory(devices.Factory());

    ASSERT_TRUE(receiver_.StartReceiver());
    ASSERT_TRUE(WaitUntil([&] { return log_.ticks_.load() > 0; }));
    // Stopped before the checks, since the lines are lowered and the speed is put back only at
    // close.
    receiver_.StopReceiver();
    EXPECT_EQ(devices.opened(), (std::vector<std::string>{"scripted:receiver"}));
    EXPECT_FALSE(port.dtr()) << "lowered at close";
    EXPECT_FALSE(port.rts()) << "lowered at close";
    EXPECT_EQ(port.lineSettings().speed, 9600u);
    const std::vector<std::string> &log = port.controlLog();
    ASSERT_GE(log.size(), 5u);
    // The first two entries are the line and time-out setup; the next three are the presence test.
    // The size check above keeps these iterators within the log.
    EXPECT_EQ(std::vector<std::string>(log.begin() + 2, log.begin() + 5),
              (std::vector<std::string>{"DTR-", "DTR+", "DSR?"}));
}

TEST(RealtimePrioritySetting, ReadsANumberAndNeverGoesAboveTheKernelsThreads)
{
    // Empty text gives the default, numbers above 49 are cut to 49, and negative numbers or words
    // give 0, which means no real-time scheduling. Linux runs threaded interrupt handlers at 50 by
    // default, so 49 stays just below them.
    const struct {
        const char *text;
        int priority;
    } cases[] = {{"", platform::kDefaultRealtimePriority},
                 {"7", 7},
                 {" 12 ", 12},
                 {"49", 49},
                 {"50", 49},
                 {"99", 49},
                 {"0", 0},
                 {"-3", 0},
                 {"off", 0}};
    for (const auto &c : cases)
        EXPECT_EQ(RealtimePriorityFromText(c.text), c.priority) << "'" << c.text << "'";
}

TEST_F(StoreReceiverTest, TheReaderAndTheTickRunAtThePriorityThePlatformSettingChooses)
{
    ASSERT_TRUE(pty_.IsOpen());
    // Read, never created: without the value, the default.
    ASSERT_TRUE(receiver_.StartReceiver());
    const SettingPlace place{platform::RegRoot::LocalMachine, DriverKey, "Platform",
                             "RealtimePriority"};
    ValueBuffer buffer{};
    // Looked up after a start, so a start that wrote the default into the store would be caught
    // here.
    EXPECT_EQ(ReadValue(place, buffer), platform::RegStatus::NotFound);
    receiver_.StopReceiver();
    // The skip leaves the test at once, so it comes after the part that needs no privilege and
    // after the receiver is stopped.
    if (!MayUseRealtime())
        GTEST_SKIP() << "this process may not use SCHED_FIFO (no CAP_SYS_NICE, no RLIMIT_RTPRIO)";

    SetPlatform("RealtimePriority", "7");
    ASSERT_TRUE(receiver_.StartReceiver());
    ASSERT_TRUE(WaitUntil([&] { return log_.ticks_.load() > 0; }));
    EXPECT_EQ(ThreadsAt(SCHED_FIFO, 7), 2) << "the reader and the tick";
    receiver_.StopReceiver();

    // 0: the default scheduler, for every thread of the process.
    SetPlatform("RealtimePriority", "0");
    // Without this, ticks counted at priority 7 would satisfy the wait before the new run has
    // ticked.
    log_.ticks_ = 0;
    ASSERT_TRUE(receiver_.StartReceiver());
    ASSERT_TRUE(WaitUntil([&] { return log_.ticks_.load() > 0; }));
    for (const auto &[policy, priority] : ThreadScheduling())
        EXPECT_EQ(policy, SCHED_OTHER);
    receiver_.StopReceiver();
}

} // namespace
