#include "platform/messaging/wake_socket.h"

#include "platform/messaging/message_counters.h"

#include <cerrno>
#include <cstring>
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

WakeResult SendWake(int senderFd, uint32_t queue)
{
    WakePacket packet{kWakeMagic, queue};
    ssize_t rc;
    do
        rc = send(senderFd, &packet, sizeof packet, MSG_DONTWAIT | MSG_NOSIGNAL);
    while (rc < 0 && errno == EINTR);
    if (rc >= 0 || errno == EAGAIN || errno == EWOULDBLOCK)
        return WakeResult::Sent; // a full socket already has wake-ups waiting
    return WakeResult::Gone;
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

uint32_t DrainWakes(int receiverFd, uint32_t queue)
{
    // Read in batches, so that the usual single wake-up costs one call, not a second one to
    // find the socket empty.
    constexpr unsigned kBatch = 8;
    // One byte more than a wake-up, so that a longer datagram shows as such.
    unsigned char data[kBatch][sizeof(WakePacket) + 1];
    alignas(cmsghdr) unsigned char control[kBatch][CMSG_SPACE(sizeof(ucred))];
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
        }
        int count = recvmmsg(receiverFd, messages, kBatch, MSG_DONTWAIT | MSG_CMSG_CLOEXEC,
                             nullptr);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return good;
        for (int i = 0; i < count; ++i) {
            msghdr &message = messages[i].msg_hdr;
            const ucred *credentials = nullptr;
            for (cmsghdr *c = CMSG_FIRSTHDR(&message); c != nullptr;
                 c = CMSG_NXTHDR(&message, c)) {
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
            if (packet.magic != kWakeMagic || packet.queue != queue) {
                CountMalformed(1);
                continue;
            }
            ++good;
        }
        if (count < static_cast<int>(kBatch))
            return good; // what arrives after this is seen at the next look
    }
}

} // namespace platform
