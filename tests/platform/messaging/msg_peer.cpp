// SPDX-License-Identifier: MIT
// Helper process for the messaging tests. Its own event loop polls the thread's message
// descriptor beside standard input, as an application would.
//   msg_peer window <class> <title>   a window answering the peer_protocol.h messages; prints
//                                     "ready <handle>"; commands on standard input: "hold"
//                                     (stop dispatching), "release", end of input (exit)
//   msg_peer post <window> <count> <sender>
//                                     posts numbered messages, retrying while the queue is
//                                     full; prints "posted <count>"
//   msg_peer post-once <window> <sequence>
//                                     posts one numbered message as sender 2 and prints
//                                     "post 1" when the post reported success, else "post 0"
//   msg_peer flood <window> [limit]   posts until the queue is full (or `limit` posts went
//                                     through); prints "flooded <n>", then "again <0|1>" for
//                                     one more post
//   msg_peer pair <class> <peer class> <rounds>
//                                     a window; after "go" on standard input sends kMsgEcho to
//                                     the peer <rounds> times; prints "done <sum>"
//   msg_peer wake-as <uid> <socket>   sends a wake-up datagram to <socket> as user <uid>
//   msg_peer claim <ring file>        claims a slot of that ring and never writes it (a
//                                     producer stopped half-way); prints "claimed", then waits
//                                     for the end of its input
//   msg_peer lock-table               takes the shared window table's lock and keeps it;
//                                     prints "locked", then waits for the end of its input
#include "tests/platform/messaging/peer_protocol.h"

#include "platform/messaging/message_counters.h"
#include "platform/messaging/ring_file.h"
#include "platform/messaging/window_table.h"
#include "platform/platform.h"
#include "platform/shared/shared_section.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace irrtest;

namespace {

OrderCheck order;

// Reads one command line from standard input; false at its end.
bool ReadCommand(std::string &line)
{
    line.clear();
    char c;
    while (read(STDIN_FILENO, &c, 1) == 1) {
        if (c == '\n')
            return true;
        line += c;
    }
    return false;
}

int32_t PeerProc(uint32_t window, uint32_t message, uint32_t wParam, int32_t lParam, void *)
{
    switch (message) {
    case kMsgEcho:
        return static_cast<int32_t>(wParam) + lParam;
    case kMsgNumbered:
        order.Record(wParam, lParam);
        return 0;
    case kMsgReport:
        return order.Report();
    case kMsgDie:
        raise(SIGKILL);
        return 0;
    case kMsgSendBack:
        return irr_send(wParam, kMsgEcho, static_cast<uint32_t>(lParam), 1);
    case kMsgStall:
        std::printf("stalling\n");
        for (;;)
            pause();
    case kMsgHold: {
        std::printf("holding\n");
        std::string line;
        while (ReadCommand(line) && line != "answer") {
        }
        return 7;
    }
    case kMsgLast:
        return wParam < 16 ? order.Last(wParam) : -1;
    case kMsgCounter: {
        platform::MessageCounters counters = platform::ReadMessageCounters();
        const uint64_t values[] = {counters.malformed, counters.corrupt, counters.abandoned,
                                   counters.overflow};
        return wParam < 4 ? static_cast<int32_t>(values[wParam]) : -1;
    }
    default:
        return irr_default_proc(window, message, wParam, lParam);
    }
}

// Dispatches messages and takes commands until standard input ends.
int EventLoop(bool (*onCommand)(const std::string &))
{
    bool holding = false;
    for (;;) {
        pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {irr_thread_fd(), POLLIN, 0}};
        if (poll(fds, holding ? 1 : 2, -1) < 0)
            continue;
        if (!holding && fds[1].revents != 0)
            irr_dispatch(0);
        if (fds[0].revents != 0) {
            std::string line;
            if (!ReadCommand(line))
                return 0;
            if (line == "hold")
                holding = true;
            else if (line == "release")
                holding = false;
            else if (onCommand != nullptr && !onCommand(line))
                return 1;
            std::printf("ok %s\n", line.c_str());
        }
    }
}

int RunWindow(const char *className, const char *title)
{
    uint32_t window = irr_create_window(className, title, PeerProc, nullptr);
    if (window == 0)
        return 1;
    std::printf("ready %u\n", window);
    return EventLoop(nullptr);
}

int RunPost(uint32_t window, int count, uint32_t sender)
{
    for (int sequence = 1; sequence <= count; ++sequence) {
        while (!irr_post(window, kMsgNumbered, sender, sequence)) {
            if (!irr_is_window(window))
                return 1;
            usleep(100);
        }
    }
    std::printf("posted %d\n", count);
    return 0;
}

int RunPostOnce(uint32_t window, int sequence)
{
    std::printf("post %d\n", irr_post(window, kMsgNumbered, 2, sequence));
    return 0;
}

int RunFlood(uint32_t window, int limit)
{
    int sent = 0;
    while (sent < limit && irr_post(window, kMsgNumbered, 0, sent + 1))
        ++sent;
    std::printf("flooded %d\n", sent);
    std::printf("again %d\n", irr_post(window, kMsgNumbered, 0, sent + 1));
    return 0;
}

const char *pairPeerClass;
int pairRounds;

bool PairCommand(const std::string &line)
{
    if (line != "go")
        return true;
    uint32_t peer = irr_find_window(pairPeerClass, nullptr);
    long sum = 0;
    for (int round = 1; round <= pairRounds; ++round)
        sum += irr_send(peer, kMsgEcho, static_cast<uint32_t>(round), 0);
    std::printf("done %ld\n", sum);
    return true;
}

int RunPair(const char *className, const char *peerClass, int rounds)
{
    pairPeerClass = peerClass;
    pairRounds = rounds;
    if (irr_create_window(className, "pair", PeerProc, nullptr) == 0)
        return 1;
    std::printf("ready\n");
    return EventLoop(PairCommand);
}

int RunWakeAs(uid_t uid, const char *path)
{
    if (setuid(uid) != 0)
        return 1;
    int fd = socket(AF_UNIX, SOCK_DGRAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path, sizeof address.sun_path - 1);
    uint32_t packet[2] = {0x4952574B, 0};
    ssize_t rc = sendto(fd, packet, sizeof packet, 0, reinterpret_cast<sockaddr *>(&address),
                        sizeof address);
    std::printf("sent %d\n", rc == sizeof packet ? 1 : 0);
    return 0;
}

int RunClaim(const char *ringPath)
{
    auto file = platform::RingFile::Open(ringPath);
    platform::RingClaim claim;
    if (file == nullptr || file->Ring().Claim(0, &claim) != platform::PushResult::Queued)
        return 1;
    std::printf("claimed\n");
    std::string line;
    while (ReadCommand(line)) {
    }
    return 0;
}

int RunLockTable()
{
    auto table = platform::SharedData<platform::WindowTableData>::AttachExisting("messaging");
    if (!table)
        return 1;
    table->lock.Lock();
    std::printf("locked\n");
    std::string line;
    while (ReadCommand(line)) {
    }
    table->lock.Unlock();
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    setvbuf(stdout, nullptr, _IONBF, 0);
    std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "window" && argc == 4)
        return RunWindow(argv[2], argv[3]);
    if (mode == "post" && argc == 5)
        return RunPost(std::strtoul(argv[2], nullptr, 10), std::atoi(argv[3]),
                       std::strtoul(argv[4], nullptr, 10));
    if (mode == "post-once" && argc == 4)
        return RunPostOnce(std::strtoul(argv[2], nullptr, 10), std::atoi(argv[3]));
    if (mode == "flood" && (argc == 3 || argc == 4))
        return RunFlood(std::strtoul(argv[2], nullptr, 10),
                        argc == 4 ? std::atoi(argv[3]) : INT32_MAX);
    if (mode == "pair" && argc == 5)
        return RunPair(argv[2], argv[3], std::atoi(argv[4]));
    if (mode == "wake-as" && argc == 4)
        return RunWakeAs(std::strtoul(argv[2], nullptr, 10), argv[3]);
    if (mode == "claim" && argc == 3)
        return RunClaim(argv[2]);
    if (mode == "lock-table" && argc == 2)
        return RunLockTable();
    return 2;
}
