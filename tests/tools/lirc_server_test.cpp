// SPDX-License-Identifier: MIT
// The socket of rctl lircd with real Unix-socket clients in this process: many clients that come
// and go, one that never reads (it loses lines, the others lose none and nothing waits), the
// commands clients send and the rate they are answered at, and the place of the socket.
#include "tests/support/temp_dir.h"
#include "tools/rctl/bridges/lirc_protocol.h"
#include "tools/rctl/bridges/lirc_server.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using rctl::LircServer;
using namespace std::chrono_literals;

// A client of the socket or of a TCP port: connects, sends, and reads what has arrived.
class Client {
public:
    explicit Client(const std::string &path)
    {
        fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        path.copy(address.sun_path, sizeof address.sun_path - 1);
        connected_ = connect(fd_, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    }
    // A client of the TCP port `listener` listens on.
    static std::unique_ptr<Client> OfPort(int listener)
    {
        sockaddr_storage address{};
        socklen_t size = sizeof address;
        getsockname(listener, reinterpret_cast<sockaddr *>(&address), &size);
        return std::unique_ptr<Client>(new Client(address, size));
    }
    ~Client() { close(fd_); }
    bool connected() const { return connected_; }
    void Send(const std::string &text)
    {
        ASSERT_EQ(write(fd_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    // Everything that arrives within `wait` while `server` is served.
    std::string Read(LircServer &server, std::chrono::milliseconds wait = 200ms)
    {
        std::string got;
        const auto end = std::chrono::steady_clock::now() + wait;
        while (std::chrono::steady_clock::now() < end) {
            server.Wait(-1, 5);
            char buffer[65536];
            const ssize_t n = recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n > 0)
                got.append(buffer, static_cast<size_t>(n));
            if (n == 0)
                break;
        }
        return got;
    }
    // True when the server closed this client.
    bool Closed(LircServer &server)
    {
        for (int i = 0; i < 100; ++i) {
            server.Wait(-1, 5);
            char byte;
            const ssize_t n = recv(fd_, &byte, 1, MSG_DONTWAIT);
            if (n == 0)
                return true;
        }
        return false;
    }
    int fd() const { return fd_; }

private:
    Client(const sockaddr_storage &address, socklen_t size)
    {
        fd_ = socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        connected_ = connect(fd_, reinterpret_cast<const sockaddr *>(&address), size) == 0;
    }

    int fd_ = -1;
    bool connected_ = false;
};

// How many reply packets `text` holds.
size_t Replies(const std::string &text)
{
    size_t count = 0;
    for (size_t at = 0; (at = text.find("END\n", at)) != std::string::npos; at += 4)
        ++count;
    return count;
}

class LircServerTest : public ::testing::Test {
protected:
    void SetUp() override { path_ = dir_.path() + "lircd"; }

    std::unique_ptr<LircServer> Listen(size_t queueLimit = LircServer::kDefaultQueueLimit)
    {
        std::string error;
        const std::vector<rctl::LircRemote> remotes = {{"Media_Remote", {{5, "KEY_5"}}}};
        auto server = LircServer::Listen(
            path_, [=](std::string_view line) { return rctl::LircReply(line, remotes, "v1"); },
            &error, queueLimit);
        EXPECT_TRUE(server) << error;
        return server;
    }
    // Lets the server accept everyone waiting.
    static void Serve(LircServer &server)
    {
        for (int i = 0; i < 10; ++i)
            server.Wait(-1, 5);
    }

    irrtest::TempDir dir_{"lircd-"};
    std::string path_;
};

TEST_F(LircServerTest, ClientsComeAndGoAndAskWhileLinesAreBroadcast)
{
    auto server = Listen();
    ASSERT_TRUE(server);
    struct stat status {};
    ASSERT_EQ(stat(path_.c_str(), &status), 0);
    EXPECT_TRUE(S_ISSOCK(status.st_mode));
    EXPECT_EQ(status.st_mode & 0777, 0666u);

    auto first = std::make_unique<Client>(path_);
    auto second = std::make_unique<Client>(path_);
    ASSERT_TRUE(first->connected() && second->connected());
    Serve(*server);
    EXPECT_EQ(server->Clients(), 2u);
    server->Broadcast("0000000000000005 00 KEY_5 Media_Remote\n");
    EXPECT_EQ(first->Read(*server), "0000000000000005 00 KEY_5 Media_Remote\n");

    // A reply never splits a broadcast line, and broadcasts go on around it.
    second->Send("VERSION\nLIST\n");
    Serve(*server);
    server->Broadcast("0000000000000005 01 KEY_5 Media_Remote\n");
    EXPECT_EQ(second->Read(*server), "0000000000000005 00 KEY_5 Media_Remote\n"
                                     "BEGIN\nVERSION\nSUCCESS\nDATA\n1\nv1\nEND\n"
                                     "BEGIN\nLIST\nSUCCESS\nDATA\n1\nMedia_Remote\nEND\n"
                                     "0000000000000005 01 KEY_5 Media_Remote\n");

    // One leaves, one comes: the newcomer gets the lines from then on.
    first.reset();
    Serve(*server);
    EXPECT_EQ(server->Clients(), 1u);
    Client third(path_);
    Serve(*server);
    server->Broadcast("line 3\n");
    EXPECT_EQ(third.Read(*server), "line 3\n");
    EXPECT_EQ(second->Read(*server), "line 3\n");
    EXPECT_EQ(server->LinesDropped(), 0u);

    // A client that sends a line longer than any command is closed; the others stay.
    third.Send(std::string(5000, 'x'));
    EXPECT_TRUE(third.Closed(*server));
    EXPECT_EQ(server->Clients(), 1u);

    server.reset();
    EXPECT_FALSE(std::filesystem::exists(path_)) << "the socket is removed at the end";
}

TEST_F(LircServerTest, AClientThatDoesNotReadLosesLinesAndHoldsUpNobody)
{
    auto server = Listen(4096);
    ASSERT_TRUE(server);
    Client reader(path_);
    Client sleeper(path_);
    Serve(*server);
    ASSERT_EQ(server->Clients(), 2u);

    // Far more than the sleeper's socket and queue hold; the reader reads as it goes.
    constexpr int kLines = 20000;
    std::string got;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kLines; ++i) {
        server->Broadcast("line " + std::to_string(i) + "\n");
        server->Wait(-1, 0);
        char buffer[65536];
        const ssize_t n = recv(reader.fd(), buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0)
            got.append(buffer, static_cast<size_t>(n));
    }
    got += reader.Read(*server);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);

    std::string expected;
    for (int i = 0; i < kLines; ++i)
        expected += "line " + std::to_string(i) + "\n";
    EXPECT_EQ(got, expected) << "the reader lost lines";
    EXPECT_GT(server->LinesDropped(), 0u);

    // What the sleeper finally reads is whole lines, in order, with gaps where lines dropped.
    const std::string slept = sleeper.Read(*server, 500ms);
    ASSERT_FALSE(slept.empty());
    ASSERT_EQ(slept.back(), '\n');
    int last = -1;
    size_t lines = 0;
    for (size_t at = 0; at < slept.size();) {
        const size_t end = slept.find('\n', at);
        const std::string line = slept.substr(at, end - at);
        ASSERT_EQ(line.rfind("line ", 0), 0u) << line;
        const int number = std::stoi(line.substr(5));
        EXPECT_GT(number, last);
        last = number;
        ++lines;
        at = end + 1;
    }
    EXPECT_EQ(lines + server->LinesDropped(), static_cast<size_t>(kLines));
}

TEST_F(LircServerTest, ThePlaceOfTheSocket)
{
    std::string error;
    auto noAnswer = [](std::string_view) { return std::string(); };

    // A socket a program that ended left behind is replaced.
    {
        const int stale = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        path_.copy(address.sun_path, sizeof address.sun_path - 1);
        ASSERT_EQ(bind(stale, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
        close(stale);
        auto server = LircServer::Listen(path_, noAnswer, &error);
        ASSERT_TRUE(server) << error;

        // One another program listens on is left to it.
        auto second = LircServer::Listen(path_, noAnswer, &error);
        EXPECT_FALSE(second);
        EXPECT_NE(error.find("another program listens on " + path_), std::string::npos) << error;
        EXPECT_TRUE(Client(path_).connected()) << "the first server's socket was touched";
    }
    EXPECT_FALSE(std::filesystem::exists(path_));

    // A file that is not a socket is never replaced.
    std::ofstream(path_) << "keep me\n";
    EXPECT_FALSE(LircServer::Listen(path_, noAnswer, &error));
    EXPECT_NE(error.find("exists and is not a socket"), std::string::npos) << error;
    std::ifstream kept(path_);
    std::string text;
    std::getline(kept, text);
    EXPECT_EQ(text, "keep me");

    // A missing directory is made; a path too long for a socket is refused.
    const std::string deeper = dir_.path() + "lirc/lircd";
    EXPECT_TRUE(LircServer::Listen(deeper, noAnswer, &error)) << error;
    EXPECT_FALSE(LircServer::Listen(dir_.path() + std::string(120, 'x'), noAnswer, &error));
    EXPECT_NE(error.find("cannot name a Unix socket"), std::string::npos) << error;

    // A socket another program put in its place since is not removed at the end.
    const std::string moved = dir_.path() + "moved";
    {
        auto server = LircServer::Listen(dir_.path() + "taken", noAnswer, &error);
        ASSERT_TRUE(server) << error;
        ASSERT_EQ(rename((dir_.path() + "taken").c_str(), moved.c_str()), 0);
        std::ofstream(dir_.path() + "taken") << "theirs\n";
    }
    EXPECT_TRUE(std::filesystem::exists(dir_.path() + "taken"));
}

TEST_F(LircServerTest, CommandsAreAnsweredAtABoundedRateAndNoneIsLost)
{
    auto server = Listen();
    ASSERT_TRUE(server);
    Client asker(path_);
    Client other(path_);
    Serve(*server);
    ASSERT_EQ(server->Clients(), 2u);

    // Far more commands than a client may have answered at once, sent in one go.
    constexpr int kCommands = 300;
    std::string commands;
    for (int i = 0; i < kCommands; ++i)
        commands += "VERSION\n";
    asker.Send(commands);
    const std::string reply = "BEGIN\nVERSION\nSUCCESS\nDATA\n1\nv1\nEND\n";

    // One turn answers a few of them; a line broadcast meanwhile reaches the other client at
    // once, and the asker in between its replies.
    server->Wait(-1, 50);
    server->Broadcast("line 1\n");
    EXPECT_EQ(other.Read(*server, 50ms), "line 1\n");

    std::string got;
    const auto start = std::chrono::steady_clock::now();
    while (got.size() < kCommands * reply.size() + 7 &&
           std::chrono::steady_clock::now() - start < 20s)
        got += asker.Read(*server, 100ms);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const size_t line = got.find("line 1\n");
    ASSERT_NE(line, std::string::npos);
    got.erase(line, 7);
    EXPECT_EQ(got.size(), kCommands * reply.size()) << "answers were lost";
    for (size_t at = 0; at + reply.size() <= got.size(); at += reply.size())
        ASSERT_EQ(got.compare(at, reply.size(), reply), 0) << "at " << at;
    // The first kRequestBurst at once, the rest at kRequestsPerSecond: never faster.
    const double least =
        (kCommands - LircServer::kRequestBurst - 1) / LircServer::kRequestsPerSecond;
    EXPECT_GE(seconds, least * 0.9);
    EXPECT_EQ(server->Clients(), 2u);
}

TEST_F(LircServerTest, TheSocketsModeIsSetWithoutFollowingALinkSwappedIn)
{
    // Another process puts a link to a file of ours in the socket's place the moment the
    // socket appears, again and again: the file's mode must never change.
    const std::string target = dir_.path() + "target";
    std::ofstream(target) << "mine\n";
    ASSERT_EQ(chmod(target.c_str(), 0600), 0);
    const std::string link = dir_.path() + "link";
    const pid_t swapper = fork();
    ASSERT_GE(swapper, 0);
    if (swapper == 0) {
        for (;;) {
            struct stat status {};
            if (lstat(path_.c_str(), &status) == 0 && S_ISSOCK(status.st_mode)) {
                symlink(target.c_str(), link.c_str());
                rename(link.c_str(), path_.c_str());
            }
        }
    }
    // A restrictive umask does not narrow the socket's mode either.
    const mode_t saved = umask(077);
    int listened = 0;
    std::string error;
    for (int i = 0; i < 3000; ++i) {
        unlink(path_.c_str());
        auto server = LircServer::Listen(
            path_, [](std::string_view) { return std::string(); }, &error);
        if (server) {
            ++listened;
            struct stat status {};
            if (lstat(path_.c_str(), &status) == 0 && S_ISSOCK(status.st_mode)) {
                EXPECT_EQ(status.st_mode & 07777, 0666u);
            }
        }
    }
    umask(saved);
    kill(swapper, SIGKILL);
    waitpid(swapper, nullptr, 0);
    struct stat status {};
    ASSERT_EQ(stat(target.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u) << "the mode went through a link to " << target;
    std::printf("listened %d times of 3000; last refusal: %s\n", listened, error.c_str());
}

} // namespace

TEST_F(LircServerTest, TcpClientsAreServedAsTheSocketsClientsAre)
{
    auto server = Listen();
    ASSERT_TRUE(server);
    std::vector<std::string> notes;
    server->SetNote([&](const std::string &text) { notes.push_back(text); });
    std::string error;
    ASSERT_TRUE(server->ListenTcp({"127.0.0.1", 0}, &error)) << error;
    // The IPv6 loopback too, where this machine has IPv6.
    const int probe = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in6 loopback6{};
    loopback6.sin6_family = AF_INET6;
    loopback6.sin6_addr = in6addr_loopback;
    const bool ipv6 =
        probe >= 0 && bind(probe, reinterpret_cast<sockaddr *>(&loopback6), sizeof loopback6) == 0;
    if (probe >= 0)
        close(probe);
    if (ipv6) {
        ASSERT_TRUE(server->ListenTcp({"::1", 0}, &error)) << error;
    }
    const std::vector<rctl::TcpListener> &ports = server->tcpListeners();
    ASSERT_EQ(ports.size(), ipv6 ? 2u : 1u);
    EXPECT_EQ(ports[0].shown.rfind("127.0.0.1:", 0), 0u) << ports[0].shown;
    if (ipv6) {
        EXPECT_EQ(ports[1].shown.rfind("[::1]:", 0), 0u) << ports[1].shown;
    }

    Client local(path_);
    std::vector<std::unique_ptr<Client>> remote;
    for (const rctl::TcpListener &port : ports)
        remote.push_back(Client::OfPort(port.fd));
    Serve(*server);
    ASSERT_EQ(server->Clients(), 1 + ports.size());
    bool named = false;
    for (const std::string &note : notes)
        named = named || note.rfind("client 2 (127.0.0.1:", 0) == 0;
    EXPECT_TRUE(named) << "no note names the TCP client's address: "
                       << ::testing::PrintToString(notes);

    // Every client gets every line, and its command echoed as it sent it.
    server->Broadcast("0000000000000005 00 KEY_5 Media_Remote\n");
    EXPECT_EQ(local.Read(*server), "0000000000000005 00 KEY_5 Media_Remote\n");
    for (auto &client : remote) {
        EXPECT_EQ(client->Read(*server), "0000000000000005 00 KEY_5 Media_Remote\n");
        client->Send("LIST  \r\n");
        EXPECT_EQ(client->Read(*server), "BEGIN\nLIST  \r\nSUCCESS\nDATA\n1\nMedia_Remote\nEND\n");
    }

    // A TCP client's commands wait for their turn as the socket's clients' do.
    std::string flood;
    for (int i = 0; i < 300; ++i)
        flood += "VERSION\n";
    remote[0]->Send(flood);
    const auto start = std::chrono::steady_clock::now();
    const std::string answered = remote[0]->Read(*server, 300ms);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GT(Replies(answered), 0u);
    EXPECT_LE(Replies(answered), LircServer::kRequestBurst +
                                     LircServer::kRequestsPerSecond * seconds +
                                     LircServer::kAnswersPerTurn);

    // A port another server holds is refused, naming it and why; nothing is added.
    auto other = LircServer::Listen(dir_.path() + "other", nullptr, &error);
    ASSERT_TRUE(other) << error;
    const std::string taken = ports[0].shown;
    const auto port = static_cast<uint16_t>(std::stoi(taken.substr(taken.rfind(':') + 1)));
    EXPECT_FALSE(other->ListenTcp({"127.0.0.1", port}, &error));
    EXPECT_NE(error.find("cannot listen on " + taken + ": Address already in use"),
              std::string::npos)
        << error;
    EXPECT_TRUE(other->tcpListeners().empty());

    // Ended, it closes its ports: connecting is refused.
    const int listener = ports[0].fd;
    sockaddr_storage address{};
    socklen_t size = sizeof address;
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr *>(&address), &size), 0);
    remote.clear();
    server.reset();
    const int late = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    EXPECT_NE(connect(late, reinterpret_cast<sockaddr *>(&address), size), 0);
    close(late);
}
