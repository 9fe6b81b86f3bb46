// The driver between real processes: client processes open it with windows of their own, the
// first starts the receiver on the pseudo-terminal COM1 points at, and a simulated receiver's
// byte stream comes out as key code words in every client window and as pointer events in the
// process that owns the receiver.
#include "platform/registry/com_ports.h"
#include "platform/registry/registry.h"
#include "platform/registry/temp_config_dir.h"
#include "platform/serial/pty.h"
#include "platform/shared/child_process.h"
#include "receiver/settings.h"
#include "tools/simulator/simulated_receiver.h"

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <string>

namespace {

using namespace std::chrono_literals;
using irrtest::ChildProcess;

void SetValue(const std::string &path, const char *name, const std::string &text)
{
    platform::RegKey key;
    ASSERT_EQ(platform::CreateRegKey(platform::RegKey::Root(platform::RegRoot::LocalMachine), path,
                                     &key),
              platform::RegStatus::Ok);
    ASSERT_EQ(platform::SetRegString(key, name, text), platform::RegStatus::Ok);
}

class DriverProcesses : public ::testing::Test {
protected:
    DriverProcesses()
    {
        SetValue(std::string(platform::kSerialPortsKey), "COM1", line_->peerPath());
        SetValue(std::string(pembrix::DriverKey) + "\\Platform", "PointerBackend", "recorder");
    }

    // A client process, with its window made and ready for commands.
    std::unique_ptr<ChildProcess> StartClient(bool standby = false)
    {
        std::vector<std::string> argv{DRIVER_CLIENT};
        if (standby)
            argv.push_back("standby");
        auto client = ChildProcess::Start(argv);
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

    void PressKey(uint8_t code)
    {
        simulator::SimulatedReceiver sim(*line_);
        sim.PressKey(code, 100ms);
    }

    irrtest::ScopedRuntimeDir runtime_;
    irrtest::TempConfigDir config_;
    std::unique_ptr<platform::PtyMaster> line_ = std::make_unique<platform::PtyMaster>();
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
    simulator::SimulatedReceiver sim(*line_);
    sim.Move(0x44, 200ms);
    sim.Pause(200ms);
    sim.PressButton(0x39, 100ms);
    sim.PressButton(0x38, 100ms);
    sim.Pause(200ms);
    EXPECT_EQ(second->ReadLine(10s).value_or("-"), "activity");

    owner->WriteLine("pointer");
    std::string summary = owner->ReadLine(10s).value_or("-");
    ASSERT_EQ(summary.rfind("pointer ", 0), 0u) << summary;
    const int events = std::stoi(summary.substr(8));
    EXPECT_GT(events, 1);
    bool moved = false, pressed = false, released = false;
    for (int i = 0; i < events; ++i) {
        unsigned flags = 0;
        int dx = 0, dy = 0;
        std::string line = owner->ReadLine(10s).value_or("");
        ASSERT_EQ(std::sscanf(line.c_str(), "event %x %d %d", &flags, &dx, &dy), 3) << line;
        moved |= (flags & 0x0001) && dx > 0 && dy == 0;
        pressed |= (flags & 0x0002) != 0;
        released |= (flags & 0x0004) != 0;
    }
    EXPECT_TRUE(moved);
    EXPECT_TRUE(pressed);
    EXPECT_TRUE(released);

    EXPECT_EQ(Ask(*third, "close"), "closed 0");
    EXPECT_EQ(Ask(*second, "close"), "closed 0");
    EXPECT_EQ(Ask(*owner, "close"), "closed 0");
    EXPECT_EQ(Ask(*owner, "owner"), "owner 0");
}

TEST_F(DriverProcesses, CloseFromAnotherProcessStopsTheReceiver)
{
    auto owner = StartClient();
    auto other = StartClient();
    ASSERT_EQ(Ask(*owner, "open"), "open 0");
    ASSERT_EQ(Ask(*other, "open"), "open 0");

    // The owner leaves first: the receiver keeps running for the other client.
    EXPECT_EQ(Ask(*owner, "close"), "closed 0");
    EXPECT_EQ(Ask(*owner, "owner"), "owner 1");
    PressKey(0x07);
    EXPECT_EQ(other->ReadLine(10s).value_or("-"), "scancode 0000 8007");
    EXPECT_EQ(other->ReadLine(10s).value_or("-"), "scancode 0000 0007");

    // The last close, in the other process, ends the receiver in the owner and frees the port.
    EXPECT_EQ(Ask(*other, "close"), "closed 0");
    EXPECT_EQ(Ask(*owner, "owner"), "owner 0");

    auto next = StartClient();
    ASSERT_EQ(Ask(*next, "open"), "open 0") << "the port must be free for a new start";
    EXPECT_EQ(Ask(*next, "owner"), "owner 1");
    PressKey(0x09);
    EXPECT_EQ(next->ReadLine(10s).value_or("-"), "scancode 0000 8009");
}

TEST_F(DriverProcesses, AClientThatDiedGivesBackItsSlotAndTheReceiver)
{
    // A process that ends without closing would otherwise hold the driver for ever: with the
    // receiver's owner gone, no key would arrive while any other client lived.
    auto owner = StartClient();
    auto other = StartClient();
    ASSERT_EQ(Ask(*owner, "open"), "open 0");
    ASSERT_EQ(Ask(*other, "open"), "open 0");
    owner->Kill(SIGKILL);
    owner->Wait();

    PressKey(0x05);
    EXPECT_FALSE(other->ReadLine(300ms).has_value()) << "no receiver runs any more";

    // A pseudo-terminal left behind by a killed owner refuses to be configured again (a known
    // gap, see docs/serial.md); a fresh one stands for the device from here on.
    line_ = std::make_unique<platform::PtyMaster>();
    SetValue(std::string(platform::kSerialPortsKey), "COM1", line_->peerPath());

    auto next = StartClient();
    ASSERT_EQ(Ask(*next, "open"), "open 0");
    EXPECT_EQ(Ask(*next, "owner"), "owner 1") << "the next open starts the receiver again";
    PressKey(0x06);
    EXPECT_EQ(next->ReadLine(10s).value_or("-"), "scancode 0000 8006");
    EXPECT_EQ(other->ReadLine(10s).value_or("-"), "scancode 0000 8006");

    // The dead window's slot and count were given back: two closes end it.
    EXPECT_EQ(Ask(*other, "close"), "closed 0");
    EXPECT_EQ(Ask(*next, "close"), "closed 0");
    EXPECT_EQ(Ask(*next, "owner"), "owner 0");
}

TEST_F(DriverProcesses, FailedFirstOpenRegistersNothing)
{
    // With the presence test asked for, a pseudo-terminal never answers: there is no DSR.
    SetValue(std::string(pembrix::DriverKey) + "\\Global", "DeviceAutoDetect", "On");
    auto client = StartClient();
    EXPECT_EQ(Ask(*client, "open"), "open -1");
    EXPECT_EQ(Ask(*client, "close"), "closed -3");
    EXPECT_EQ(Ask(*client, "owner"), "owner 0");

    SetValue(std::string(pembrix::DriverKey) + "\\Global", "DeviceAutoDetect", "Off");
    EXPECT_EQ(Ask(*client, "open"), "open 0") << "a later open starts afresh";
    EXPECT_EQ(Ask(*client, "owner"), "owner 1");
}

} // namespace
