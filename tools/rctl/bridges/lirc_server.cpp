// SPDX-License-Identifier: MIT
#include "tools/rctl/bridges/lirc_server.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace rctl {

namespace {

// A command line longer than this is no command of the protocol: the client is closed.
constexpr size_t kMaxCommandLine = 1024;

std::string ErrnoText(const std::string &what, int error)
{
    return what + ": " + std::strerror(error);
}

int MsUntil(std::chrono::steady_clock::time_point then, std::chrono::steady_clock::time_point now)
{
    return static_cast<int>(
               std::chrono::duration_cast<std::chrono::milliseconds>(then - now).count()) +
           1;
}

bool FillAddress(const std::string &path, sockaddr_un *address)
{
    *address = {};
    address->sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof address->sun_path)
        return false;
    std::memcpy(address->sun_path, path.data(), path.size());
    return true;
}

// What connecting to the socket at `address` tells of the program that made it.
enum class Liveness {
    Listening, // it accepted: a program listens there
    Stale,     // refused: nobody listens any more
    Gone,      // no socket there any more
    Unknown,   // no answer at once (its queue full, or anything else): it may be alive
};

// Never blocks: the connect is non-blocking, and a connect still in progress is given
// kProbeMs to finish.
Liveness Probe(const sockaddr_un &address, int *cause)
{
    constexpr int kProbeMs = 200;
    *cause = 0;
    const int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (probe < 0) {
        *cause = errno;
        return Liveness::Unknown;
    }
    int error = 0;
    if (connect(probe, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        error = errno;
        if (error == EINPROGRESS) {
            pollfd p{probe, POLLOUT, 0};
            socklen_t size = sizeof error;
            if (poll(&p, 1, kProbeMs) != 1 ||
                getsockopt(probe, SOL_SOCKET, SO_ERROR, &error, &size) != 0)
                error = ETIMEDOUT;
        }
    }
    close(probe);
    *cause = error;
    switch (error) {
    case 0:
        return Liveness::Listening;
    case ECONNREFUSED:
        return Liveness::Stale;
    case ENOENT:
        return Liveness::Gone;
    default:
        return Liveness::Unknown;
    }
}

// Makes room for the socket at `path`: its directory made when missing, a socket nobody
// listens on any more removed. False with `*error` when the place is taken, or may be.
bool PreparePlace(const std::string &path, const sockaddr_un &address, std::string *error)
{
    const size_t slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0) {
        const std::string directory = path.substr(0, slash);
        if (mkdir(directory.c_str(), 0755) != 0 && errno != EEXIST) {
            *error = ErrnoText("cannot make the directory " + directory, errno);
            return false;
        }
    }
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0) {
        if (errno == ENOENT)
            return true;
        *error = ErrnoText(path, errno);
        return false;
    }
    if (!S_ISSOCK(status.st_mode)) {
        *error = path + " exists and is not a socket; it is left alone";
        return false;
    }
    int cause = 0;
    switch (Probe(address, &cause)) {
    case Liveness::Listening:
        *error = "another program listens on " + path +
                 " already; stop it, or give "
                 "--socket another path";
        return false;
    case Liveness::Unknown:
        *error = "another program may still listen on " + path +
                 " (connecting to it: " + std::strerror(cause) +
                 "); its socket is left alone: stop that program, or give --socket another path";
        return false;
    case Liveness::Gone:
        return true;
    case Liveness::Stale:
        break;
    }
    if (unlink(path.c_str()) != 0 && errno != ENOENT) {
        *error = ErrnoText("cannot remove the old socket " + path, errno);
        return false;
    }
    return true;
}

// Binds `fd` to `address` with the socket file's mode 0666: Linux gives a socket file the
// socket's mode (0777) less the umask, so the umask is 0111 for the moment of bind, and no path
// is changed afterwards (a chmod of the path would follow a link put there in between).
bool BindEveryoneMayUse(int fd, const sockaddr_un &address)
{
    const mode_t saved = umask(0111);
    const int bound = bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address);
    const int cause = errno;
    umask(saved);
    errno = cause;
    return bound == 0;
}

} // namespace

std::unique_ptr<LircServer> LircServer::Listen(const std::string &path, Answer answer,
                                               std::string *error, size_t queueLimit)
{
    sockaddr_un address;
    if (!FillAddress(path, &address)) {
        *error = "'" + path + "' cannot name a Unix socket (1 to " +
                 std::to_string(sizeof address.sun_path - 1) + " bytes)";
        return nullptr;
    }
    if (!PreparePlace(path, address, error))
        return nullptr;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        *error = ErrnoText("cannot make a socket", errno);
        return nullptr;
    }
    struct stat status {};
    if (!BindEveryoneMayUse(fd, address) || listen(fd, 64) != 0 ||
        lstat(path.c_str(), &status) != 0) {
        *error = ErrnoText("cannot listen on " + path, errno);
        close(fd);
        return nullptr;
    }
    // What is at the path now is this socket, unless something was put there since bind: then
    // it is not this program's to keep or to remove.
    if (!S_ISSOCK(status.st_mode) || (status.st_mode & 07777) != 0666) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(status.st_mode & 07777));
        *error = "cannot listen on " + path + ": " +
                 (S_ISSOCK(status.st_mode) ? "its socket has mode " + std::string(mode) +
                                                 ", not 0666 (a default ACL of its directory?)"
                                           : std::string("something that is not a socket was "
                                                         "put there meanwhile; it is left alone"));
        close(fd);
        return nullptr;
    }
    return std::unique_ptr<LircServer>(
        new LircServer(fd, path, status.st_dev, status.st_ino, std::move(answer), queueLimit));
}

LircServer::LircServer(int fd, std::string path, dev_t device, ino_t inode, Answer answer,
                       size_t queueLimit)
    : fd_(fd), path_(std::move(path)), device_(device), inode_(inode), answer_(std::move(answer)),
      queueLimit_(queueLimit)
{
}

bool LircServer::ListenTcp(const ListenAddress &address, std::string *error)
{
    std::vector<TcpListener> opened = OpenTcpListeners(address, error);
    if (opened.empty())
        return false;
    tcp_.insert(tcp_.end(), opened.begin(), opened.end());
    return true;
}

LircServer::~LircServer()
{
    for (Client &client : clients_)
        close(client.fd);
    for (const TcpListener &listener : tcp_)
        close(listener.fd);
    close(fd_);
    struct stat status {};
    if (lstat(path_.c_str(), &status) == 0 && status.st_dev == device_ && status.st_ino == inode_)
        unlink(path_.c_str());
}

bool LircServer::Wait(int otherFd, int timeoutMs)
{
    Clock::time_point now = Clock::now();
    auto shorten = [&](int ms) {
        if (timeoutMs < 0 || ms < timeoutMs)
            timeoutMs = ms;
    };
    fds_.clear();
    const bool acceptRests = now < acceptRestsUntil_;
    fds_.push_back({acceptRests ? -1 : fd_, POLLIN, 0});
    for (const TcpListener &listener : tcp_)
        fds_.push_back({acceptRests ? -1 : listener.fd, POLLIN, 0});
    const size_t firstClient = fds_.size();
    if (acceptRests)
        shorten(MsUntil(acceptRestsUntil_, now));
    for (Client &client : clients_) {
        // A client whose command lines wait for their turn is not read: what it sends more
        // waits in its socket, and the client finds the socket full.
        const bool waiting = client.in.find('\n') != std::string::npos;
        const int due = AnswerDueMs(client, now);
        if (due >= 0)
            shorten(due);
        const short events =
            static_cast<short>((waiting ? 0 : POLLIN) | (client.out.empty() ? 0 : POLLOUT));
        fds_.push_back({client.fd, events, 0});
    }
    if (otherFd >= 0)
        fds_.push_back({otherFd, POLLIN, 0});
    if (poll(fds_.data(), fds_.size(), timeoutMs) < 0)
        return false; // a signal the caller looks at
    now = Clock::now();
    const bool other = otherFd >= 0 && (fds_.back().revents & (POLLIN | POLLHUP | POLLERR));

    // Clients from the back, so that closing one leaves the indexes before it as they are.
    const size_t clientCount = clients_.size();
    for (size_t i = clientCount; i-- > 0;) {
        Client &client = clients_[i];
        const short revents = fds_[firstClient + i].revents;
        bool alive = true;
        if (revents & POLLOUT)
            alive = Flush(client);
        // What `otherFd` brought (key presses) goes out before anything more is read.
        if (alive && !other) {
            if (revents & (POLLIN | POLLHUP | POLLERR))
                alive = Read(client);
            if (alive)
                alive = AnswerSome(client, now);
        }
        if (!alive)
            Close(i, "left");
    }
    for (size_t i = 0; i < firstClient && !other; ++i) {
        if (fds_[i].revents & POLLIN)
            Accept(fds_[i].fd, now);
    }
    return other;
}

// The client's bucket of command lines, filled at kRequestsPerSecond up to kRequestBurst.
double LircServer::TokensAt(const Client &client, Clock::time_point now)
{
    const double seconds = std::chrono::duration<double>(now - client.refilled).count();
    return std::min(kRequestBurst, client.tokens + kRequestsPerSecond * seconds);
}

int LircServer::AnswerDueMs(const Client &client, Clock::time_point now) const
{
    if (client.in.find('\n') == std::string::npos)
        return -1;
    if (client.out.size() >= queueLimit_)
        return -1; // its replies wait for it to read: its socket tells when
    const double tokens = TokensAt(client, now);
    if (tokens >= 1)
        return 0;
    return static_cast<int>((1 - tokens) / kRequestsPerSecond * 1000) + 1;
}

bool LircServer::AnswerSome(Client &client, Clock::time_point now)
{
    client.tokens = TokensAt(client, now);
    client.refilled = now;
    size_t at = 0;
    size_t end;
    for (int answered = 0;
         answered < kAnswersPerTurn && client.tokens >= 1 && client.out.size() < queueLimit_ &&
         (end = client.in.find('\n', at)) != std::string::npos;
         ++answered) {
        client.tokens -= 1;
        const std::string_view line(client.in.data() + at, end - at);
        if (answer_)
            client.out += answer_(line);
        at = end + 1;
    }
    client.in.erase(0, at);
    return at == 0 || Flush(client);
}

void LircServer::Accept(int listener, Clock::time_point now)
{
    // A burst of newcomers does not keep the loop here either.
    constexpr int kAcceptsPerTurn = 64;
    for (int i = 0; i < kAcceptsPerTurn; ++i) {
        sockaddr_storage peer{};
        socklen_t peerSize = sizeof peer;
        const int fd = RoomForOneMore() ? accept4(listener, reinterpret_cast<sockaddr *>(&peer),
                                                  &peerSize, SOCK_NONBLOCK | SOCK_CLOEXEC)
                                        : (errno = EMFILE, -1);
        if (fd < 0) {
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                // The newcomer stays in the socket's queue, which stays readable: polling it
                // now would spin. It rests, and is looked at again when a client leaves.
                acceptRestsUntil_ = now + kAcceptRest;
                if (!atDescriptorLimit_ && warning_)
                    warning_(ErrnoText("no descriptor is left for a new client (" +
                                           std::to_string(clients_.size()) +
                                           " served); newcomers wait until one leaves",
                                       errno));
                atDescriptorLimit_ = true;
            }
            return; // EAGAIN: no more waiting; anything else: the client went already
        }
        atDescriptorLimit_ = false;
        Client client;
        client.fd = fd;
        client.id = nextId_++;
        client.refilled = now;
        client.peer = ShowSocketAddress(reinterpret_cast<sockaddr *>(&peer), peerSize);
        if (!client.peer.empty()) {
            // A key's line goes out at once, not held back to join the next one.
            const int on = 1;
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        }
        clients_.push_back(std::move(client));
        if (note_)
            note_(Name(clients_.back()) + " connected (" + std::to_string(clients_.size()) +
                  " now)");
    }
}

// False when the descriptor a client would get is one of the last kSpareDescriptors below the
// process's limit (a new descriptor takes the lowest free number).
bool LircServer::RoomForOneMore() const
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return true;
    const int lowest = fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    if (lowest < 0)
        return false;
    close(lowest);
    return static_cast<rlim_t>(lowest) + kSpareDescriptors < limit.rlim_cur;
}

bool LircServer::Read(Client &client)
{
    // One buffer a turn: a client that sends without pause is served as often as the others.
    char buffer[4096];
    const ssize_t got = recv(client.fd, buffer, sizeof buffer, 0);
    if (got == 0)
        return false;
    if (got < 0)
        return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    client.in.append(buffer, static_cast<size_t>(got));
    const size_t lastEnd = client.in.rfind('\n');
    const size_t unended =
        lastEnd == std::string::npos ? client.in.size() : client.in.size() - lastEnd - 1;
    return unended <= kMaxCommandLine;
}

bool LircServer::Flush(Client &client)
{
    while (!client.out.empty()) {
        const ssize_t sent =
            send(client.fd, client.out.data(), client.out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0)
            return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
        client.out.erase(0, static_cast<size_t>(sent));
    }
    return true;
}

void LircServer::Broadcast(std::string_view line)
{
    for (size_t i = clients_.size(); i-- > 0;) {
        Client &client = clients_[i];
        if (client.out.size() + line.size() > queueLimit_) {
            ++client.dropped;
            ++dropped_;
            continue;
        }
        client.out.append(line);
        ++sent_;
        if (!Flush(client))
            Close(i, "went away");
    }
}

std::string LircServer::Name(const Client &client)
{
    return "client " + std::to_string(client.id) +
           (client.peer.empty() ? std::string() : " (" + client.peer + ")");
}

void LircServer::Close(size_t index, const char *why)
{
    Client &client = clients_[index];
    close(client.fd);
    acceptRestsUntil_ = {}; // a descriptor is free again for a newcomer
    if (note_)
        note_(Name(client) + " " + why +
              (client.dropped ? "; " + std::to_string(client.dropped) +
                                    " lines were dropped for it, as it did not read them"
                              : std::string()) +
              " (" + std::to_string(clients_.size() - 1) + " now)");
    clients_.erase(clients_.begin() + static_cast<std::ptrdiff_t>(index));
}

} // namespace rctl
