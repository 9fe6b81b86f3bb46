// SPDX-License-Identifier: MIT
// libravonel between real processes: applications (tests/remote/ravonel_app.cpp) load it, a
// simulated receiver on a pseudo-terminal plays keys, and what each application's window
// receives, what the shared slots hold and how the processes end are checked.
#include "platform/messaging/window_messages.h"
#include "platform/registry/registry.h"
#include "platform/shared/shared_section.h"
#include "ravonel/ravonel.h"
#include "receiver/driver/shared_data.h"
#include "receiver/settings/settings.h"
#include "remote/library/rctl_shared.h"
#include "tests/support/child_process.h"
#include "tests/support/rctl_driver_env.h"
#include "tests/support/temp_dir.h"
#include "tools/simulator/simulated_receiver.h"

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <vector>

namespace {

using namespace std::chrono_literals;
using irrtest::ChildProcess;

// Key codes of the default keymap (keymaps/ravonel.toml) and their command words.
constexpr uint8_t kDigit5 = 0x05;    // command 105
constexpr uint8_t kVolumeUp = 0x0C;  // command 300, repeats after 400 ms every 100 ms
constexpr uint8_t kChannelUp = 0x0E; // tv 310, music 407
constexpr uint8_t kTvMode = 0x24;    // selects mode 1
constexpr uint8_t kMusicMode = 0x25; // selects mode 2

// One application process: its answers to commands, and the notices its window printed. One
// still running at the end of a test is asked to exit, and must: a detach that hangs or fails,
// or a sanitizer's finding, shows there.
class App {
public:
    explicit App(std::unique_ptr<ChildProcess> child) : child_(std::move(child)) {}
    ~App()
    {
        if (child_ && !ended_) {
            EXPECT_EQ(Exit(), 0) << "the application did not exit cleanly";
        }
    }
    App(const App &) = delete;
    App &operator=(const App &) = delete;

    /// Closes its input (the sign to exit on its main thread) and waits: the wait status.
    int Exit()
    {
        child_->CloseInput();
        return Wait();
    }
    /// Waits for it to end by itself: the wait status.
    int Wait()
    {
        ended_ = true;
        return child_->Wait();
    }
    /// Kills it with SIGKILL, as a crash would end it.
    void Kill()
    {
        child_->Kill(SIGKILL);
        Wait();
    }

    bool Started()
    {
        if (!child_)
            return false;
        const std::string open = child_->ReadLine(20s).value_or("-");
        if (std::sscanf(open.c_str(), "open %d", &open_) != 1)
            return false;
        return child_->WaitForLine("ready", 20s);
    }
    int32_t open() const { return open_; }

    // The answer to `command`; notices that come first are kept for Notice().
    std::string Ask(const std::string &command)
    {
        child_->WriteLine(command);
        return Answer();
    }

    // The next line that is not a notice: the answer to a command written before.
    std::string Answer()
    {
        for (;;) {
            std::optional<std::string> line = child_->ReadLine(20s);
            if (!line)
                return "(no answer)";
            if (!IsNotice(*line))
                return *line;
            notices_.push_back(*line);
        }
    }

    // The next notice, or "(none)" when none comes in time.
    std::string Notice(std::chrono::milliseconds timeout = 10s)
    {
        while (notices_.empty()) {
            std::optional<std::string> line = child_->ReadLine(timeout);
            if (!line)
                return "(none)";
            if (IsNotice(*line))
                notices_.push_back(*line);
        }
        std::string notice = notices_.front();
        notices_.pop_front();
        return notice;
    }

    ChildProcess &process() { return *child_; }

private:
    static bool IsNotice(const std::string &line)
    {
        for (const char *kind : {"command ", "mode ", "device ", "speed "})
            if (line.rfind(kind, 0) == 0)
                return true;
        return false;
    }

    std::unique_ptr<ChildProcess> child_;
    std::deque<std::string> notices_;
    int32_t open_ = 1;
    bool ended_ = false;
};

// The shared slots as one moment shows them.
struct Slots {
    std::array<uint32_t, RCTL_MAX_PROCESSES> windows{};
    std::array<uint32_t, RCTL_MAX_PROCESSES> devices{};
    std::array<int32_t, RCTL_MAX_PROCESSES> processes{};
    bool operator==(const Slots &) const = default;
};

// The remote control driver's shared record in this test's runtime directory.
platform::SharedData<ravonel::RctlShared> RemoteShared()
{
    auto shared = platform::SharedData<ravonel::RctlShared>::Attach(ravonel::kRctlSectionName);
    EXPECT_TRUE(shared);
    return shared;
}

Slots ReadSlots()
{
    Slots slots;
    auto shared = RemoteShared();
    if (!shared)
        return slots;
    platform::RobustLock lock(shared->lock);
    for (int i = 0; i < RCTL_MAX_PROCESSES; ++i) {
        slots.windows[i] = shared->slotWindows[i];
        slots.devices[i] = shared->slotDevices[i];
        slots.processes[i] = shared->slotProcesses[i];
    }
    return slots;
}

int SlotOf(pid_t pid)
{
    const Slots slots = ReadSlots();
    for (int i = 0; i < RCTL_MAX_PROCESSES; ++i)
        if (slots.windows[i] != 0 && slots.processes[i] == pid)
            return i;
    return -1;
}

bool ClientTableHolds(uint32_t window)
{
    auto shared = platform::SharedData<pembrix::PembrixShared>::Attach("pembrix");
    for (const auto &slot : shared->ClientTable)
        if (slot.load() == window)
            return true;
    return false;
}

class LibraryProcesses : public ::testing::Test {
protected:
    std::unique_ptr<App> Start(std::vector<std::string> args = {})
    {
        args.insert(args.begin(), RAVONEL_APP);
        auto app = std::make_unique<App>(ChildProcess::Start(args));
        EXPECT_TRUE(app->Started());
        return app;
    }
    // Loads the library with dlopen from `path` instead of being linked with it (on a thread
    // that ends at once, and with it the driver window, for "--dlopen-on-thread").
    std::unique_ptr<App> StartLoading(const std::string &path, const char *how = "--dlopen")
    {
        auto app = std::make_unique<App>(ChildProcess::Start({RAVONEL_APP_DL, how, path}));
        EXPECT_TRUE(app->Started());
        return app;
    }

    void Press(uint8_t code, std::chrono::milliseconds hold = 100ms)
    {
        simulator::SimulatedReceiver sim(env_.line());
        sim.PressKey(code, hold);
        sim.Pause(150ms); // the receiver's release comes after four quiet ticks
    }

    irrtest::DriverEnvironment env_;
};

// Every notice the next `count` of an app's notices, in order.
std::vector<std::string> Notices(App &app, size_t count)
{
    std::vector<std::string> got;
    for (size_t i = 0; i < count; ++i)
        got.push_back(app.Notice());
    return got;
}

// A held key's notices: the press, at least two repeats of the same word, the release.
void ExpectHeldKey(App &app, const std::string &pressed, const std::string &released)
{
    EXPECT_EQ(app.Notice(), pressed);
    int repeats = 0;
    std::string notice;
    while ((notice = app.Notice()) == pressed)
        ++repeats;
    EXPECT_EQ(notice, released);
    EXPECT_GE(repeats, 2) << "a key held past its initial delay repeats";
}

TEST_F(LibraryProcesses, ThreeProcessesReceiveKeysRepeatsAndModesUnderTheirFilters)
{
    auto any = Start();
    auto words = Start();
    auto tvOnly = Start();
    for (App *app : {any.get(), words.get(), tvOnly.get()})
        ASSERT_EQ(app->open(), RCTL_OK);
    EXPECT_EQ(any->Ask("register 256"), "registered 0 0");       // commands, any mode
    EXPECT_EQ(words->Ask("register 0x10100"), "registered 0 0"); // key words
    EXPECT_EQ(tvOnly->Ask("register 1"), "registered 0 0");      // commands in tv

    // The tv key selects mode 1 before the press is told, so the tv filter sees it.
    Press(kTvMode);
    const std::vector<std::string> tvCommands = {"command 8001 10", "mode 32769 20",
                                                 "command 0001 10"};
    EXPECT_EQ(Notices(*any, 3), tvCommands);
    EXPECT_EQ(Notices(*words, 3),
              (std::vector<std::string>{"command 8024 10", "mode 32769 20", "command 0024 10"}));
    EXPECT_EQ(Notices(*tvOnly, 3), tvCommands);

    Press(kDigit5);
    EXPECT_EQ(Notices(*any, 2), (std::vector<std::string>{"command 8069 10", "command 0069 10"}));
    EXPECT_EQ(Notices(*words, 2), (std::vector<std::string>{"command 8005 10", "command 0005 10"}));
    EXPECT_EQ(Notices(*tvOnly, 2),
              (std::vector<std::string>{"command 8069 10", "command 0069 10"}));

    Press(kVolumeUp, 900ms);
    ExpectHeldKey(*any, "command 812c 10", "command 012c 10");
    ExpectHeldKey(*words, "command 800c 10", "command 000c 10");
    ExpectHeldKey(*tvOnly, "command 812c 10", "command 012c 10");

    // Music mode: the same channel key means "next" now, and the tv filter lets nothing by.
    Press(kMusicMode);
    EXPECT_EQ(Notices(*any, 3),
              (std::vector<std::string>{"command 8002 10", "mode 32770 20", "command 0002 10"}));
    EXPECT_EQ(tvOnly->Notice(), "mode 32770 20");
    Press(kChannelUp);
    EXPECT_EQ(Notices(*any, 2), (std::vector<std::string>{"command 8197 10", "command 0197 10"}));
    EXPECT_EQ(Notices(*words, 5).back(), "command 000e 10");
    Press(kTvMode);
    EXPECT_EQ(tvOnly->Notice(), "command 8001 10") << "nothing of the channel key in music mode";
    Press(kChannelUp);
    EXPECT_EQ(Notices(*tvOnly, 4).back(), "command 0136 10");
}

TEST_F(LibraryProcesses, SetModeFromOneProcessSelectsTheModeInEvery)
{
    auto first = Start();
    auto second = Start();
    auto third = Start();
    // A copy of the library with no keymap beside it: attached, but without a device.
    const std::string dir = irrtest::MakeTempDir("ravonel-copy-");
    ASSERT_FALSE(dir.empty());
    const std::string copy = dir + "/libravonel.so";
    std::filesystem::copy_file(RAVONEL_LIBRARY, copy);
    auto deviceless = StartLoading(copy);
    EXPECT_EQ(deviceless->open(), RCTL_ERR_NODEVICE);
    for (App *app : {first.get(), second.get(), third.get()})
        ASSERT_EQ(app->Ask("register 256"), "registered 0 0");

    EXPECT_EQ(second->Ask("setmode 3"), "setmode 0");
    for (App *app : {first.get(), second.get(), third.get()}) {
        EXPECT_EQ(app->Notice(), "mode 3 20") << "the caller included";
        EXPECT_EQ(app->Ask("getmode"), "getmode 0 3");
    }

    // The process without a device answers -4 to its slot's entry, and to another process's
    // device handle, which means nothing there; it goes on working.
    const int slot = SlotOf(deviceless->process().Pid());
    ASSERT_GE(slot, 0);
    const Slots slots = ReadSlots();
    EXPECT_EQ(slots.devices[slot], 0u);
    const uint32_t foreign = slots.devices[SlotOf(first->process().Pid())];
    EXPECT_EQ(platform::SendWindowMessage(slots.windows[slot], WM_RCTL_SETMODE, 0, 2),
              RCTL_ERR_INVALID);
    EXPECT_EQ(platform::SendWindowMessage(slots.windows[slot], WM_RCTL_SETMODE, foreign, 2),
              RCTL_ERR_INVALID);
    EXPECT_EQ(deviceless->Ask("ping"), "pong");

    // The attach count wraps after 65,535 attaches: every slot is still reached.
    {
        auto shared = RemoteShared();
        platform::RobustLock lock(shared->lock);
        shared->attachCount = 0;
    }
    EXPECT_EQ(third->Ask("setmode 2"), "setmode 0");
    for (App *app : {first.get(), second.get(), third.get()})
        EXPECT_EQ(app->Notice(), "mode 2 20");

    // A mode the keymap lacks changes nothing anywhere.
    EXPECT_EQ(first->Ask("setmode 9"), "setmode 0");
    for (App *app : {first.get(), second.get(), third.get()})
        EXPECT_EQ(app->Ask("getmode"), "getmode 0 2");
    deviceless.reset();
    std::filesystem::remove_all(dir);
}

TEST_F(LibraryProcesses, TheEleventhProcessGetsNoSlotAndLeavesTheTenAsTheyWere)
{
    std::vector<std::unique_ptr<App>> apps;
    for (int i = 0; i < RCTL_MAX_PROCESSES; ++i) {
        apps.push_back(Start());
        ASSERT_EQ(apps.back()->open(), RCTL_OK) << i;
    }
    const Slots ten = ReadSlots();
    std::set<int32_t> holders(ten.processes.begin(), ten.processes.end());
    EXPECT_EQ(holders.size(), 10u);

    auto eleventh = Start();
    EXPECT_EQ(eleventh->open(), RCTL_ERR_WINDOW);
    EXPECT_EQ(eleventh->Exit(), 0);
    EXPECT_EQ(ReadSlots(), ten);
}

TEST_F(LibraryProcesses, AKilledApplicationGivesBackItsSlot)
{
    auto killed = Start();
    auto other = Start();
    EXPECT_EQ(SlotOf(killed->process().Pid()), 0);
    EXPECT_EQ(SlotOf(other->process().Pid()), 1);
    killed->Kill(); // it ran the receiver: the other takes it over on the same line

    // A mode selection passes the dead window over without waiting for it.
    EXPECT_EQ(other->Ask("setmode 2"), "setmode 0");
    auto next = Start();
    EXPECT_EQ(next->open(), RCTL_OK);
    EXPECT_EQ(SlotOf(next->process().Pid()), 0) << "the lowest free slot is the dead one's";
    EXPECT_EQ(next->Ask("register 256"), "registered 0 0");
    Press(kDigit5);
    EXPECT_EQ(next->Notice(), "command 8069 10");
}

TEST_F(LibraryProcesses, AProcessWhoseWindowDiedLeavesAloneTheSlotAnotherTookSince)
{
    // The receiver runs elsewhere: the orphan's dead window only ever was a client of it.
    auto owner = Start();
    auto orphan = StartLoading(RAVONEL_LIBRARY, "--dlopen-on-thread");
    ASSERT_EQ(SlotOf(orphan->process().Pid()), 1);
    EXPECT_FALSE(platform::IsLiveWindow(ReadSlots().windows[1])) << "it went with its thread";
    auto next = Start();
    ASSERT_EQ(SlotOf(next->process().Pid()), 1) << "a dead window's slot is free";
    const Slots taken = ReadSlots();

    EXPECT_EQ(orphan->Exit(), 0);
    EXPECT_EQ(ReadSlots(), taken) << "the orphan's detach freed a slot no longer its own";
    EXPECT_EQ(next->Ask("register 256"), "registered 0 0");
    EXPECT_EQ(next->Ask("setmode 2"), "setmode 0");
    EXPECT_EQ(next->Notice(), "mode 2 20");
}

TEST_F(LibraryProcesses, OpenTellsAPortThatCannotBeOpenedFromOtherFailures)
{
    struct Case {
        const char *what;
        std::string port;
        const char *presenceTest;
        int32_t open;
    };
    const Case cases[] = {
        {"COM1 names no device", "/nonexistent/tty", "Off", RCTL_ERR_NOPORT},
        // A pseudo-terminal never answers the presence test: it has no DSR.
        {"no receiver answers", env_.line().peerPath(), "On", RCTL_ERR_NODEVICE},
    };
    for (const Case &c : cases) {
        irrtest::SetMachineValue("System\\SerialPorts", "COM1", c.port);
        irrtest::SetMachineValue(std::string(pembrix::DriverKey) + "\\Global", "DeviceAutoDetect",
                                 c.presenceTest);
        auto app = Start();
        EXPECT_EQ(app->open(), c.open) << c.what;
        EXPECT_GE(SlotOf(app->process().Pid()), 0) << c.what << ": the window keeps its slot";
        EXPECT_EQ(app->Exit(), 0) << c.what;
    }
}

// A FIFO named ravonel.bin beside the library once held the load for ever, inside dlopen, waiting
// for a writer. Now it is a keymap that cannot be opened: the load ends, the receiver's device
// is left without a record, and the process exits as it should. Driven without App, so that a
// load that hangs fails the test in bounded time: the child is killed when it goes.
TEST_F(LibraryProcesses, AFifoNamedLikeTheKeymapDoesNotHoldTheLoad)
{
    irrtest::TempDir dir("ravonel-fifo-");
    const std::string copy = dir.path() + "libravonel.so";
    std::filesystem::copy_file(RAVONEL_LIBRARY, copy);
    ASSERT_EQ(mkfifo((dir.path() + "ravonel.bin").c_str(), 0600), 0) << std::strerror(errno);
    std::unique_ptr<ChildProcess> app = ChildProcess::Start({RAVONEL_APP_DL, "--dlopen", copy});
    ASSERT_TRUE(app);
    EXPECT_EQ(app->ReadLine(20s).value_or("(no answer: the load hangs)"),
              "open " + std::to_string(RCTL_ERR_NODEVICE));
    ASSERT_TRUE(app->WaitForLine("ready", 20s));
    app->WriteLine("ping");
    EXPECT_EQ(app->ReadLine(20s).value_or("(no answer)"), "pong");
    app->CloseInput();
    const int status = app->Wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST_F(LibraryProcesses, ExitOnASecondThreadClosesTheReceiverDriver)
{
    auto app = Start();
    ASSERT_EQ(app->open(), RCTL_OK);
    const uint32_t window = ReadSlots().windows[0];
    ASSERT_TRUE(ClientTableHolds(window));
    EXPECT_EQ(app->Ask("exit-on-thread"), "exiting");
    EXPECT_EQ(app->Wait(), 0);
    // Closed by the detach, not given back later as a dead client's: nobody opened since.
    EXPECT_FALSE(ClientTableHolds(window));
    EXPECT_EQ(platform::SharedData<pembrix::PembrixShared>::Attach("pembrix")->OpenCount.load(), 0);
    EXPECT_EQ(ReadSlots(), Slots{});
}

TEST_F(LibraryProcesses, DlcloseOnASecondThreadLeavesNoWindowBehind)
{
    auto stays = Start();
    auto loads = StartLoading(RAVONEL_LIBRARY);
    ASSERT_EQ(loads->open(), RCTL_OK);
    ASSERT_EQ(stays->Ask("register 256"), "registered 0 0");
    const int slot = SlotOf(loads->process().Pid());
    ASSERT_GE(slot, 0);
    const uint32_t window = ReadSlots().windows[slot];

    EXPECT_EQ(loads->Ask("dlclose-on-thread"), "dlclosed");
    EXPECT_FALSE(platform::IsLiveWindow(window));
    EXPECT_FALSE(ClientTableHolds(window));
    EXPECT_EQ(ReadSlots().windows[slot], 0u);
    // Keys still come to the other process; the unloading one goes on dispatching unharmed.
    Press(kDigit5);
    EXPECT_EQ(stays->Notice(), "command 8069 10");
    EXPECT_EQ(loads->Ask("ping"), "pong");
    EXPECT_EQ(loads->Exit(), 0);
}

TEST_F(LibraryProcesses, AForkedChildThatExitsLeavesItsParentAttached)
{
    auto owner = Start(); // runs the receiver: the child below inherits none of it
    auto parent = Start();
    ASSERT_EQ(parent->Ask("register 256"), "registered 0 0");
    const int slot = SlotOf(parent->process().Pid());
    EXPECT_EQ(parent->Ask("fork-exit"), "forked 0");
    EXPECT_EQ(SlotOf(parent->process().Pid()), slot);
    Press(kDigit5);
    EXPECT_EQ(parent->Notice(), "command 8069 10");
}

TEST_F(LibraryProcesses, ExportsAreCalledOnManyThreadsWhileTheWindowThreadHandlesKeys)
{
    auto app = Start();
    ASSERT_EQ(app->Ask("register 0x20100"), "registered 0 0");
    app->process().WriteLine("hammer 2500");
    Press(kVolumeUp, 800ms);
    Press(kMusicMode);
    Press(kDigit5);
    Press(kVolumeUp, 600ms);
    const std::string answer = app->Answer();
    EXPECT_EQ(answer.rfind("hammered ", 0), 0u) << answer;
    EXPECT_EQ(app->Exit(), 0) << "a sanitizer ends the process when it finds a race";
}

TEST(LibraryExports, FourteenFunctionsTheirOrdinalTableTheModeDiagnosticAndNothingElse)
{
    const std::string command = std::string("nm -D --defined-only ") + RAVONEL_LIBRARY;
    FILE *nm = popen(command.c_str(), "r");
    ASSERT_NE(nm, nullptr);
    std::set<std::string> names;
    char line[512];
    while (std::fgets(line, sizeof line, nm)) {
        char address[64], type[8], name[256];
        if (std::sscanf(line, "%63s %7s %255s", address, type, name) == 3)
            names.insert(name);
    }
    ASSERT_EQ(pclose(nm), 0);
    const std::set<std::string> expected = {
        "_DrvRCTLOpen",          "_DrvRCTLClose",         "_DrvRCTLEnumDevices",
        "_DrvRCTLGetInfo",       "_DrvRCTLGetDeviceInfo", "_DrvRCTLSetInfo",
        "_DrvRCTLSetDeviceInfo", "_DrvRCTLEnableNotif",   "_DrvRCTLEnableDeviceNotif",
        "_DrvRCTLDisableNotif",  "_DrvRCTLUseCount",      "_DrvRCTLCommand",
        "_DrvRCTLGetMode",       "_DrvRCTLSetMode",       "_DrvRCTLSetModeUnanswered",
        "RctlOrdinalTable"};
    EXPECT_EQ(names, expected);
}

TEST_F(LibraryProcesses, EachOrdinalNamesItsFunction)
{
    EXPECT_EQ(Start()->Ask("ordinals"), "ordinals 14");
    EXPECT_EQ(StartLoading(RAVONEL_LIBRARY)->Ask("ordinals"), "ordinals 14");
}

} // namespace
