// SPDX-License-Identifier: MIT
#include "platform/messaging/wake_socket.h"

#include "platform/messaging/message_counters.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform {

namespace {

// A fresh non-blocking datagram socket, and in `address` the address of `path`; -1 when the
// path does not fit in an address or no socket can be made.
int SocketFor(const std::string &path, sockaddr_un &address)
{
    if (path.size() >= sizeof address.sun_path) {
        errno = ENAMETOOLONG;
        return -1;
    }
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
}

// True for a non-blocking eventfd, the only descriptor a wake-up may be written to: a post
// never waits.
bool IsWakeEventFd(int fd)
{
    char link[32];
    char target[32];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t length = readlink(link, target, sizeof target - 1);
    if (length <= 0)
        return false;
    target[length] = '\0';
    const int flags = fcntl(fd, F_GETFL);
    return std::strcmp(target, "anon_inode:[eventfd]") == 0 && flags >= 0 &&
           (flags & O_NONBLOCK) != 0;
}

// Sends the owner's wake descriptor to the poster that asked for it, at its own address. A
// poster without one, or a full socket, gets nothing: it asks again with its next wake-up.
void Answer(int receiverFd, const sockaddr_un &poster, socklen_t posterLength, uint32_t queue,
            int answerFd)
{
    if (posterLength <= sizeof poster.sun_family)
        return;
    WakePacket packet{kWakeAnswerMagic, queue};
    iovec iov{&packet, sizeof packet};
    alignas(cmsghdr) unsigned char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    message.msg_name = const_cast<sockaddr_un *>(&poster);
    message.msg_namelen = posterLength;
    message.msg_iov = &iov;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr *rights = CMSG_FIRSTHDR(&message);
    rights->cmsg_level = SOL_SOCKET;
    rights->cmsg_type = SCM_RIGHTS;
    rights->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(rights), &answerFd, sizeof answerFd);
    ssize_t rc;
    do
        rc = sendmsg(receiverFd, &message, MSG_DONTWAIT | MSG_NOSIGNAL);
    while (rc < 0 && errno == EINTR);
}

} // namespace

int OpenWakeReceiver(const std::string &path)
{
    sockaddr_un address;
    int fd = SocketFor(path, address);
    if (fd < 0)
        return -1;
    int on = 1;
    bool bound = setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof on) == 0 &&
                 bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    if (!bound && errno == EADDRINUSE && IsStaleWakeSocket(path)) {
        unlink(path.c_str());
        bound = bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    }
    // bind gives the file the umask's mode; the directory is private, so nobody else can
    // reach it before it is made private too.
    if (!bound || chmod(path.c_str(), 0600) != 0) {
        if (bound)
            unlink(path.c_str());
        close(fd);
        return -1;
    }
    return fd;
}

int ConnectWakeSender(const std::string &path)
{
    sockaddr_un address;
    int fd = SocketFor(path, address);
    if (fd < 0)
        return -1;
    // An address of its own, chosen by the kernel, so that the owner can answer. Without one
    // the owner is still woken, by datagram every time.
    sockaddr_un self{};
    self.sun_family = AF_UNIX;
    (void)bind(fd, reinterpret_cast<sockaddr *>(&self), sizeof self.sun_family);
    int rc;
    do
        rc = connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
    while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        int error = errno;
        close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

WakeResult SendWake(int senderFd, uint32_t queue, bool ask)
{
    WakePacket packet{ask ? kWakeAskMagic : kWakeMagic, queue};
    ssize_t rc;
    do
        rc = send(senderFd, &packet, sizeof packet, MSG_DONTWAIT | MSG_NOSIGNAL);
    while (rc < 0 && errno == EINTR);
    if (rc >= 0 || errno == EAGAIN || errno == EWOULDBLOCK)
        return WakeResult::Sent; // a full socket already has wake-ups waiting
    return WakeResult::Gone;
}

int TakeWakeDescriptor(int senderFd, uint32_t queue)
{
    int found = -1;
    for (;;) {
        WakePacket packet{};
        iovec iov{&packet, sizeof packet};
        alignas(cmsghdr) unsigned char control[CMSG_SPACE(4 * sizeof(int))];
        msghdr message{};
        message.msg_iov = &iov;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        const ssize_t got = recvmsg(senderFd, &message, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return found;
        // The socket is connected: only the owner's socket can have sent this. What it carries
        // is still looked at: exactly one descriptor, a non-blocking eventfd.
        int fds[4];
        size_t count = 0;
        for (cmsghdr *c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
            if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS)
                continue;
            const size_t n = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
            for (size_t i = 0; i < n && count < std::size(fds); ++i)
                std::memcpy(&fds[count++], CMSG_DATA(c) + i * sizeof(int), sizeof(int));
        }
        const bool answer = got == sizeof packet &&
                            (message.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) == 0 &&
                            packet.magic == kWakeAnswerMagic && packet.queue == queue;
        if (answer && count == 1 && found < 0 && IsWakeEventFd(fds[0])) {
            found = fds[0];
            continue;
        }
        if (!answer)
            CountMalformed(1);
        for (size_t i = 0; i < count; ++i)
            close(fds[i]);
    }
}

bool WriteWake(int wakeFd)
{
    const uint64_t one = 1;
    ssize_t rc;
    do
        rc = write(wakeFd, &one, sizeof one);
    while (rc < 0 && errno == EINTR);
    // EAGAIN: the counter is as high as it goes, so the owner has wake-ups waiting.
    return rc == sizeof one || (rc < 0 && errno == EAGAIN);
}

bool IsStaleWakeSocket(const std::string &path)
{
    int fd = ConnectWakeSender(path);
    if (fd >= 0) {
        close(fd);
        return false;
    }
    return errno == ECONNREFUSED;
}

uint32_t DrainWakes(int receiverFd, uint32_t queue, int answerFd)
{
    // Read in batches, so that the usual single wake-up costs one call, not a second one to
    // find the socket empty.
    constexpr unsigned kBatch = 8;
    // One byte more than a wake-up, so that a longer datagram shows as such.
    unsigned char data[kBatch][sizeof(WakePacket) + 1];
    alignas(cmsghdr) unsigned char control[kBatch][CMSG_SPACE(sizeof(ucred))];
    sockaddr_un senders[kBatch];
    iovec iov[kBatch];
    mmsghdr messages[kBatch];
    const uid_t me = geteuid();
    uint32_t good = 0;
    for (;;) {
        for (unsigned i = 0; i < kBatch; ++i) {
            iov[i] = {data[i], sizeof data[i]};
            messages[i] = {};
            messages[i].msg_hdr.msg_iov = &iov[i];
            messages[i].msg_hdr.msg_iovlen = 1;
            messages[i].msg_hdr.msg_control = control[i];
            messages[i].msg_hdr.msg_controllen = sizeof control[i];
            messages[i].msg_hdr.msg_name = &senders[i];
            messages[i].msg_hdr.msg_namelen = sizeof senders[i];
        }
        int count =
            recvmmsg(receiverFd, messages, kBatch, MSG_DONTWAIT | MSG_CMSG_CLOEXEC, nullptr);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return good;
        for (int i = 0; i < count; ++i) {
            msghdr &message = messages[i].msg_hdr;
            const ucred *credentials = nullptr;
            for (cmsghdr *c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
                if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_CREDENTIALS &&
                    c->cmsg_len == CMSG_LEN(sizeof(ucred)))
                    credentials = reinterpret_cast<const ucred *>(CMSG_DATA(c));
            }
            if (credentials == nullptr || credentials->uid != me) {
                CountRefused(1);
                continue;
            }
            WakePacket packet;
            if (messages[i].msg_len != sizeof packet ||
                (message.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) != 0) {
                CountMalformed(1);
                continue;
            }
            std::memcpy(&packet, data[i], sizeof packet);
            if ((packet.magic != kWakeMagic && packet.magic != kWakeAskMagic) ||
                packet.queue != queue) {
                CountMalformed(1);
                continue;
            }
            if (packet.magic == kWakeAskMagic && answerFd >= 0)
                Answer(receiverFd, senders[i], message.msg_namelen, queue, answerFd);
            ++good;
        }
        if (count < static_cast<int>(kBatch))
            return good; // what arrives after this is seen at the next look
    }
}

} // namespace platform
