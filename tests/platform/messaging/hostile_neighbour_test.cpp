// SPDX-License-Identifier: MIT
// The message service beside processes of the same user that misbehave: nonsense written into
// a queue's ring, a process stopped half-way through a post or holding the table's lock, a
// flood while a thread waits in a send, and files removed under the service's feet. Real
// processes throughout (fork and exec of msg_peer).
#include "tests/platform/messaging/peer_protocol.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

#include "platform/messaging/message_counters.h"
#include "platform/messaging/messaging_process.h"
#include "platform/messaging/ring_file.h"
#include "platform/messaging/thread_queue.h"
#include "platform/messaging/window_messages.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <future>
#include <random>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using irrtest::ChildProcess;
using namespace irrtest;
using namespace platform;
using namespace std::chrono_literals;

namespace {

// Processor time a process has used so far (user and system), from /proc.
std::chrono::milliseconds CpuTime(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Fields after the command name, which is in parentheses and may hold blanks.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    long long ticks = 0;
    for (int n = 3; n <= 15 && fields >> field; ++n) {
        if (n == 14 || n == 15)
            ticks += std::stoll(field);
    }
    return std::chrono::milliseconds(ticks * 1000 / sysconf(_SC_CLK_TCK));
}

mode_t ModeOf(const std::string &path)
{
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

class HostileNeighbourTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // This thread's own queue, so that the files of the peer's are the only others.
        own_ = CreateMessageWindow("Test", "Own", &DefaultProc, nullptr);
        ASSERT_NE(own_, 0u);
    }

    static int32_t DefaultProc(uint32_t window, uint32_t message, uint32_t wParam, int32_t lParam,
                               void *)
    {
        return DefaultWindowProcedure(window, message, wParam, lParam);
    }

    // Starts a helper window and returns it with its handle.
    std::unique_ptr<ChildProcess> PeerWindow(uint32_t *window)
    {
        auto child = ChildProcess::Start({MSG_PEER, "window", "PeerClass", "Peer"});
        auto line = child ? child->ReadLine() : std::nullopt;
        if (!line || line->rfind("ready ", 0) != 0)
            return nullptr;
        *window = static_cast<uint32_t>(std::stoul(line->substr(6)));
        return child;
    }

    // The path of the peer queue's file with that extension (".ring" or ".sock").
    std::string PeerFile(const std::string &extension) const
    {
        const uint32_t mine = ThreadQueue::Current(false)->Id();
        const std::string own = MessagingProcess::Get()->RingPath(mine);
        for (const auto &entry : std::filesystem::directory_iterator(dir_.Path())) {
            const std::string path = entry.path();
            if (entry.path().filename().string().rfind("q-", 0) == 0 &&
                path.substr(0, path.size() - 5) != own.substr(0, own.size() - 5) &&
                entry.path().extension() == extension)
                return path;
        }
        return {};
    }

    // Posts `count` numbered messages as `sender`, each retried while refused (for at most a
    // few seconds in all); the number that went through.
    static int PostNumbered(uint32_t window, uint32_t sender, int count)
    {
        auto deadline = std::chrono::steady_clock::now() + 5s;
        int sent = 0;
        while (sent < count && std::chrono::steady_clock::now() < deadline) {
            if (PostWindowMessage(window, kMsgNumbered, sender, sent + 1))
                ++sent;
            else
                std::this_thread::sleep_for(1ms);
        }
        return sent;
    }

    // As PeerWindow, with the log's "shared" warnings of the helper appended to `log`.
    std::unique_ptr<ChildProcess> LoggedPeerWindow(const std::string &log, uint32_t *window)
    {
        setenv("IRR_TEST_LOG", log.c_str(), 1);
        setenv("IRR_LOG", "shared:warning", 1);
        auto child =
            ChildProcess::Start({"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>>\"$IRR_TEST_LOG\"",
                                 MSG_PEER, "window", "PeerClass", "Peer"});
        unsetenv("IRR_LOG");
        unsetenv("IRR_TEST_LOG");
        auto line = child ? child->ReadLine() : std::nullopt;
        if (!line || line->rfind("ready ", 0) != 0)
            return nullptr;
        *window = static_cast<uint32_t>(std::stoul(line->substr(6)));
        return child;
    }

    static std::string ReadAll(const std::string &path)
    {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // True once a send to `window` is answered again (a few seconds at most).
    static bool AnswersAgain(uint32_t window)
    {
        for (int attempt = 0; attempt < 300; ++attempt) {
            if (SendWindowMessage(window, kMsgEcho, 40, 2) == 42)
                return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

    ScopedRuntimeDir dir_;
    uint32_t own_ = 0;
};

// Another process of the user writes nonsense into the header or the slots of a queue's ring
// while a message waits in it. Neither the queue's owner nor anyone posting to it crashes; the
// owner finds the ring inconsistent, empties it once and counts it, does not spin, and the
// queue takes messages again.
TEST_F(HostileNeighbourTest, NonsenseInARingCrashesNobodyAndTheOwnerRepairsIt)
{
    struct Case {
        const char *what;
        void (*spoil)(MessageRing ring);
        bool detected; // the owner finds it (fields it never reads back are harmless, and a
                       // head it publishes itself is simply written again)
    };
    const Case cases[] = {
        {"capacity 0", [](MessageRing r) { r.Header().capacity = 0; }, false},
        {"capacity huge", [](MessageRing r) { r.Header().capacity = 0xfffffff0; }, false},
        {"tail far ahead", [](MessageRing r) { r.Header().tail += 123456789; }, true},
        {"tail behind head", [](MessageRing r) { r.Header().tail = 0; }, true},
        {"head far ahead", [](MessageRing r) { r.Header().head = ~0ull - 7; }, false},
        {"slots",
         [](MessageRing r) {
             for (uint64_t p = r.Header().tail; p < r.Header().tail + 3; ++p)
                 r.SlotAt(p).turn = 0x5555555555555555;
         },
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        uint32_t window = 0;
        auto peer = PeerWindow(&window);
        ASSERT_TRUE(peer);
        ASSERT_EQ(PostNumbered(window, 1, 3), 3);
        ASSERT_EQ(SendWindowMessage(window, kMsgLast, 1, 0), 3);

        // A message waits while the ring is spoilt.
        peer->WriteLine("hold");
        ASSERT_TRUE(peer->WaitForLine("ok hold"));
        ASSERT_TRUE(PostWindowMessage(window, kMsgNumbered, 1, 4));
        auto ring = RingFile::Open(PeerFile(".ring"));
        ASSERT_NE(ring, nullptr);
        c.spoil(ring->Ring());
        const auto cpuBefore = CpuTime(peer->Pid());
        peer->WriteLine("release");
        ASSERT_TRUE(peer->WaitForLine("ok release"));

        // Posters are refused until the owner has repaired the ring, then served in order.
        EXPECT_EQ(PostNumbered(window, 2, 5), 5);
        EXPECT_EQ(SendWindowMessage(window, kMsgLast, 2, 0), 5);
        EXPECT_EQ(SendWindowMessage(window, kMsgCounter, 1, 0), c.detected ? 1 : 0);
        std::this_thread::sleep_for(300ms);
        EXPECT_LT(CpuTime(peer->Pid()) - cpuBefore, 150ms) << "the owner spins";
        EXPECT_TRUE(IsLiveWindow(window));
        peer->CloseInput();
        EXPECT_EQ(peer->Wait(), 0);
    }
}

// A process stopped while it holds the table's lock holds up no post, find or live test;
// creating a window waits a while and then gives up instead of hanging.
TEST_F(HostileNeighbourTest, AStoppedHolderOfTheTableLockHoldsUpNoPostOrFind)
{
    uint32_t window = 0;
    auto peer = PeerWindow(&window);
    ASSERT_TRUE(peer);
    auto holder = ChildProcess::Start({MSG_PEER, "lock-table"});
    ASSERT_TRUE(holder && holder->WaitForLine("locked"));
    holder->Kill(SIGSTOP);

    auto lookups = std::async(std::launch::async, [window] {
        bool ok = PostWindowMessage(window, kMsgNumbered, 1, 1);
        ok = FindMessageWindow("PeerClass", "Peer") == window && ok;
        return IsLiveWindow(window) && ok;
    });
    const bool finished = lookups.wait_for(5s) == std::future_status::ready;
    EXPECT_TRUE(finished) << "a post or find waited for the stopped process";
    auto create = std::async(std::launch::async, [] {
        return CreateMessageWindow("Late", "Late", &DefaultProc, nullptr);
    });
    EXPECT_EQ(create.wait_for(5s), std::future_status::ready) << "a create hangs";

    holder->Kill(SIGKILL); // the robust lock passes on; a hung call above would end now
    holder->Wait();
    if (finished) {
        EXPECT_TRUE(lookups.get());
    }
    create.wait();
    EXPECT_EQ(SendWindowMessage(window, kMsgLast, 1, 0), 1);
}

// A process stopped between claiming a slot of a queue's ring and writing it: posts to the
// queue return at once, and the owner gives the slot up after a while and goes on.
TEST_F(HostileNeighbourTest, AProducerStoppedHalfWayHoldsUpNoPostAndOnlyBrieflyTheOwner)
{
    uint32_t window = 0;
    auto peer = PeerWindow(&window);
    ASSERT_TRUE(peer);
    auto stalled = ChildProcess::Start({MSG_PEER, "claim", PeerFile(".ring")});
    ASSERT_TRUE(stalled && stalled->WaitForLine("claimed"));
    stalled->Kill(SIGSTOP);

    auto posts = std::async(std::launch::async, [window] {
        int sent = 0;
        for (int32_t n = 1; n <= 100; ++n)
            sent += PostWindowMessage(window, kMsgNumbered, 3, n);
        return sent;
    });
    ASSERT_EQ(posts.wait_for(5s), std::future_status::ready) << "a post waited";
    EXPECT_EQ(posts.get(), 100);
    EXPECT_EQ(SendWindowMessage(window, kMsgLast, 3, 0), 100);
    EXPECT_EQ(SendWindowMessage(window, kMsgCounter, 2, 0), 1);
    stalled->Kill(SIGKILL);
}

// Others flood a thread while it waits in a send: what it sets aside for its next dispatch is
// bounded like its queue, the flood is refused beyond that, and nothing accepted is lost.
TEST_F(HostileNeighbourTest, AThreadWaitingInASendHoldsABoundedBacklog)
{
    uint32_t window = 0;
    auto peer = PeerWindow(&window);
    ASSERT_TRUE(peer);
    int32_t received = 0;
    uint32_t mine = CreateMessageWindow(
        "Test", "Receiver",
        [](uint32_t, uint32_t message, uint32_t, int32_t, void *user) -> int32_t {
            if (message == kMsgNumbered)
                ++*static_cast<int32_t *>(user);
            return 0;
        },
        &received);
    ASSERT_NE(mine, 0u);

    int flooded = -1;
    std::thread helper([&] {
        if (!peer->WaitForLine("holding"))
            return;
        // Far more than a queue holds: without a bound this would go on growing.
        auto flooder = ChildProcess::Start({MSG_PEER, "flood", std::to_string(mine), "200000"});
        auto line = flooder ? flooder->ReadLine(60s) : std::nullopt;
        if (line && line->rfind("flooded ", 0) == 0)
            flooded = std::stoi(line->substr(8));
        // The flooder's one extra post may find room the owner made meanwhile by setting
        // ring entries aside; then it arrives too.
        auto again = flooder ? flooder->ReadLine(60s) : std::nullopt;
        if (flooded >= 0 && again == "again 1")
            ++flooded;
        peer->WriteLine("answer");
    });
    EXPECT_EQ(SendWindowMessage(window, kMsgHold, 0, 0), 7);
    helper.join();
    ASSERT_GT(flooded, 10000);
    EXPECT_LT(flooded, static_cast<int>(MessageRing::kCapacity));
    while (received < flooded && DispatchMessages(1000) > 0) {
    }
    EXPECT_EQ(received, flooded);
}

// A cleaner removes a queue's socket or ring file while its owner cannot act (stopped here,
// so that nothing is made again too early): a post reports what really happened (a message
// queued without a wake-up is queued; without a ring nothing is), and once the owner runs it
// makes the file again (the socket with mode 0600), and every queued message arrives, from a
// poster that reached the queue before and from newcomers alike.
TEST_F(HostileNeighbourTest, RemovedQueueFilesAreMadeAgainByTheirOwner)
{
    const struct {
        const char *extension;
        const char *newcomerPost; // while the file is missing
    } cases[] = {{".sock", "post 1"}, {".ring", "post 0"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.extension);
        uint32_t window = 0;
        auto peer = PeerWindow(&window);
        ASSERT_TRUE(peer);
        const std::string path = PeerFile(c.extension);
        ASSERT_FALSE(path.empty());
        EXPECT_EQ(ModeOf(path), 0600u);
        ASSERT_TRUE(PostWindowMessage(window, kMsgNumbered, 1, 1));
        ASSERT_EQ(SendWindowMessage(window, kMsgLast, 1, 0), 1);

        peer->Kill(SIGSTOP);
        ASSERT_EQ(unlink(path.c_str()), 0);
        EXPECT_TRUE(PostWindowMessage(window, kMsgNumbered, 1, 2));
        auto newcomer = ChildProcess::Start({MSG_PEER, "post-once", std::to_string(window), "1"});
        ASSERT_TRUE(newcomer);
        EXPECT_EQ(newcomer->ReadLine(), c.newcomerPost);
        const int queuedByNewcomer = c.newcomerPost == std::string("post 1") ? 1 : 0;
        peer->Kill(SIGCONT);

        for (int wait = 0; wait < 500 && ModeOf(path) == 0; ++wait)
            std::this_thread::sleep_for(10ms);
        EXPECT_EQ(ModeOf(path), 0600u) << "not made again";
        auto later = ChildProcess::Start(
            {MSG_PEER, "post-once", std::to_string(window), std::to_string(queuedByNewcomer + 1)});
        ASSERT_TRUE(later);
        EXPECT_EQ(later->ReadLine(), "post 1");
        EXPECT_EQ(SendWindowMessage(window, kMsgLast, 1, 0), 2);
        EXPECT_EQ(SendWindowMessage(window, kMsgLast, 2, 0), queuedByNewcomer + 1);
        EXPECT_TRUE(PostWindowMessage(window, kMsgNumbered, 1, 3));
        EXPECT_EQ(SendWindowMessage(window, kMsgLast, 1, 0), 3);
        peer->CloseInput();
        peer->Wait();
    }
}

// Another process cuts a queue's ring file short while messages flow. Neither the owner nor
// this process, which posts to it, dies of a bus error (lost pages come back as zeroes); the
// owner notices the cut, makes a new ring file in its place and says so in the log, and the
// queue is reached again.
TEST_F(HostileNeighbourTest, ARingCutShortKillsNobodyAndItsOwnerMakesANewOne)
{
    for (const off_t length : {off_t{0}, off_t{4096}}) {
        SCOPED_TRACE(length);
        TempDir logDir("ring-log-");
        const std::string log = logDir.path() + "peer.log";
        uint32_t window = 0;
        auto peer = LoggedPeerWindow(log, &window);
        ASSERT_TRUE(peer);
        ASSERT_EQ(SendWindowMessage(window, kMsgEcho, 1, 2), 3);
        const std::string ring = PeerFile(".ring");
        struct stat before {};
        ASSERT_EQ(stat(ring.c_str(), &before), 0);

        ASSERT_EQ(truncate(ring.c_str(), length), 0);
        for (int i = 0; i < 50; ++i)
            PostWindowMessage(window, kMsgNumbered, 3, i + 1); // touches the lost pages
        EXPECT_TRUE(AnswersAgain(window));
        struct stat after {};
        for (int wait = 0; wait < 300; ++wait) {
            if (stat(ring.c_str(), &after) == 0 && after.st_ino != before.st_ino)
                break;
            std::this_thread::sleep_for(10ms);
        }
        EXPECT_NE(after.st_ino, before.st_ino) << "no new ring file";
        EXPECT_EQ(after.st_size, before.st_size);
        EXPECT_TRUE(AnswersAgain(window));

        peer->CloseInput();
        EXPECT_EQ(peer->Wait(), 0) << "the owner died";
        EXPECT_NE(ReadAll(log).find(" was damaged by another process: made a new ring file"),
                  std::string::npos)
            << ReadAll(log);
    }
}

// Another process cuts the table's file short or writes over it while queues live. Nobody
// dies of a bus error, and a newcomer finds a usable table (rebuilt, and counted in its log)
// where it used to be turned away until every earlier process had gone.
TEST_F(HostileNeighbourTest, ADamagedTableFileKillsNobodyAndNewcomersAreServed)
{
    const struct {
        const char *what;
        void (*damage)(const std::string &path);
    } cases[] = {
        {"cut to nothing",
         [](const std::string &path) { ASSERT_EQ(truncate(path.c_str(), 0), 0); }},
        {"random bytes after the header",
         [](const std::string &path) {
             struct stat st {};
             ASSERT_EQ(stat(path.c_str(), &st), 0);
             std::vector<char> bytes(static_cast<size_t>(st.st_size) - 64);
             std::mt19937 random(26);
             for (char &b : bytes)
                 b = static_cast<char>(random());
             std::ofstream out(path, std::ios::binary | std::ios::in | std::ios::out);
             out.seekp(64);
             out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        uint32_t window = 0;
        auto peer = PeerWindow(&window);
        ASSERT_TRUE(peer);
        ASSERT_EQ(SendWindowMessage(window, kMsgEcho, 1, 2), 3);

        c.damage(dir_.Path() + "/messaging.data");
        // Look-ups touch the table: what used to end this process.
        (void)FindMessageWindow("PeerClass", "Peer");
        (void)IsLiveWindow(window);

        TempDir logDir("table-log-");
        const std::string log = logDir.path() + "newcomer.log";
        uint32_t later = 0;
        auto newcomer = LoggedPeerWindow(log, &later);
        ASSERT_TRUE(newcomer) << "the newcomer is turned away";
        EXPECT_EQ(SendWindowMessage(later, kMsgEcho, 20, 22), 42);
        EXPECT_NE(ReadAll(log).find("/messaging.data was damaged ("), std::string::npos)
            << ReadAll(log);

        newcomer->CloseInput();
        EXPECT_EQ(newcomer->Wait(), 0);
        peer->CloseInput();
        EXPECT_EQ(peer->Wait(), 0) << "the earlier peer died";
    }
}

// The table's file is removed while queues live: the next process makes a table of its own,
// but no live queue loses its files, and the queues that were there keep working.
TEST_F(HostileNeighbourTest, ARemovedTableFileNeverCostsALiveQueueItsFiles)
{
    uint32_t window = 0;
    auto peer = PeerWindow(&window);
    ASSERT_TRUE(peer);
    const std::string ring = PeerFile(".ring");
    const std::string socket = PeerFile(".sock");
    ASSERT_EQ(unlink((dir_.Path() + "/messaging.data").c_str()), 0);

    uint32_t later = 0;
    auto newcomer = PeerWindow(&later);
    ASSERT_TRUE(newcomer);
    EXPECT_TRUE(std::filesystem::exists(ring));
    EXPECT_TRUE(std::filesystem::exists(socket));
    EXPECT_EQ(SendWindowMessage(window, kMsgEcho, 40, 2), 42);
    EXPECT_TRUE(PostWindowMessage(window, kMsgNumbered, 1, 1));
    EXPECT_EQ(SendWindowMessage(window, kMsgLast, 1, 0), 1);
}

} // namespace
