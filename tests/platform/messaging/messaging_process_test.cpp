// SPDX-License-Identifier: MIT
// The message service between real processes: post, send, order, capacity, and what happens
// when the other side dies.
#include "tests/platform/messaging/peer_protocol.h"
#include "tests/support/child_process.h"

#include "platform/messaging/window_handle.h"
#include "platform/messaging/window_messages.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using irrtest::ChildProcess;
using namespace irrtest;
using namespace platform;

namespace {

class MessagingProcessTest : public ::testing::Test {
protected:
    // Starts a helper window and returns it with its handle.
    std::unique_ptr<ChildProcess> PeerWindow(const std::string &className, uint32_t *window)
    {
        auto child = ChildProcess::Start({MSG_PEER, "window", className, "Peer"});
        if (!child)
            return nullptr;
        auto line = child->ReadLine();
        if (!line || line->rfind("ready ", 0) != 0)
            return nullptr;
        *window = static_cast<uint32_t>(std::stoul(line->substr(6)));
        return child;
    }

    // A window of this thread that checks numbered messages.
    uint32_t OwnWindow() { return CreateMessageWindow("Test", "Receiver", &RecordProc, &order_); }

    static int32_t RecordProc(uint32_t window, uint32_t message, uint32_t wParam, int32_t lParam,
                              void *user)
    {
        auto *order = static_cast<OrderCheck *>(user);
        if (message == kMsgNumbered) {
            order->Record(wParam, lParam);
            return 0;
        }
        if (message == kMsgEcho)
            return static_cast<int32_t>(wParam) * 1000 + lParam;
        return DefaultWindowProcedure(window, message, wParam, lParam);
    }

    // Dispatches until `count` numbered messages arrived or nothing comes for a long while.
    void DispatchUntil(int32_t count)
    {
        while (std::abs(order_.Report()) < count) {
            if (DispatchMessages(30000) <= 0)
                return;
        }
    }

    ScopedRuntimeDir dir_;
    OrderCheck order_;
};

TEST_F(MessagingProcessTest, SendAndPostReachAnotherProcess)
{
    uint32_t window = 0;
    auto peer = PeerWindow("PeerClass", &window);
    ASSERT_TRUE(peer);
    EXPECT_EQ(FindMessageWindow("PeerClass", "Peer"), window);
    EXPECT_TRUE(IsLiveWindow(window));

    EXPECT_EQ(SendWindowMessage(window, kMsgEcho, 40, 2), 42);
    EXPECT_EQ(SendWindowMessage(window, kMsgEcho, 0, -7), -7);
    for (int32_t i = 1; i <= 3; ++i)
        EXPECT_TRUE(PostWindowMessage(window, kMsgNumbered, 0, i));
    // Posted before the send, so handled before it.
    EXPECT_EQ(SendWindowMessage(window, kMsgReport, 0, 0), 3);
}

TEST_F(MessagingProcessTest, SendWhileTheReceiverSendsBack)
{
    uint32_t peerWindow = 0;
    auto peer = PeerWindow("PeerClass", &peerWindow);
    ASSERT_TRUE(peer);
    uint32_t mine = OwnWindow();
    ASSERT_NE(mine, 0u);
    // The peer's procedure sends to our window while we wait for it: we answer meanwhile.
    EXPECT_EQ(SendWindowMessage(peerWindow, kMsgSendBack, mine, 5), 5001);
}

TEST_F(MessagingProcessTest, PostsFromSeveralProcessesArriveInOrderPerSender)
{
    uint32_t mine = OwnWindow();
    ASSERT_NE(mine, 0u);
    constexpr int kEach = 20000;
    std::vector<std::unique_ptr<ChildProcess>> posters;
    for (int sender = 1; sender <= 3; ++sender) {
        posters.push_back(ChildProcess::Start({MSG_PEER, "post", std::to_string(mine),
                                               std::to_string(kEach), std::to_string(sender)}));
        ASSERT_TRUE(posters.back());
    }
    DispatchUntil(3 * kEach);
    EXPECT_EQ(order_.Report(), 3 * kEach);
    for (int sender = 1; sender <= 3; ++sender)
        EXPECT_EQ(order_.Last(sender), kEach);
    for (auto &poster : posters)
        EXPECT_EQ(poster->ReadLine(), "posted " + std::to_string(kEach));
}

TEST_F(MessagingProcessTest, TenThousandQueuedMessagesAllArrive)
{
    uint32_t mine = OwnWindow();
    ASSERT_NE(mine, 0u);
    // The helper posts without any retry while this thread does not dispatch.
    auto poster = ChildProcess::Start({MSG_PEER, "flood", std::to_string(mine)});
    ASSERT_TRUE(poster);
    auto flooded = poster->ReadLine();
    ASSERT_TRUE(flooded);
    int queued = std::stoi(flooded->substr(8));
    EXPECT_GE(queued, 10000);
    // Full: the next post fails at once rather than waiting for room, and says why, so that a
    // sender that counts what a window lost tells a full queue from a window that is gone.
    EXPECT_EQ(poster->ReadLine(), "again 0");
    EXPECT_EQ(poster->Wait(), 0);
    EXPECT_EQ(PostWindowMessageResult(mine, kMsgNumbered, 0, 0), PostResult::Full);
    EXPECT_EQ(PostWindowMessageResult(0x7FFFFFF0, kMsgNumbered, 0, 0), PostResult::Failed);

    DispatchUntil(queued);
    EXPECT_EQ(order_.Report(), queued);
    // Drained, the queue takes posts again.
    EXPECT_EQ(PostWindowMessageResult(mine, kMsgNumbered, 0, queued + 1), PostResult::Queued);
    EXPECT_EQ(DispatchMessages(0), 1);
    EXPECT_EQ(order_.Report(), queued + 1);
}

TEST_F(MessagingProcessTest, SendToAProcessThatDiesBeforeAnsweringReturnsZero)
{
    uint32_t window = 0;
    auto peer = PeerWindow("PeerClass", &window);
    ASSERT_TRUE(peer);
    EXPECT_EQ(SendWindowMessage(window, kMsgDie, 0, 0), 0);
    EXPECT_EQ(WTERMSIG(peer->Wait()), SIGKILL);
    EXPECT_FALSE(IsLiveWindow(window));
}

TEST_F(MessagingProcessTest, SendToAProcessKilledWhileItStallsReturnsZero)
{
    uint32_t window = 0;
    auto peer = PeerWindow("PeerClass", &window);
    ASSERT_TRUE(peer);
    std::thread killer([&] {
        if (peer->WaitForLine("stalling"))
            peer->Kill(SIGKILL);
    });
    EXPECT_EQ(SendWindowMessage(window, kMsgStall, 0, 0), 0);
    killer.join();
}

TEST_F(MessagingProcessTest, TwoProcessesSendingToEachOtherBothComplete)
{
    auto a = ChildProcess::Start({MSG_PEER, "pair", "PairA", "PairB", "300"});
    auto b = ChildProcess::Start({MSG_PEER, "pair", "PairB", "PairA", "300"});
    ASSERT_TRUE(a && b);
    ASSERT_TRUE(a->WaitForLine("ready"));
    ASSERT_TRUE(b->WaitForLine("ready"));
    a->WriteLine("go");
    b->WriteLine("go");
    // Each send returns its round number: 1 + 2 + ... + 300.
    auto DoneLine = [](ChildProcess &child) {
        for (;;) {
            auto line = child.ReadLine();
            if (!line || line->rfind("done ", 0) == 0)
                return line.value_or("(no answer)");
        }
    };
    EXPECT_EQ(DoneLine(*a), "done 45150");
    EXPECT_EQ(DoneLine(*b), "done 45150");
}

TEST_F(MessagingProcessTest, FindAndLiveTestBeforeAndAfterTheOwnerIsKilled)
{
    uint32_t first = 0;
    uint32_t second = 0;
    auto older = PeerWindow("Shared", &first);
    auto newer = PeerWindow("Shared", &second);
    ASSERT_TRUE(older && newer);
    EXPECT_EQ(FindMessageWindow("Shared", "Peer"), first);
    EXPECT_EQ(FindMessageWindow("Shared", nullptr), first);

    older->Kill(SIGKILL);
    older->Wait();
    EXPECT_FALSE(IsLiveWindow(first));
    EXPECT_FALSE(PostWindowMessage(first, kMsgNumbered, 0, 1));
    EXPECT_EQ(SendWindowMessage(first, kMsgEcho, 1, 1), 0);
    EXPECT_EQ(FindMessageWindow("Shared", "Peer"), second);

    newer->Kill(SIGKILL);
    newer->Wait();
    EXPECT_EQ(FindMessageWindow("Shared", nullptr), 0u);
    EXPECT_FALSE(IsLiveWindow(second));
}

TEST_F(MessagingProcessTest, OwnerProcessIsKnownUntilADeadOwnersWindowIsClearedAway)
{
    uint32_t window = 0;
    auto peer = PeerWindow("Owned", &window);
    ASSERT_TRUE(peer);
    EXPECT_EQ(WindowOwnerProcess(window), peer->Pid());
    uint32_t own = OwnWindow();
    EXPECT_EQ(WindowOwnerProcess(own), getpid());
    EXPECT_EQ(WindowOwnerProcess(0), 0);
    EXPECT_EQ(WindowOwnerProcess(window + 7 * kMaxWindows), 0); // its slot, a later generation

    peer->Kill(SIGKILL);
    peer->Wait();
    // Asking who owned it neither needs the owner alive nor clears the window away...
    EXPECT_EQ(WindowOwnerProcess(window), peer->Pid());
    EXPECT_EQ(WindowOwnerProcess(window), peer->Pid());
    // ...the live test does, and after that the handle names nothing.
    EXPECT_FALSE(IsLiveWindow(window));
    EXPECT_EQ(WindowOwnerProcess(window), 0);

    EXPECT_TRUE(DestroyMessageWindow(own));
    EXPECT_EQ(WindowOwnerProcess(own), 0);
}

TEST_F(MessagingProcessTest, PostToAHeldQueueDoesNotWaitForTheReceiver)
{
    uint32_t window = 0;
    auto peer = PeerWindow("PeerClass", &window);
    ASSERT_TRUE(peer);
    peer->WriteLine("hold");
    ASSERT_TRUE(peer->WaitForLine("ok hold"));
    for (int32_t i = 1; i <= 500; ++i)
        ASSERT_TRUE(PostWindowMessage(window, kMsgNumbered, 0, i));
    peer->WriteLine("release");
    EXPECT_EQ(SendWindowMessage(window, kMsgReport, 0, 0), 500);
}

TEST_F(MessagingProcessTest, PeerOfAnotherUserIsRefused)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    // The other user must reach the socket, so this test's runtime directory lies below /tmp
    // rather than below the test root, whose parents may be closed to others.
    ScopedRuntimeDir shared(ScopedRuntimeDir::Reach::OtherUsers);
    uint32_t mine = OwnWindow();
    ASSERT_NE(mine, 0u);
    // Open the way for the other user on purpose; the queue must still refuse the datagram.
    std::string socketPath;
    for (const auto &entry : std::filesystem::directory_iterator(shared.Path())) {
        if (entry.path().extension() == ".sock")
            socketPath = entry.path();
    }
    ASSERT_FALSE(socketPath.empty());
    chmod(shared.Path().c_str(), 0711);
    chmod(socketPath.c_str(), 0666);
    auto stranger = ChildProcess::Start({MSG_PEER, "wake-as", "65534", socketPath});
    ASSERT_TRUE(stranger);
    const auto sent = stranger->ReadLine();
    if (sent == "sent 0")
        GTEST_SKIP() << "user 65534 cannot reach " << socketPath << " on this machine";
    ASSERT_EQ(sent, "sent 1");
    uint64_t refusedBefore = ReadMessageCounters().refused;
    DispatchMessages(0);
    EXPECT_EQ(ReadMessageCounters().refused, refusedBefore + 1);
    DestroyMessageWindow(mine);
}

} // namespace
