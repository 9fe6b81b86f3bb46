// SPDX-License-Identifier: MIT
// The wake-up channel between a poster and a queue's owner, on real sockets: a poster asks for
// the owner's wake descriptor with a wake-up and then wakes the owner through it; what comes
// back in its stead is refused without a descriptor left open.
#include "tests/support/child_process.h"

#include "platform/messaging/message_counters.h"
#include "platform/messaging/wake_socket.h"

#include <gtest/gtest.h>

#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

using namespace platform;

namespace {

constexpr uint32_t kQueue = 0x1234;

int OpenDescriptors()
{
    int count = 0;
    DIR *listing = opendir("/proc/self/fd");
    if (listing == nullptr)
        return -1;
    while (dirent *entry = readdir(listing))
        count += entry->d_name[0] != '.';
    closedir(listing);
    return count;
}

bool Readable(int fd)
{
    pollfd pfd{fd, POLLIN, 0};
    return poll(&pfd, 1, 0) == 1;
}

class WakeSocketTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        path_ = dir_.Path() + "/q.sock";
        owner_ = OpenWakeReceiver(path_);
        ASSERT_GE(owner_, 0);
        poster_ = ConnectWakeSender(path_);
        ASSERT_GE(poster_, 0);
        ownerWake_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        ASSERT_GE(ownerWake_, 0);
    }
    void TearDown() override
    {
        close(ownerWake_);
        close(poster_);
        close(owner_);
    }

    // Sends `packet` with `fds` from the owner's socket to the poster, as an owner answers.
    void AnswerWith(const void *packet, size_t size, const std::vector<int> &fds)
    {
        sockaddr_un to{};
        socklen_t length = sizeof to;
        ASSERT_EQ(getsockname(poster_, reinterpret_cast<sockaddr *>(&to), &length), 0);
        iovec iov{const_cast<void *>(packet), size};
        alignas(cmsghdr) unsigned char control[CMSG_SPACE(4 * sizeof(int))] = {};
        msghdr message{};
        message.msg_name = &to;
        message.msg_namelen = length;
        message.msg_iov = &iov;
        message.msg_iovlen = 1;
        if (!fds.empty()) {
            message.msg_control = control;
            message.msg_controllen = CMSG_SPACE(fds.size() * sizeof(int));
            cmsghdr *rights = CMSG_FIRSTHDR(&message);
            rights->cmsg_level = SOL_SOCKET;
            rights->cmsg_type = SCM_RIGHTS;
            rights->cmsg_len = CMSG_LEN(fds.size() * sizeof(int));
            std::memcpy(CMSG_DATA(rights), fds.data(), fds.size() * sizeof(int));
        }
        ASSERT_EQ(sendmsg(owner_, &message, 0), static_cast<ssize_t>(size));
    }

    irrtest::ScopedRuntimeDir dir_;
    std::string path_;
    int owner_ = -1;
    int poster_ = -1;
    int ownerWake_ = -1;
};

TEST_F(WakeSocketTest, APosterThatAskedWakesTheOwnerThroughItsDescriptor)
{
    // A plain wake-up is not answered.
    ASSERT_EQ(SendWake(poster_, kQueue), WakeResult::Sent);
    EXPECT_EQ(DrainWakes(owner_, kQueue, ownerWake_), 1u);
    EXPECT_EQ(TakeWakeDescriptor(poster_, kQueue), -1);

    // Two asks before the poster looks: both count as wake-ups, one descriptor is kept.
    const int before = OpenDescriptors();
    ASSERT_EQ(SendWake(poster_, kQueue, true), WakeResult::Sent);
    ASSERT_EQ(SendWake(poster_, kQueue, true), WakeResult::Sent);
    EXPECT_EQ(DrainWakes(owner_, kQueue, ownerWake_), 2u);
    const int wake = TakeWakeDescriptor(poster_, kQueue);
    ASSERT_GE(wake, 0);
    EXPECT_EQ(OpenDescriptors(), before + 1);
    EXPECT_EQ(fcntl(wake, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);

    EXPECT_FALSE(Readable(ownerWake_));
    EXPECT_TRUE(WriteWake(wake));
    EXPECT_TRUE(Readable(ownerWake_));
    // A counter at its ceiling already has wake-ups waiting: that is no failure.
    uint64_t taken = 0;
    ASSERT_EQ(read(ownerWake_, &taken, sizeof taken), static_cast<ssize_t>(sizeof taken));
    const uint64_t highest = UINT64_MAX - 1;
    ASSERT_EQ(write(ownerWake_, &highest, sizeof highest), static_cast<ssize_t>(sizeof highest));
    EXPECT_TRUE(WriteWake(wake));
    close(wake);
}

// What may come back instead of an answer: the poster keeps no descriptor of it, and writes a
// wake-up into nothing but a non-blocking eventfd.
TEST_F(WakeSocketTest, AnythingButOneNonBlockingEventFdIsRefused)
{
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    const int blocking = eventfd(0, EFD_CLOEXEC);
    ASSERT_GE(blocking, 0);
    const int other = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    ASSERT_GE(other, 0);
    const WakePacket answer{kWakeAnswerMagic, kQueue};
    const WakePacket wrongQueue{kWakeAnswerMagic, kQueue + 1};
    const WakePacket wakeUp{kWakeMagic, kQueue};
    const char shortPacket[3] = {1, 2, 3};
    const struct {
        const char *what;
        const void *packet;
        size_t size;
        std::vector<int> fds;
        bool malformed;
    } cases[] = {
        {"a pipe", &answer, sizeof answer, {pipeFds[1]}, false},
        {"a blocking eventfd", &answer, sizeof answer, {blocking}, false},
        {"two descriptors", &answer, sizeof answer, {ownerWake_, other}, false},
        {"no descriptor", &answer, sizeof answer, {}, false},
        {"another queue's answer", &wrongQueue, sizeof wrongQueue, {ownerWake_}, true},
        {"a wake-up", &wakeUp, sizeof wakeUp, {ownerWake_}, true},
        {"a short packet", shortPacket, sizeof shortPacket, {ownerWake_}, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const int before = OpenDescriptors();
        const uint64_t malformed = ReadMessageCounters().malformed;
        AnswerWith(c.packet, c.size, c.fds);
        EXPECT_EQ(TakeWakeDescriptor(poster_, kQueue), -1);
        EXPECT_EQ(OpenDescriptors(), before);
        EXPECT_EQ(ReadMessageCounters().malformed, malformed + (c.malformed ? 1 : 0));
    }
    // After all that, a good answer is still taken.
    AnswerWith(&answer, sizeof answer, {ownerWake_});
    const int wake = TakeWakeDescriptor(poster_, kQueue);
    EXPECT_GE(wake, 0);
    close(wake);
    close(other);
    close(blocking);
    close(pipeFds[0]);
    close(pipeFds[1]);
}

} // namespace
