// SPDX-License-Identifier: MIT
// The driver between real processes: client processes open it with windows of their own, the
// first starts the receiver on the pseudo-terminal COM1 points at, and a simulated receiver's
// byte stream comes out as key code words in every client window and as pointer events in the
// process that owns the receiver.
#include "platform/core/process_state.h"
#include "receiver/settings/settings.h"
#include "tests/support/child_process.h"
#include "tests/support/driver_environment.h"
#include "tools/simulator/simulated_receiver.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using irrtest::ChildProcess;

class DriverProcesses : public ::testing::Test {
protected:
    // A client process, with its window made and ready for commands.
    // A client in a group of its own: the kernel discards SIGTSTP sent to a process of an
    // orphaned group (as the tests' own group is when CI starts them without a terminal), and
    // the job-control tests must see it stop.
    std::unique_ptr<ChildProcess> StartClient(bool standby = false)
    {
        std::vector<std::string> argv{DRIVER_CLIENT};
        if (standby)
            argv.push_back("standby");
        auto client = ChildProcess::Start(argv, ChildProcess::Group::Own);
        EXPECT_TRUE(client && client->WaitForLine("ready"));
        return client;
    }

    // Sends a command and returns the client's one-line answer, passing over the activity
    // announcements a standby window may still be receiving.
    static std::string Ask(ChildProcess &client, const std::string &command)
    {
        client.WriteLine(command);
        for (;;) {
            std::string line = client.ReadLine(10s).value_or("(no answer)");
            if (line != "activity")
                return line;
        }
    }

    void PressKey(uint8_t code, std::chrono::milliseconds hold = 100ms)
    {
        simulator::SimulatedReceiver sim(env_.line());
        sim.PressKey(code, hold);
    }

    // Waits (a few seconds at most) until the receiver runs in `client`'s process.
    static bool BecomesOwner(ChildProcess &client)
    {
        for (int i = 0; i < 250; ++i) {
            if (Ask(client, "owner") == "owner 1")
                return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }

    struct PointerEvent {
        int dx = 0, dy = 0;
        unsigned pressed = 0, released = 0; // button bits: 1 left
    };

    // The pointer events the receiver injected in `client`'s process (the recorder's log).
    static std::vector<PointerEvent> PointerEvents(ChildProcess &client)
    {
        std::vector<PointerEvent> events;
        const std::string summary = Ask(client, "pointer");
        if (summary.rfind("pointer ", 0) != 0 || summary == "pointer none")
            return events;
        const int count = std::stoi(summary.substr(8));
        for (int i = 0; i < count; ++i) {
            PointerEvent e;
            const std::string line = client.ReadLine(10s).value_or("");
            if (std::sscanf(line.c_str(), "event %d %d %x %x", &e.dx, &e.dy, &e.pressed,
                            &e.released) == 4)
                events.push_back(e);
        }
        return events;
    }

    irrtest::DriverEnvironment env_;
};

TEST_F(DriverProcesses, ThreeProcessesReceiveKeysAndTheOwnerMovesThePointer)
{
    auto owner = StartClient();
    auto second = StartClient(true); // also shows the standby program's window
    auto third = StartClient();
    ASSERT_EQ(Ask(*owner, "open"), "open 0");
    ASSERT_EQ(Ask(*second, "open"), "open 0");
    ASSERT_EQ(Ask(*third, "open"), "open 0");
    EXPECT_EQ(Ask(*owner, "owner"), "owner 1");
    EXPECT_EQ(Ask(*second, "owner"), "owner 0");

    PressKey(0x05);
    for (ChildProcess *client : {owner.get(), second.get(), third.get()}) {
        EXPECT_EQ(client->ReadLine(10s).value_or("-"), "scancode 0000 8005");
        EXPECT_EQ(client->ReadLine(10s).value_or("-"), "scancode 0000 0005");
    }

    // Motion to the right at level 0, then a left click.
    simulator::SimulatedReceiver sim(env_.line());
    sim.Move(0x44, 200ms);
    sim.Pause(200ms);
    sim.PressButton(0x39, 100ms);
    sim.PressButton(0x38, 100ms);
    sim.Pause(200ms);
    EXPECT_EQ(second->ReadLine(10s).value_or("-"), "activity");

    const std::vector<PointerEvent> events = PointerEvents(*owner);
    EXPECT_GT(events.size(), 1u);
    bool moved = false, pressed = false, released = false;
    for (const PointerEvent &e : events) {
        moved |= e.dx > 0 && e.dy == 0;
        pressed |= (e.pressed & 1) != 0;
        released |= (e.released & 1) != 0;
    }
    EXPECT_TRUE(moved);
    EXPECT_TRUE(pressed);
    EXPECT_TRUE(released);

    EXPECT_EQ(Ask(*third, "close"), "closed 0");
    EXPECT_EQ(Ask(*second, "close"), "closed 0");
    EXPECT_EQ(Ask(*owner, "close"), "closed 0");
    EXPECT_EQ(Ask(*owner, "owner"), "owner 0");
}

TEST_F(DriverProcesses, AnOwnerThatClosesHandsTheReceiverToAnotherClient)
{
    auto owner = StartClient();
    auto other = StartClient();
    ASSERT_EQ(Ask(*owner, "open"), "open 0");
    ASSERT_EQ(Ask(*other, "open"), "open 0");

    // The owner leaves the driver but lives on: the receiver goes where the clients are.
    EXPECT_EQ(Ask(*owner, "close"), "closed 0");
    EXPECT_EQ(Ask(*owner, "owner"), "owner 0") << "the close returns once it stopped here";
    EXPECT_TRUE(BecomesOwner(*other));
    PressKey(0x07);
    EXPECT_EQ(other->ReadLine(10s).value_or("-"), "scancode 0000 8007");
    EXPECT_EQ(other->ReadLine(10s).value_or("-"), "scancode 0000 0007");
    EXPECT_FALSE(owner->ReadLine(100ms).has_value());

    // The last close ends the receiver and frees the port for the next first open.
    EXPECT_EQ(Ask(*other, "close"), "closed 0");
    EXPECT_EQ(Ask(*other, "owner"), "owner 0");
    auto next = StartClient();
    ASSERT_EQ(Ask(*next, "open"), "open 0") << "the port must be free for a new start";
    EXPECT_EQ(Ask(*next, "owner"), "owner 1");
    PressKey(0x09);
    EXPECT_EQ(next->ReadLine(10s).value_or("-"), "scancode 0000 8009");
}

// How the process that runs the receiver ends, without closing the driver.
enum class OwnerEnd {
    Killed,
    Exits
};

class OwnerEnds : public DriverProcesses, public ::testing::WithParamInterface<OwnerEnd> {
protected:
    static void End(ChildProcess &owner)
    {
        if (GetParam() == OwnerEnd::Killed)
            owner.Kill(SIGKILL);
        else
            owner.WriteLine("exit"); // its destructors run, its window stays registered
        owner.Wait();
    }
};

TEST_P(OwnerEnds, ASurvivorTakesOverAndTheHeldKeyIsReleasedOnce)
{
    auto owner = StartClient();
    auto second = StartClient();
    auto third = StartClient();
    for (ChildProcess *client : {owner.get(), second.get(), third.get()})
        ASSERT_EQ(Ask(*client, "open"), "open 0");
    ASSERT_EQ(Ask(*owner, "owner"), "owner 1");

    // The key is held down across the owner's end, on the same pseudo-terminal throughout.
    std::thread remote([this] { PressKey(0x05, 2500ms); });
    for (ChildProcess *client : {owner.get(), second.get(), third.get()})
        ASSERT_EQ(client->ReadLine(10s).value_or("-"), "scancode 0000 8005");
    End(*owner);

    // Every survivor is told once that the key went up, then, as it is still held, that it is
    // down again: the new receiver reads it afresh.
    for (ChildProcess *client : {second.get(), third.get()}) {
        EXPECT_EQ(client->ReadLine(10s).value_or("-"), "scancode 0000 0005");
        EXPECT_EQ(client->ReadLine(10s).value_or("-"), "scancode 0000 8005");
    }
    remote.join();
    for (ChildProcess *client : {second.get(), third.get()})
        EXPECT_EQ(client->ReadLine(10s).value_or("-"), "scancode 0000 0005");

    // One survivor runs the receiver; the dead window gave back its slot: two closes end it.
    const bool secondOwns = Ask(*second, "owner") == "owner 1";
    const bool thirdOwns = Ask(*third, "owner") == "owner 1";
    EXPECT_NE(secondOwns, thirdOwns);
    EXPECT_EQ(Ask(*second, "close"), "closed 0");
    EXPECT_EQ(Ask(*third, "close"), "closed 0");
    EXPECT_EQ(Ask(*second, "owner"), "owner 0");
    EXPECT_EQ(Ask(*third, "owner"), "owner 0");
}

INSTANTIATE_TEST_SUITE_P(HowItEnds, OwnerEnds, ::testing::Values(OwnerEnd::Killed, OwnerEnd::Exits),
                         [](const ::testing::TestParamInfo<OwnerEnd> &end) {
                             return end.param == OwnerEnd::Killed ? "Killed" : "Exits";
                         });

TEST_F(DriverProcesses, ButtonsHeldAcrossAKillAreLetGo)
{
    auto owner = StartClient();
    auto other = StartClient();
    ASSERT_EQ(Ask(*owner, "open"), "open 0");
    ASSERT_EQ(Ask(*other, "open"), "open 0");

    std::thread remote([this] {
        simulator::SimulatedReceiver sim(env_.line());
        sim.PressButton(0x39, 1500ms); // the left button, held
    });
    // The owner pressed the left button.
    bool pressed = false;
    for (int i = 0; i < 100 && !pressed; ++i) {
        for (const PointerEvent &e : PointerEvents(*owner))
            pressed |= (e.pressed & 1) != 0;
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(pressed);
    owner->Kill(SIGKILL);
    owner->Wait();

    // The receiver that takes over lets the button go before anything else.
    ASSERT_TRUE(BecomesOwner(*other));
    std::vector<PointerEvent> events;
    for (int i = 0; i < 100 && events.empty(); ++i) {
        events = PointerEvents(*other);
        std::this_thread::sleep_for(10ms);
    }
    remote.join();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front().released, 1u) << "left up";
    EXPECT_EQ(events.front().pressed, 0u) << "left up";
    EXPECT_EQ(events.front().dx | events.front().dy, 0) << "left up";
}

// Waits (a few seconds at most) until process `pid` is stopped.
bool IsStopped(pid_t pid)
{
    for (int i = 0; i < 500; ++i) {
        if (platform::ReadRunState(pid) == platform::RunState::Stopped)
            return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

// Ctrl-Z on the application that runs the receiver (SIGTSTP, which it leaves to the default):
// before it stops, the receiver goes to another client process, so the remote keeps working.
// Continued, the old owner finds the receiver taken and stays a client, with the keys it was
// sent meanwhile; it does not take the port back.
TEST_F(DriverProcesses, AnOwnerStoppedByJobControlHandsTheReceiverOnAndStaysAClient)
{
    auto owner = StartClient();
    auto other = StartClient();
    ASSERT_EQ(Ask(*owner, "open"), "open 0");
    ASSERT_EQ(Ask(*other, "open"), "open 0");
    ASSERT_EQ(Ask(*owner, "owner"), "owner 1");

    owner->Kill(SIGTSTP);
    ASSERT_TRUE(IsStopped(owner->Pid()));
    EXPECT_TRUE(BecomesOwner(*other));
    PressKey(0x07);
    EXPECT_EQ(other->ReadLine(10s).value_or("-"), "scancode 0000 8007");
    EXPECT_EQ(other->ReadLine(10s).value_or("-"), "scancode 0000 0007");

    owner->Kill(SIGCONT);
    EXPECT_EQ(owner->ReadLine(10s).value_or("-"), "scancode 0000 8007");
    EXPECT_EQ(owner->ReadLine(10s).value_or("-"), "scancode 0000 0007");
    EXPECT_EQ(Ask(*owner, "owner"), "owner 0");
    PressKey(0x08);
    for (ChildProcess *client : {owner.get(), other.get()}) {
        EXPECT_EQ(client->ReadLine(10s).value_or("-"), "scancode 0000 8008");
        EXPECT_EQ(client->ReadLine(10s).value_or("-"), "scancode 0000 0008");
    }
    EXPECT_EQ(Ask(*other, "owner"), "owner 1");

    // Stopped again as a client: nothing to hand on, and the receiver stays where it runs.
    owner->Kill(SIGTSTP);
    ASSERT_TRUE(IsStopped(owner->Pid()));
    owner->Kill(SIGCONT);
    EXPECT_EQ(Ask(*owner, "owner"), "owner 0");
    EXPECT_EQ(Ask(*other, "owner"), "owner 1");
    EXPECT_EQ(Ask(*owner, "close"), "closed 0");
    EXPECT_EQ(Ask(*other, "close"), "closed 0");
}

// With no other client process to take the receiver, a stopped owner keeps it, and hears the
// remote again once continued.
TEST_F(DriverProcesses, AnOwnerAloneKeepsTheReceiverAcrossAJobControlStop)
{
    auto owner = StartClient();
    ASSERT_EQ(Ask(*owner, "open"), "open 0");
    owner->Kill(SIGTSTP);
    ASSERT_TRUE(IsStopped(owner->Pid()));
    owner->Kill(SIGCONT);
    EXPECT_EQ(Ask(*owner, "owner"), "owner 1");
    PressKey(0x09);
    EXPECT_EQ(owner->ReadLine(10s).value_or("-"), "scancode 0000 8009");
    EXPECT_EQ(Ask(*owner, "close"), "closed 0");
}

TEST_F(DriverProcesses, UnloadingTheLibraryHandsTheReceiverOnAndDoesNotHang)
{
    // The owner loaded the driver with dlopen and unloads it with the driver still open: its
    // keeper stops the receiver and is joined on the way out, and another client takes over.
    auto owner = ChildProcess::Start({UNLOAD_CLIENT, PEMBRIX_LIBRARY});
    ASSERT_TRUE(owner);
    ASSERT_EQ(owner->ReadLine(10s).value_or("-"), "open 0");
    auto other = StartClient();
    ASSERT_EQ(Ask(*other, "open"), "open 0");
    PressKey(0x05);
    EXPECT_EQ(other->ReadLine(10s).value_or("-"), "scancode 0000 8005");
    EXPECT_EQ(other->ReadLine(10s).value_or("-"), "scancode 0000 0005");

    owner->WriteLine("unload");
    EXPECT_EQ(owner->ReadLine(10s).value_or("-"), "unloaded");
    EXPECT_TRUE(BecomesOwner(*other));
    PressKey(0x06);
    EXPECT_EQ(other->ReadLine(10s).value_or("-"), "scancode 0000 8006");
    owner->CloseInput();
    const int status = owner->Wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST_F(DriverProcesses, TheFirstOpenAfterAKilledOwnerWorksOnTheSamePty)
{
    // The killed owner leaves the pseudo-terminal configured (and, before, marked exclusive):
    // the next start must take it as it is.
    auto owner = StartClient();
    ASSERT_EQ(Ask(*owner, "open"), "open 0");
    owner->Kill(SIGKILL);
    owner->Wait();

    auto next = StartClient();
    ASSERT_EQ(Ask(*next, "open"), "open 0");
    EXPECT_EQ(Ask(*next, "owner"), "owner 1");
    PressKey(0x06);
    EXPECT_EQ(next->ReadLine(10s).value_or("-"), "scancode 0000 8006");
    // The dead window gave back its slot and count: one close ends the driver.
    EXPECT_EQ(Ask(*next, "close"), "closed 0");
    EXPECT_EQ(Ask(*next, "owner"), "owner 0");
}

TEST_F(DriverProcesses, FailedFirstOpenRegistersNothing)
{
    // With the presence test asked for, a pseudo-terminal never answers: there is no DSR.
    irrtest::SetMachineValue(std::string(pembrix::DriverKey) + "\\Global", "DeviceAutoDetect",
                             "On");
    auto client = StartClient();
    EXPECT_EQ(Ask(*client, "open"), "open -1");
    EXPECT_EQ(Ask(*client, "close"), "closed -3");
    EXPECT_EQ(Ask(*client, "owner"), "owner 0");

    irrtest::SetMachineValue(std::string(pembrix::DriverKey) + "\\Global", "DeviceAutoDetect",
                             "Off");
    EXPECT_EQ(Ask(*client, "open"), "open 0") << "a later open starts afresh";
    EXPECT_EQ(Ask(*client, "owner"), "owner 1");
}

} // namespace
