// SPDX-License-Identifier: MIT
// Windows within one process: creation, find, destroy, stale handles, direct and cross-thread
// sends, the thread's descriptor, and what the queue refuses to trust.
#include "tests/support/child_process.h"

#include "platform/messaging/message_ring.h"
#include "platform/messaging/messaging_process.h"
#include "platform/messaging/ring_file.h"
#include "platform/messaging/thread_queue.h"
#include "platform/messaging/window_messages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace platform;

namespace {

// What the procedure saw, in arrival order: messages and lParams grow together, so one index names
// the same call in both. It has no lock, because each test that reads it does so on the thread
// that runs the procedure or after joining that thread.
struct Seen {
    std::vector<uint32_t> messages;
    std::vector<int32_t> lParams;
    uint32_t createdAs = 0;
};

// Expects user to point at a Seen that outlives the window's last message. Everything is recorded
// before it is handled, and messages other than WM_USER go on to the default procedure, whose
// handling of WM_CLOSE one test relies on.
int32_t RecordingProc(uint32_t window, uint32_t message, uint32_t wParam, int32_t lParam,
                      void *user)
{
    auto *seen = static_cast<Seen *>(user);
    seen->messages.push_back(message);
    seen->lParams.push_back(lParam);
    if (message == WM_CREATE)
        seen->createdAs = window;
    // The answer is never 0 for the values used here (41 gives 42, 9 gives 10), which sets a
    // delivered send apart from one to a dead window, which returns 0.
    if (message == WM_USER)
        return static_cast<int32_t>(wParam) + 1;
    return DefaultWindowProcedure(window, message, wParam, lParam);
}

// Answering -1 to WM_CREATE vetoes the creation, so CreateMessageWindow returns 0.
int32_t RefusingProc(uint32_t, uint32_t message, uint32_t, int32_t, void *)
{
    return message == WM_CREATE ? -1 : 0;
}

// A zero time-out makes this a snapshot: it reports whether the descriptor is readable now and
// never waits for it to become so.
bool Readable(int fd)
{
    pollfd pfd{fd, POLLIN, 0};
    return poll(&pfd, 1, 0) == 1;
}

class WindowTest : public ::testing::Test {
protected:
    irrtest::ScopedRuntimeDir dir_;
    Seen seen_;
};

TEST_F(WindowTest, CreateDeliversCreateFirstAndRefusalLeavesNoWindow)
{
    uint32_t window = CreateMessageWindow("Class", "Title", &RecordingProc, &seen_);
    ASSERT_NE(window, 0u);
    // No DispatchMessages call has run yet, so WM_CREATE must have reached the procedure inside
    // CreateMessageWindow, already carrying the handle that is returned afterwards.
    ASSERT_EQ(seen_.messages.size(), 1u);
    EXPECT_EQ(seen_.messages[0], WM_CREATE);
    EXPECT_EQ(seen_.createdAs, window);

    EXPECT_EQ(CreateMessageWindow("Refused", "", &RefusingProc, nullptr), 0u);
    // A window that was registered before its WM_CREATE was refused has to be taken out again, or
    // the class would still be found here.
    EXPECT_EQ(FindMessageWindow("Refused", nullptr), 0u);
    EXPECT_EQ(CreateMessageWindow("Class", "Title", nullptr, nullptr), 0u);
    // The class name limit lies between these two calls: 64 characters are refused, 63 are
    // accepted.
    EXPECT_EQ(CreateMessageWindow(std::string(64, 'c'), "Title", &RecordingProc, &seen_), 0u);
    EXPECT_NE(CreateMessageWindow(std::string(63, 'c'), "", &RecordingProc, &seen_), 0u);
}

TEST_F(WindowTest, FindMatchesClassAndTitleOldestFirst)
{
    uint32_t a = CreateMessageWindow("IStandby", "Other", &RecordingProc, &seen_);
    uint32_t b = CreateMessageWindow("IStandby", "Standby", &RecordingProc, &seen_);
    uint32_t c = CreateMessageWindow("IStandby", "Standby", &RecordingProc, &seen_);
    ASSERT_TRUE(a && b && c);
    struct Case {
        const char *className;
        const char *title;
        uint32_t expected;
    };
    // A null class or title matches anything, while an empty title is compared like any other text
    // and so finds nothing. Matching is case-sensitive. Where b and c both fit, the older b wins;
    // with the title left open, a is older still.
    const Case cases[] = {
        {"IStandby", "Standby", b}, {"IStandby", nullptr, a},   {nullptr, "Standby", b},
        {"IStandby", "", 0},        {"istandby", "Standby", 0}, {"Nothing", nullptr, 0},
    };
    for (const auto &k : cases)
        EXPECT_EQ(FindMessageWindow(k.className, k.title), k.expected)
            << (k.className ? k.className : "*") << "/" << (k.title ? k.title : "*");
    // With the oldest match gone the search has to move on to the next one, c, rather than fail.
    ASSERT_TRUE(DestroyMessageWindow(b));
    EXPECT_EQ(FindMessageWindow("IStandby", "Standby"), c);
}

TEST_F(WindowTest, StaleHandlesNeverNameANewerWindow)
{
    // Holds only each 97th handle, starting with the first, which keeps the comparison against all
    // earlier ones cheap while still sampling the whole run.
    std::vector<uint32_t> old;
    // More than there are slots, so every slot is reused at least once.
    for (uint32_t n = 0; n < kMaxWindows + 50; ++n) {
        uint32_t window = CreateMessageWindow("C", "T", &RecordingProc, &seen_);
        ASSERT_NE(window, 0u);
        for (uint32_t earlier : old)
            ASSERT_NE(earlier, window);
        ASSERT_TRUE(DestroyMessageWindow(window));
        if (n % 97 == 0)
            old.push_back(window);
    }
    uint32_t current = CreateMessageWindow("C", "T", &RecordingProc, &seen_);
    EXPECT_TRUE(IsLiveWindow(current));
    for (uint32_t earlier : old) {
        EXPECT_FALSE(IsLiveWindow(earlier));
        EXPECT_FALSE(PostWindowMessage(earlier, WM_USER, 0, 0));
        // A live window would answer 2 here, so 0 shows that the procedure was not reached, even
        // though other windows have used the same slot since.
        EXPECT_EQ(SendWindowMessage(earlier, WM_USER, 1, 0), 0);
    }
    EXPECT_FALSE(IsLiveWindow(0));
    // A number close to a live handle is no handle: the whole value has to match, not just some
    // part of it.
    EXPECT_FALSE(DestroyMessageWindow(current + 1));
}

TEST_F(WindowTest, SendToOwnWindowIsDirectAndCloseDestroysByDefault)
{
    uint32_t window = CreateMessageWindow("C", "T", &RecordingProc, &seen_);
    ASSERT_NE(window, 0u);
    EXPECT_EQ(SendWindowMessage(window, WM_USER, 41, 0), 42);
    EXPECT_EQ(seen_.messages.back(), WM_USER);
    // The close travels through RecordingProc to DefaultWindowProcedure, which destroys the window
    // while the send is still in progress. A procedure that forwards WM_CLOSE must therefore
    // expect its window to be gone when the call returns.
    EXPECT_EQ(SendWindowMessage(window, WM_CLOSE, 0, 0), 0);
    EXPECT_FALSE(IsLiveWindow(window));
    EXPECT_EQ(SendWindowMessage(window, WM_USER, 41, 0), 0);
}

TEST_F(WindowTest, PostsArriveInOrderWhenDispatchedAndKeepTheDescriptorReadable)
{
    uint32_t window = CreateMessageWindow("C", "T", &RecordingProc, &seen_);
    ASSERT_NE(window, 0u);
    int fd = ThreadMessageFd();
    ASSERT_GE(fd, 0);
    // Starts from an empty queue, so that the descriptor's change to readable below can only come
    // from the posts.
    EXPECT_EQ(DispatchMessages(0), 0);
    EXPECT_FALSE(Readable(fd));
    for (int32_t i = 1; i <= 5; ++i)
        ASSERT_TRUE(PostWindowMessage(window, WM_USER + 1, 0, i));
    EXPECT_TRUE(Readable(fd));
    EXPECT_EQ(DispatchMessages(0), 5);
    // The leading 0 is the lParam of WM_CREATE, recorded at creation; the five posts follow it in
    // the order they were made.
    EXPECT_EQ(seen_.lParams, (std::vector<int32_t>{0, 1, 2, 3, 4, 5}));
    EXPECT_FALSE(Readable(fd));
    // Messages queued for a window destroyed meanwhile are dropped, not delivered elsewhere.
    ASSERT_TRUE(PostWindowMessage(window, WM_USER + 1, 0, 6));
    ASSERT_TRUE(DestroyMessageWindow(window));
    DispatchMessages(0);
    // Still 5 means that post 6 was dropped, and also that the destroy itself gave the procedure
    // no message with a different lParam.
    EXPECT_EQ(seen_.lParams.back(), 5);
}

TEST_F(WindowTest, AnotherThreadPostsAndSendsToThisThreadsWindow)
{
    uint32_t window = CreateMessageWindow("C", "T", &RecordingProc, &seen_);
    ASSERT_NE(window, 0u);
    std::atomic<int32_t> sent{0};
    // Starts as true so that the check for false below passes only if the other thread really made
    // the call and was turned down.
    std::atomic<bool> destroyedElsewhere{true};
    std::thread other([&] {
        for (int32_t i = 1; i <= 100; ++i)
            PostWindowMessage(window, WM_USER + 1, 0, i);
        sent = SendWindowMessage(window, WM_USER, 9, 0);
        destroyedElsewhere = DestroyMessageWindow(window);
    });
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The other thread's send can finish only while this thread dispatches, so joining first would
    // leave both waiting. The answer is 9 + 1 = 10, which makes 0 usable as "not answered yet";
    // the deadline ends the loop if no answer comes.
    while (sent.load() == 0 && std::chrono::steady_clock::now() < end)
        DispatchMessages(20);
    other.join();
    EXPECT_EQ(sent.load(), 10);
    EXPECT_FALSE(destroyedElsewhere.load()); // only the owning thread destroys
    // One WM_CREATE, 100 posts and the WM_USER send make 102. Index 0 is the creation, so post i
    // sits at index i, and the send, made after the posts, comes last without overtaking them.
    ASSERT_EQ(seen_.lParams.size(), 102u);
    for (int32_t i = 1; i <= 100; ++i)
        EXPECT_EQ(seen_.lParams[static_cast<size_t>(i)], i);
}

// A thread that sleeps without a time-out is woken by each post that finds it asleep: the
// first by datagram, which asks for its wake descriptor, the later ones through that.
TEST_F(WindowTest, EveryPostWakesAThreadAsleepWithoutATimeOut)
{
    struct Count {
        std::atomic<int32_t> last{0};
    } count;
    std::atomic<uint32_t> window{0};
    std::atomic<bool> stop{false};
    std::thread owner([&] {
        // A lambda without captures can serve as a plain function pointer, so the procedure
        // reaches the counter through the user argument instead.
        window = CreateMessageWindow(
            "Sleeper", "T",
            [](uint32_t w, uint32_t message, uint32_t wParam, int32_t lParam, void *user) {
                if (message == WM_USER + 1)
                    static_cast<Count *>(user)->last = lParam;
                return DefaultWindowProcedure(w, message, wParam, lParam);
            },
            &count);
        while (!stop.load())
            DispatchMessages(-1);
    });
    while (window.load() == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Each post is waited for before the next is made. Sent in a batch, a later post could wake
    // the owner and hide that an earlier one had failed to.
    for (int32_t i = 1; i <= 20; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2)); // asleep again
        ASSERT_TRUE(PostWindowMessage(window.load(), WM_USER + 1, 0, i));
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (count.last.load() != i && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        ASSERT_EQ(count.last.load(), i) << "post " << i << " did not wake the owner";
    }
    // The flag must be set before the post. The owner sleeps without a time-out, so it needs a
    // message to get back to its loop condition, and must find stop already true there. WM_USER +
    // 2 leaves the counter alone.
    stop = true;
    PostWindowMessage(window.load(), WM_USER + 2, 0, 0);
    owner.join();
}

// What a library unloaded on another thread than its window's needs: once the destroy returns,
// the procedure is not running, and nothing (post, queued message, timer) calls it again.
TEST_F(WindowTest, AnotherThreadDestroysAWindowOnceItsProcedureHasReturned)
{
    struct State {
        std::atomic<bool> inside{false}, release{false}, stop{false};
        std::atomic<int> calls{0};
    } state;
    auto proc = [](uint32_t window, uint32_t message, uint32_t wParam, int32_t lParam,
                   void *user) -> int32_t {
        auto *s = static_cast<State *>(user);
        if (message == WM_CREATE)
            return 0;
        // Counts everything except WM_CREATE, timer messages included, so that any late call shows
        // up whatever its message is.
        ++s->calls;
        if (message == WM_USER) {
            s->inside = true;
            // Keeps the owner inside the procedure until the test lets go, giving the destroy a
            // running call that it has to wait for.
            while (!s->release)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return DefaultWindowProcedure(window, message, wParam, lParam);
    };
    std::atomic<uint32_t> window{0};
    std::thread owner([&] {
        window = CreateMessageWindow("Unloaded", "T", proc, &state);
        SetWindowTimer(window, 1, 5);
        while (!state.stop)
            DispatchMessages(5);
    });
    while (window == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(PostWindowMessage(window, WM_USER, 0, 0));
    ASSERT_TRUE(PostWindowMessage(window, WM_USER + 1, 0, 0)); // queued behind it
    // Only once the procedure is known to be running does the destroy below have something to wait
    // for; started earlier, it might finish before the message was even taken.
    while (!state.inside)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));

    std::atomic<bool> destroyed{false};
    std::thread destroyer([&] { destroyed = DestroyMessageWindowFromAnyThread(window); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(destroyed) << "returned while the procedure was still running";
    state.release = true;
    destroyer.join();
    EXPECT_TRUE(destroyed);

    // The total depends on how many timer ticks came before the blocking message, so the test
    // compares with this snapshot instead of a fixed number. It is taken after the destroy
    // returned, from when no further call is allowed.
    const int calls = state.calls;
    EXPECT_FALSE(IsLiveWindow(window));
    EXPECT_FALSE(PostWindowMessage(window, WM_USER + 2, 0, 0));
    EXPECT_FALSE(DestroyMessageWindowFromAnyThread(window));
    std::this_thread::sleep_for(std::chrono::milliseconds(50)); // ten timer periods
    EXPECT_EQ(state.calls, calls) << "a queued message or a timer reached the procedure";
    state.stop = true;
    owner.join();
}

TEST_F(WindowTest, WindowsEndWithTheirThread)
{
    std::atomic<uint32_t> window{0};
    std::thread owner([&] { window = CreateMessageWindow("Gone", "T", &RecordingProc, &seen_); });
    // Joining ends the owning thread without any explicit destroy, and also makes the handle and
    // the recorded messages complete before they are read here.
    owner.join();
    ASSERT_NE(window.load(), 0u);
    EXPECT_FALSE(IsLiveWindow(window.load()));
    EXPECT_EQ(FindMessageWindow("Gone", nullptr), 0u);
    EXPECT_EQ(SendWindowMessage(window.load(), WM_USER, 1, 0), 0);
}

TEST_F(WindowTest, MalformedDatagramsAndEntriesAreDroppedAndCounted)
{
    uint32_t window = CreateMessageWindow("C", "T", &RecordingProc, &seen_);
    ASSERT_NE(window, 0u);
    ThreadQueue *queue = ThreadQueue::Current(false);
    ASSERT_NE(queue, nullptr);
    MessagingProcess *process = MessagingProcess::Get();
    // Counters are compared as differences, so whatever earlier tests in the same process added
    // does not matter.
    MessageCounters before = ReadMessageCounters();

    int fd = socket(AF_UNIX, SOCK_DGRAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string path = process->SocketPath(queue->Id());
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    auto *to = reinterpret_cast<sockaddr *>(&address);
    const char truncated[3] = {1, 2, 3};
    const char tooLong[64] = {};
    // Both packets have the same eight-byte size, so these two are about content rather than
    // length: the first names the right queue, the second the number after it.
    uint32_t wrongMagic[2] = {0x12345678, queue->Id()};
    uint32_t wrongQueue[2] = {0x4952574B, queue->Id() + 1};
    sendto(fd, truncated, sizeof truncated, 0, to, sizeof address);
    sendto(fd, tooLong, sizeof tooLong, 0, to, sizeof address);
    sendto(fd, wrongMagic, sizeof wrongMagic, 0, to, sizeof address);
    sendto(fd, wrongQueue, sizeof wrongQueue, 0, to, sizeof address);
    close(fd);

    // Garbage in the shared ring, as a buggy or hostile writer could leave it.
    auto ring = RingFile::Open(process->RingPath(queue->Id()));
    ASSERT_NE(ring, nullptr);
    // The entry is changed after MakeEntry has finished it, so its contents no longer agree with
    // what was built, as with a half-written entry.
    RingEntry torn = MakeEntry(EntryKind::Post, window, WM_USER + 1, 0, 99);
    torn.lParam = 100;
    // Pushed before the good post, so the reader has to get past the bad entry to reach the 7.
    // Either queued result will do; only a full ring would spoil the test.
    ASSERT_NE(ring->Ring().Push(torn, 0), PushResult::Full);
    ASSERT_TRUE(PostWindowMessage(window, WM_USER + 1, 0, 7));

    // The count covers both ring entries, the dropped one included, although only the second
    // reaches the procedure.
    EXPECT_EQ(DispatchMessages(0), 2);
    EXPECT_EQ(seen_.lParams.back(), 7);
    EXPECT_EQ(std::count(seen_.lParams.begin(), seen_.lParams.end(), 100), 0);
    MessageCounters after = ReadMessageCounters();
    // Four datagrams and one ring entry make 5. This also covers the unchecked sendto calls: a
    // datagram that never arrived would leave the count short.
    EXPECT_EQ(after.malformed - before.malformed, 5u);
    EXPECT_EQ(after.refused, before.refused);
}

} // namespace
