// SPDX-License-Identifier: MIT
// The listening Unix socket of `rctl lircd`, its TCP ports (--listen) and their clients: each
// broadcast line goes to every client without ever waiting for one, and the command lines clients
// send are answered, a few at a time and at a bounded rate per client, so that no client holds up
// the others.
#pragma once

#include "tools/rctl/bridges/tcp_listen.h"

#include <poll.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace rctl {

/// A Unix stream socket at a path, and TCP ports if asked, with any number of clients, all
/// served alike whichever socket they came through. Every descriptor is
/// non-blocking: a client that does not read has its lines queued up to a limit and then
/// dropped and counted, so the caller never waits for it. Each turn of Wait does a bounded
/// amount of work for each client, and a client's command lines are answered at most
/// kRequestsPerSecond a second (after a first kRequestBurst): the rest wait, unread, in its
/// socket until their turn.
class LircServer {
public:
    /// What a client's command line is answered with (a reply packet, or "" for nothing).
    using Answer = std::function<std::string(std::string_view line)>;
    /// Told about clients that come and go, for --verbose.
    using Note = std::function<void(const std::string &text)>;

    /// Bytes queued for one client beyond which broadcast lines are dropped for it.
    static constexpr size_t kDefaultQueueLimit = 64 * 1024;
    /// Command lines a client may have answered in a row, and then a second.
    static constexpr double kRequestBurst = 100;
    static constexpr double kRequestsPerSecond = 100;
    /// Command lines answered for one client in one turn of Wait.
    static constexpr int kAnswersPerTurn = 16;
    /// Descriptor numbers below the process's limit (RLIMIT_NOFILE) that no client takes: the
    /// drivers in this process need descriptors of their own to hand on a key.
    static constexpr int kSpareDescriptors = 16;
    /// How long the listening socket rests when no descriptor is left for a new client.
    static constexpr std::chrono::milliseconds kAcceptRest{500};

    /// Listens on `path`, its directory made when missing (one level). A socket left there by a
    /// program that ended (connecting is refused) is replaced; a socket another program listens
    /// on or may listen on (its queue full, or no answer at once), or a file that is not a
    /// socket, is left alone and is an error; nothing here blocks. The socket is made readable
    /// and writable by everyone (0666), as clients of the protocol expect, through the umask of
    /// the moment of bind (no path is changed after it): call it before the process starts
    /// threads, as the umask is the whole process's. Null with `*error` on failure.
    static std::unique_ptr<LircServer> Listen(const std::string &path, Answer answer,
                                              std::string *error,
                                              size_t queueLimit = kDefaultQueueLimit);
    /// Also listens on TCP at every address `address` resolves to. False with `*error`, and
    /// nothing added, when one of them cannot be listened on.
    bool ListenTcp(const ListenAddress &address, std::string *error);

    /// Closes every client and the TCP ports, and removes the socket, unless another program
    /// has put its own there since.
    ~LircServer();
    LircServer(const LircServer &) = delete;
    LircServer &operator=(const LircServer &) = delete;

    /// Waits up to `timeoutMs` for the clients, the listening socket and `otherFd` (-1: none),
    /// and serves every client that is ready, a bounded amount each: new connections, command
    /// lines, queued lines, hang ups. True when `otherFd` is readable: then only queued lines
    /// are sent, and the caller hands on what `otherFd` brought before any client is read.
    /// Returns at once while answers are due that a turn did not reach.
    bool Wait(int otherFd, int timeoutMs);

    /// Sends `line` to every client: at once where its socket takes it, queued behind what it
    /// has not taken yet, dropped for a client whose queue is full.
    void Broadcast(std::string_view line);

    void SetNote(Note note) { note_ = std::move(note); }
    /// Told, once each time it starts, that no descriptor is left for new clients.
    void SetWarning(Note warning) { warning_ = std::move(warning); }
    size_t Clients() const { return clients_.size(); }
    /// Lines sent or queued, and lines dropped for clients too slow to read, over all clients.
    uint64_t LinesSent() const { return sent_; }
    uint64_t LinesDropped() const { return dropped_; }
    const std::string &path() const { return path_; }
    /// The TCP ports listened on, with the addresses they have.
    const std::vector<TcpListener> &tcpListeners() const { return tcp_; }

private:
    using Clock = std::chrono::steady_clock;
    struct Client {
        int fd = -1;
        uint64_t id = 0;
        std::string peer; // "127.0.0.1:40312" for a TCP client; empty for the Unix socket's
        std::string in;   // command lines read, not answered yet, and one not ended yet
        std::string out;  // bytes the socket has not taken yet
        uint64_t dropped = 0;
        double tokens = kRequestBurst; // command lines it may have answered now
        Clock::time_point refilled{};
    };

    LircServer(int fd, std::string path, dev_t device, ino_t inode, Answer answer,
               size_t queueLimit);
    void Accept(int listener, Clock::time_point now);
    bool RoomForOneMore() const;
    bool Read(Client &client);  // false when the client is gone
    bool Flush(Client &client); // false when the client is gone
    // Answers what the client's turn allows; false when the client is gone.
    bool AnswerSome(Client &client, Clock::time_point now);
    // Milliseconds until the client's next command line may be answered; -1: none waits.
    int AnswerDueMs(const Client &client, Clock::time_point now) const;
    static double TokensAt(const Client &client, Clock::time_point now);
    void Close(size_t index, const char *why);
    // "client 3", "client 3 (127.0.0.1:40312)": as --verbose names it.
    static std::string Name(const Client &client);

    int fd_;
    std::vector<TcpListener> tcp_;
    std::string path_;
    dev_t device_;
    ino_t inode_;
    Answer answer_;
    size_t queueLimit_;
    Note note_;
    Note warning_;
    std::vector<Client> clients_;
    std::vector<pollfd> fds_;              // kept from turn to turn: no allocation per turn
    Clock::time_point acceptRestsUntil_{}; // the listening sockets are not polled before then
    bool atDescriptorLimit_ = false;       // told once, until a client is accepted again
    uint64_t nextId_ = 1;
    uint64_t sent_ = 0;
    uint64_t dropped_ = 0;
};

} // namespace rctl
