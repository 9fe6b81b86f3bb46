// SPDX-License-Identifier: MIT
#include "tools/rctl/bridges/lirc_server.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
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

bool FillAddress(const std::string &path, sockaddr_un *address)
{
    *address = {};
    address->sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof address->sun_path)
        return false;
    std::memcpy(address->sun_path, path.data(), path.size());
    return true;
}

// True when a program accepts connections on the socket at `address`.
bool SomeoneListens(const sockaddr_un &address)
{
    const int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0)
        return false;
    const bool listens =
        connect(probe, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    close(probe);
    return listens;
}

// Makes room for the socket at `path`: its directory made when missing, a socket nobody
// listens on any more removed. False with `*error` when the place is taken.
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
    if (SomeoneListens(address)) {
        *error = "another program listens on " + path +
                 " already; stop it, or give "
                 "--socket another path";
        return false;
    }
    if (unlink(path.c_str()) != 0 && errno != ENOENT) {
        *error = ErrnoText("cannot remove the old socket " + path, errno);
        return false;
    }
    return true;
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
    if (bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0 ||
        chmod(path.c_str(), 0666) != 0 || listen(fd, 64) != 0 || stat(path.c_str(), &status) != 0) {
        *error = ErrnoText("cannot listen on " + path, errno);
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

LircServer::~LircServer()
{
    for (Client &client : clients_)
        close(client.fd);
    close(fd_);
    struct stat status {};
    if (lstat(path_.c_str(), &status) == 0 && status.st_dev == device_ && status.st_ino == inode_)
        unlink(path_.c_str());
}

bool LircServer::Wait(int otherFd, int timeoutMs)
{
    std::vector<pollfd> fds;
    fds.reserve(clients_.size() + 2);
    fds.push_back({fd_, POLLIN, 0});
    for (const Client &client : clients_)
        fds.push_back(
            {client.fd, static_cast<short>(POLLIN | (client.out.empty() ? 0 : POLLOUT)), 0});
    if (otherFd >= 0)
        fds.push_back({otherFd, POLLIN, 0});
    if (poll(fds.data(), fds.size(), timeoutMs) <= 0)
        return false; // a time-out, or a signal the caller looks at

    // Clients from the back, so that closing one leaves the indexes before it as they are.
    const size_t clientCount = clients_.size();
    for (size_t i = clientCount; i-- > 0;) {
        const short revents = fds[i + 1].revents;
        bool alive = true;
        if (revents & (POLLIN | POLLHUP | POLLERR))
            alive = Read(clients_[i]);
        if (alive && (revents & POLLOUT))
            alive = Flush(clients_[i]);
        if (!alive)
            Close(i, "left");
    }
    if (fds[0].revents & POLLIN)
        Accept();
    return otherFd >= 0 && (fds.back().revents & (POLLIN | POLLHUP | POLLERR));
}

void LircServer::Accept()
{
    for (;;) {
        const int fd = accept4(fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0)
            return; // EAGAIN: no more waiting; anything else: the client went already
        Client client;
        client.fd = fd;
        client.id = nextId_++;
        clients_.push_back(std::move(client));
        if (note_)
            note_("client " + std::to_string(clients_.back().id) + " connected (" +
                  std::to_string(clients_.size()) + " now)");
    }
}

bool LircServer::Read(Client &client)
{
    char buffer[4096];
    for (;;) {
        const ssize_t got = recv(client.fd, buffer, sizeof buffer, 0);
        if (got == 0)
            return false;
        if (got < 0)
            return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
        client.in.append(buffer, static_cast<size_t>(got));
        size_t end;
        while ((end = client.in.find('\n')) != std::string::npos) {
            const std::string line = client.in.substr(0, end);
            client.in.erase(0, end + 1);
            client.out += answer_ ? answer_(line) : std::string();
        }
        if (client.in.size() > kMaxCommandLine)
            return false;
        // A client that sends commands but never reads the replies is not kept for ever.
        if (client.out.size() > 2 * queueLimit_ || !Flush(client))
            return false;
    }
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

void LircServer::Close(size_t index, const char *why)
{
    Client &client = clients_[index];
    close(client.fd);
    if (note_)
        note_("client " + std::to_string(client.id) + " " + why +
              (client.dropped ? "; " + std::to_string(client.dropped) +
                                    " lines were dropped for it, as it did not read them"
                              : std::string()) +
              " (" + std::to_string(clients_.size() - 1) + " now)");
    clients_.erase(clients_.begin() + static_cast<std::ptrdiff_t>(index));
}

} // namespace rctl
