// SPDX-License-Identifier: MIT
// The key code broadcast between real processes: client windows of other processes receive the
// words, in slot order, from WmdSendScanCode and from the receiver's own tick.
#include "pembrix/pembrix.h"
#include "platform/messaging/message_ring.h"
#include "platform/messaging/window_messages.h"
#include "platform/serial/pty.h"
#include "platform/serial/tty_port.h"
#include "platform/shared/shared_section.h"
#include "receiver/driver/client_drops.h"
#include "receiver/driver/shared_data.h"
#include "receiver/receiver.h"
#include "receiver/tick/scan_code.h"
#include "tests/support/child_process.h"

#include <gtest/gtest.h>

#include <future>
#include <sstream>
#include <thread>

namespace {

using irrtest::ChildProcess;

// A client process with `n` windows, and their handles.
struct Client {
    std::unique_ptr<ChildProcess> process;
    std::vector<uint32_t> windows;
};

Client StartClient(int n)
{
    Client client;
    client.process = ChildProcess::Start({SCAN_CLIENT, std::to_string(n)});
    if (!client.process)
        return client;
    for (int i = 0; i < n; ++i) {
        auto line = client.process->ReadLine();
        if (!line)
            break;
        std::istringstream in(*line);
        std::string word;
        int index = 0;
        uint32_t handle = 0;
        in >> word >> index >> handle;
        client.windows.push_back(handle);
    }
    if (!client.process->WaitForLine("ready"))
        client.windows.clear();
    return client;
}

TEST(ScanCodeBroadcast, WmdSendScanCodeReachesEverySlotInOrderMasked)
{
    irrtest::ScopedRuntimeDir runtime;
    pembrix::PembrixShared *shared = pembrix::ProcessShared();
    ASSERT_NE(shared, nullptr);

    Client both = StartClient(2); // one thread's queue shows the order of slots 0 and 29
    Client other = StartClient(1);
    ASSERT_EQ(both.windows.size(), 2u);
    ASSERT_EQ(other.windows.size(), 1u);
    shared->ClientTable[29] = both.windows[1];
    shared->ClientTable[0] = both.windows[0];
    shared->ClientTable[15] = other.windows[0];

    WmdSendScanCode(0x12345, 0x18001);
    WmdSendScanCode(0, 0x0001);

    EXPECT_EQ(both.process->ReadLine().value_or("-"), "scancode 0 2345 8001");
    EXPECT_EQ(both.process->ReadLine().value_or("-"), "scancode 1 2345 8001");
    EXPECT_EQ(both.process->ReadLine().value_or("-"), "scancode 0 0000 0001");
    EXPECT_EQ(both.process->ReadLine().value_or("-"), "scancode 1 0000 0001");
    EXPECT_EQ(other.process->ReadLine().value_or("-"), "scancode 0 2345 8001");
    EXPECT_EQ(other.process->ReadLine().value_or("-"), "scancode 0 0000 0001");
}

// A window of a thread of this process that never dispatches: its queue fills up.
class StalledWindow {
public:
    StalledWindow()
        : thread_([this] {
              window_ = platform::CreateMessageWindow(
                  "stalled", "client", [](uint32_t w, uint32_t m, uint32_t wp, int32_t lp, void *) {
                      return platform::DefaultWindowProcedure(w, m, wp, lp);
                  });
              made_.set_value();
              release_.get_future().wait();
          })
    {
        made_.get_future().wait();
    }
    ~StalledWindow()
    {
        release_.set_value();
        thread_.join();
    }
    uint32_t window() const { return window_; }

private:
    uint32_t window_ = 0;
    std::promise<void> made_;
    std::promise<void> release_;
    std::thread thread_;
};

// How many posts a queue takes before it is full.
constexpr int kQueuePosts = platform::MessageRing::kCapacity - platform::MessageRing::kReplyReserve;

TEST(ScanCodeBroadcast, WordsLostToAFullQueueAreCountedForTheirWindow)
{
    irrtest::ScopedRuntimeDir runtime;
    auto shared = platform::SharedData<pembrix::PembrixShared>::Attach("drop-test");
    ASSERT_TRUE(shared);
    StalledWindow first;
    ASSERT_NE(first.window(), 0u);
    shared->ClientTable[2] = first.window();
    shared->ClientTable[4] = 0x7FFFFFF0; // never a window: a failed post, but nothing lost

    for (int i = 0; i < kQueuePosts + 5; ++i)
        pembrix::SendScanCode(*shared, 0, 0x8000 | (i & 0x3F));
    EXPECT_EQ(pembrix::DropsOf(*shared, 2, first.window()), 5u);
    EXPECT_EQ(pembrix::DropsOf(*shared, 4, 0x7FFFFFF0), 0u);
    EXPECT_EQ(pembrix::DropsOf(*shared, 2, first.window() + 1), 0u) << "another window's count";

    // The slot passes to another window: its count starts from nothing.
    StalledWindow second;
    shared->ClientTable[2] = second.window();
    for (int i = 0; i < kQueuePosts + 2; ++i)
        pembrix::SendScanCode(*shared, 0, 0x0001);
    EXPECT_EQ(pembrix::DropsOf(*shared, 2, second.window()), 2u);
    EXPECT_EQ(pembrix::DropsOf(*shared, 2, first.window()), 0u);
}

TEST(ScanCodeBroadcast, DeadAndEmptySlotsAreSkipped)
{
    irrtest::ScopedRuntimeDir runtime;
    auto shared = platform::SharedData<pembrix::PembrixShared>::Attach("scan-test");
    ASSERT_TRUE(shared);

    Client gone = StartClient(1);
    Client alive = StartClient(1);
    ASSERT_EQ(gone.windows.size(), 1u);
    ASSERT_EQ(alive.windows.size(), 1u);
    shared->ClientTable[3] = gone.windows[0];
    shared->ClientTable[4] = 0x7FFFFFF0; // never a window
    shared->ClientTable[5] = alive.windows[0];
    gone.process->Kill(SIGKILL);
    gone.process->Wait();

    pembrix::SendScanCode(*shared, 0, 0x8007);
    EXPECT_EQ(alive.process->ReadLine().value_or("-"), "scancode 0 0000 8007");
}

TEST(ScanCodeBroadcast, ReceiverTickPostsPressAndReleaseToClients)
{
    // The whole way: bytes on a pseudo-terminal, the decoder, the key half of the tick, and the
    // words in a window of another process.
    irrtest::ScopedRuntimeDir runtime;
    auto shared = platform::SharedData<pembrix::PembrixShared>::Attach("tick-test");
    ASSERT_TRUE(shared);
    Client client = StartClient(1);
    ASSERT_EQ(client.windows.size(), 1u);
    shared->ClientTable[0] = client.windows[0];

    // Posting through this test's section rather than the process's own.
    struct Broadcast : pembrix::ScanCodeSink {
        pembrix::PembrixShared *shared;
        void SendScanCode(uint32_t w, uint32_t l) override { pembrix::SendScanCode(*shared, w, l); }
    } broadcast;
    broadcast.shared = shared.get();

    platform::PtyMaster line;
    pembrix::Receiver receiver([&](const pembrix::PortSettings &ps) {
        return platform::TtyPort::OpenRaw(line.peerPath(), static_cast<uint32_t>(ps.TimeOut));
    });
    pembrix::TickOutputs outputs;
    outputs.keys = &broadcast;
    receiver.SetTickOutputs(outputs);
    ASSERT_TRUE(receiver.StartReceiver());

    const uint8_t press[] = {0xA0, 0x12, 0x12, 0x12};
    ASSERT_TRUE(line.Write(press, sizeof press));
    EXPECT_EQ(client.process->ReadLine().value_or("-"), "scancode 0 0000 8012");
    EXPECT_EQ(client.process->ReadLine().value_or("-"), "scancode 0 0000 0012");
    receiver.StopReceiver();
}

} // namespace
