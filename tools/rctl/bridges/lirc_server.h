// SPDX-License-Identifier: MIT
// The listening Unix socket of `rctl lircd` and its clients: each broadcast line goes to every
// client without ever waiting for one, and the command lines clients send are answered.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace rctl {

/// A Unix stream socket at a path, with any number of clients. Every descriptor is
/// non-blocking: a client that does not read has its lines queued up to a limit and then
/// dropped and counted, so the caller never waits for it.
class LircServer {
public:
    /// What a client's command line is answered with (a reply packet, or "" for nothing).
    using Answer = std::function<std::string(std::string_view line)>;
    /// Told about clients that come and go, for --verbose.
    using Note = std::function<void(const std::string &text)>;

    /// Bytes queued for one client beyond which broadcast lines are dropped for it.
    static constexpr size_t kDefaultQueueLimit = 64 * 1024;

    /// Listens on `path`, its directory made when missing (one level). A socket left there by a
    /// program that ended is replaced; a socket another program listens on, or a file that is
    /// not a socket, is left alone and is an error. The socket is made readable and writable
    /// by everyone (0666), as clients of the protocol expect. Null with `*error` on failure.
    static std::unique_ptr<LircServer> Listen(const std::string &path, Answer answer,
                                              std::string *error,
                                              size_t queueLimit = kDefaultQueueLimit);
    /// Closes every client and removes the socket, unless another program has put its own
    /// there since.
    ~LircServer();
    LircServer(const LircServer &) = delete;
    LircServer &operator=(const LircServer &) = delete;

    /// Waits up to `timeoutMs` for the clients, the listening socket and `otherFd` (-1: none),
    /// serving every client that is ready: new connections, command lines, queued lines, hang
    /// ups. True when `otherFd` is readable.
    bool Wait(int otherFd, int timeoutMs);

    /// Sends `line` to every client: at once where its socket takes it, queued behind what it
    /// has not taken yet, dropped for a client whose queue is full.
    void Broadcast(std::string_view line);

    void SetNote(Note note) { note_ = std::move(note); }
    size_t Clients() const { return clients_.size(); }
    /// Lines sent or queued, and lines dropped for clients too slow to read, over all clients.
    uint64_t LinesSent() const { return sent_; }
    uint64_t LinesDropped() const { return dropped_; }
    const std::string &path() const { return path_; }

private:
    struct Client {
        int fd = -1;
        uint64_t id = 0;
        std::string in;  // bytes of a command line not ended yet
        std::string out; // bytes the socket has not taken yet
        uint64_t dropped = 0;
    };

    LircServer(int fd, std::string path, dev_t device, ino_t inode, Answer answer,
               size_t queueLimit);
    void Accept();
    bool Read(Client &client);  // false when the client is gone
    bool Flush(Client &client); // false when the client is gone
    void Close(size_t index, const char *why);

    int fd_;
    std::string path_;
    dev_t device_;
    ino_t inode_;
    Answer answer_;
    size_t queueLimit_;
    Note note_;
    std::vector<Client> clients_;
    uint64_t nextId_ = 1;
    uint64_t sent_ = 0;
    uint64_t dropped_ = 0;
};

} // namespace rctl
