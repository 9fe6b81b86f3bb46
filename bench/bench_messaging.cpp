// SPDX-License-Identifier: MIT
// The message service between processes, beside a raw Unix-socket round trip measured in the
// same run: post latency (post to procedure, one way, receiver asleep), post throughput, send
// round trip, and a broadcast to 16 client processes that sleep (as the receiver's tick posts a
// key code word to every client window): the sender's CPU time per client, beside that of a
// bare eventfd wake-up of as many sleeping processes, and the time until the last of them has
// it. The peers are this program run again (fork and exec) with "peer".
#include "platform/messaging/window_messages.h"

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <sched.h>
#include <string>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace platform;

namespace {

constexpr uint32_t kMsgStamp = WM_USER + 1;     // wParam:lParam = send time in ns
constexpr uint32_t kMsgCount = WM_USER + 2;     // counted
constexpr uint32_t kMsgEcho = WM_USER + 3;      // returns wParam
constexpr uint32_t kMsgLatency = WM_USER + 4;   // returns the wParam-th percentile, ns
constexpr uint32_t kMsgCounted = WM_USER + 5;   // returns the count
constexpr uint32_t kMsgLatencyAt = WM_USER + 6; // returns the wParam-th latency kept, ns
constexpr int kRounds = 3000;
constexpr int kThroughputMessages = 500000;
constexpr int kBroadcastClients = 16;
constexpr int kBroadcastRounds = 1000;

int64_t NowNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

double Percentile(std::vector<int64_t> values, int percent)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    size_t at = std::min(values.size() - 1, values.size() * static_cast<size_t>(percent) / 100);
    return static_cast<double>(values[at]);
}

// The peer's state: one-way latencies of stamped posts, and a counter.
struct PeerState {
    std::vector<int64_t> latencies;
    int32_t count = 0;
};

int32_t PeerProc(uint32_t window, uint32_t message, uint32_t wParam, int32_t lParam, void *user)
{
    auto *state = static_cast<PeerState *>(user);
    switch (message) {
    case kMsgStamp: {
        int64_t sent = static_cast<int64_t>((static_cast<uint64_t>(wParam) << 32) |
                                            static_cast<uint32_t>(lParam));
        state->latencies.push_back(NowNs() - sent);
        return 0;
    }
    case kMsgCount:
        ++state->count;
        return 0;
    case kMsgEcho:
        return static_cast<int32_t>(wParam);
    case kMsgLatency:
        return static_cast<int32_t>(Percentile(state->latencies, static_cast<int>(wParam)));
    case kMsgCounted:
        return state->count;
    case kMsgLatencyAt:
        return wParam < state->latencies.size() ? static_cast<int32_t>(state->latencies[wParam])
                                                : -1;
    default:
        return DefaultWindowProcedure(window, message, wParam, lParam);
    }
}

int RunPeer(const char *title)
{
    PeerState state;
    state.latencies.reserve(kRounds);
    if (CreateMessageWindow("BenchPeer", title, &PeerProc, &state) == 0)
        return 1;
    return RunMessageLoop();
}

int RunEcho(int fd)
{
    char byte;
    while (read(fd, &byte, 1) == 1) {
        if (write(fd, &byte, 1) != 1)
            return 1;
    }
    return 0;
}

pid_t StartSelf(const char *self, std::vector<std::string> args)
{
    args.insert(args.begin(), self);
    std::vector<char *> argv;
    for (auto &arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        execv(self, argv.data());
        _exit(127);
    }
    return pid;
}

double RawRoundTripP50(const char *self)
{
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0)
        return 0;
    fcntl(pair[0], F_SETFD, FD_CLOEXEC); // only the echo end goes to the child
    pid_t echo = StartSelf(self, {"echo", std::to_string(pair[1])});
    close(pair[1]);
    std::vector<int64_t> rtt;
    char byte = 'x';
    for (int n = 0; n < kRounds; ++n) {
        int64_t start = NowNs();
        if (write(pair[0], &byte, 1) != 1 || read(pair[0], &byte, 1) != 1)
            break;
        rtt.push_back(NowNs() - start);
        usleep(50); // as for posts: the other side is asleep when each round starts
    }
    close(pair[0]);
    waitpid(echo, nullptr, 0);
    return Percentile(rtt, 50) / 1000.0;
}

void Figure(const char *name, double value, const char *unit)
{
    std::printf("FIGURE %s %.2f %s\n", name, value, unit);
}

int64_t ThreadCpuNs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

uint32_t FindPeer(const std::string &title)
{
    for (int tries = 0; tries < 5000; ++tries) {
        if (uint32_t peer = FindMessageWindow("BenchPeer", title.c_str()))
            return peer;
        usleep(1000);
    }
    return 0;
}

// Runs `broadcast` once a round, each round after every client has fallen asleep again, at the
// receiver's real-time priority where the system allows it, as the receiver's tick does with a
// key code word. Returns the sender's CPU time per client of each round; false in `ok` when a
// round failed.
template <typename Broadcast>
std::vector<int64_t> SenderCpuPerClient(Broadcast broadcast, bool *realtime, bool *ok)
{
    sched_param fifo{};
    fifo.sched_priority = 10;
    *realtime = sched_setscheduler(0, SCHED_FIFO, &fifo) == 0;
    std::vector<int64_t> cpuPerClient;
    for (int round = 0; *ok && round < kBroadcastRounds; ++round) {
        usleep(2000); // every client is asleep again
        const int64_t cpu = ThreadCpuNs();
        *ok = broadcast() && *ok;
        cpuPerClient.push_back((ThreadCpuNs() - cpu) / kBroadcastClients);
    }
    sched_param normal{};
    sched_setscheduler(0, SCHED_OTHER, &normal);
    return cpuPerClient;
}

// What one broadcast costs: the sender's CPU time per client (median over the rounds), the
// time from the start of a round until the last client's procedure had the message (p50), and
// the floor beneath the first: the same for a bare eventfd write to each of as many processes
// asleep in epoll_wait, the cheapest wake-up of a sleeping process the kernel offers.
struct BroadcastFigures {
    double cpuUsPerClient = 0;
    double lastArrivalP50Us = 0;
    double rawWakeCpuUsPerClient = 0;
};

// Broadcasts stamped posts to `kBroadcastClients` peer processes, each asleep when a round
// starts.
bool MeasureBroadcast(const char *self, BroadcastFigures *figures)
{
    std::vector<pid_t> pids;
    std::vector<uint32_t> peers;
    for (int i = 0; i < kBroadcastClients; ++i)
        pids.push_back(StartSelf(self, {"peer", "Client" + std::to_string(i)}));
    for (int i = 0; i < kBroadcastClients; ++i)
        peers.push_back(FindPeer("Client" + std::to_string(i)));
    bool ok = std::find(peers.begin(), peers.end(), 0u) == peers.end();

    bool realtime = false;
    const std::vector<int64_t> cpuPerClient = SenderCpuPerClient(
        [&] {
            const uint64_t now = static_cast<uint64_t>(NowNs());
            bool posted = true;
            for (uint32_t peer : peers)
                posted = PostWindowMessage(peer, kMsgStamp, static_cast<uint32_t>(now >> 32),
                                           static_cast<int32_t>(static_cast<uint32_t>(now))) &&
                         posted;
            return posted;
        },
        &realtime, &ok);

    std::vector<int64_t> lastArrival;
    for (int round = 0; ok && round < kBroadcastRounds; ++round) {
        int64_t last = 0;
        for (uint32_t peer : peers)
            last = std::max<int64_t>(
                last, SendWindowMessage(peer, kMsgLatencyAt, static_cast<uint32_t>(round), 0));
        lastArrival.push_back(last);
    }
    for (uint32_t peer : peers)
        PostWindowMessage(peer, WM_CLOSE, 0, 0);
    for (pid_t pid : pids) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
    std::printf("broadcast to %d client processes, %d rounds, sender %s\n", kBroadcastClients,
                kBroadcastRounds, realtime ? "SCHED_FIFO 10" : "in the default scheduler");
    figures->cpuUsPerClient = Percentile(cpuPerClient, 50) / 1000.0;
    figures->lastArrivalP50Us = Percentile(lastArrival, 50) / 1000.0;
    return ok;
}

// The floor: an eventfd write to each of `kBroadcastClients` forked processes asleep in
// epoll_wait on it.
bool MeasureRawWake(BroadcastFigures *figures)
{
    std::vector<int> wakes;
    std::vector<pid_t> sleepers;
    for (int i = 0; i < kBroadcastClients; ++i) {
        const int wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (wake < 0)
            break;
        const pid_t pid = fork();
        if (pid == 0) {
            const int epoll = epoll_create1(0);
            epoll_event event{};
            event.events = EPOLLIN;
            event.data.fd = wake;
            epoll_ctl(epoll, EPOLL_CTL_ADD, wake, &event);
            for (;;) {
                uint64_t count;
                if (epoll_wait(epoll, &event, 1, -1) == 1)
                    (void)!read(wake, &count, sizeof count);
            }
        }
        wakes.push_back(wake);
        sleepers.push_back(pid);
    }
    bool ok = static_cast<int>(wakes.size()) == kBroadcastClients &&
              std::find(sleepers.begin(), sleepers.end(), -1) == sleepers.end();
    usleep(100000); // every sleeper is in epoll_wait
    bool realtime = false;
    const std::vector<int64_t> cpuPerClient = SenderCpuPerClient(
        [&] {
            const uint64_t one = 1;
            bool written = true;
            for (int wake : wakes)
                written = write(wake, &one, sizeof one) == sizeof one && written;
            return written;
        },
        &realtime, &ok);
    for (pid_t pid : sleepers) {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    for (int wake : wakes)
        close(wake);
    figures->rawWakeCpuUsPerClient = Percentile(cpuPerClient, 50) / 1000.0;
    return ok;
}

int RunBench(const char *self)
{
    std::string dir = std::filesystem::temp_directory_path() / "irr-bench-XXXXXX";
    if (mkdtemp(dir.data()) == nullptr)
        return 1;
    setenv("IRR_RUNTIME_DIR", dir.c_str(), 1);

    double rawP50 = RawRoundTripP50(self);

    pid_t peerPid = StartSelf(self, {"peer"});
    const uint32_t peer = FindPeer("Peer");
    if (peer == 0)
        return 1;

    for (int n = 0; n < kRounds; ++n) {
        uint64_t now = static_cast<uint64_t>(NowNs());
        PostWindowMessage(peer, kMsgStamp, static_cast<uint32_t>(now >> 32),
                          static_cast<int32_t>(static_cast<uint32_t>(now)));
        usleep(50);
    }
    double postP50 = SendWindowMessage(peer, kMsgLatency, 50, 0) / 1000.0;
    double postP99 = SendWindowMessage(peer, kMsgLatency, 99, 0) / 1000.0;

    int64_t start = NowNs();
    for (int n = 0; n < kThroughputMessages; ++n) {
        while (!PostWindowMessage(peer, kMsgCount, 0, n))
            sched_yield(); // full: let the peer drain
    }
    int32_t counted = SendWindowMessage(peer, kMsgCounted, 0, 0); // queued after every post
    double seconds = static_cast<double>(NowNs() - start) / 1e9;

    std::vector<int64_t> sendRtt;
    for (int n = 0; n < kRounds; ++n) {
        int64_t sendStart = NowNs();
        SendWindowMessage(peer, kMsgEcho, static_cast<uint32_t>(n), 0);
        sendRtt.push_back(NowNs() - sendStart);
    }

    BroadcastFigures broadcast;
    const bool broadcastOk = MeasureBroadcast(self, &broadcast) && MeasureRawWake(&broadcast);

    Figure("post_latency_p50_us", postP50, "us");
    Figure("post_latency_p99_us", postP99, "us");
    Figure("raw_rtt_p50_us", rawP50, "us");
    Figure("post_vs_raw_ratio", rawP50 > 0 ? postP50 / rawP50 : 0, "x");
    Figure("post_throughput_per_s", counted / seconds, "msg/s");
    Figure("send_rtt_p50_us", Percentile(sendRtt, 50) / 1000.0, "us");
    Figure("broadcast_cpu_us_per_client", broadcast.cpuUsPerClient, "us");
    Figure("broadcast_p50_us_16", broadcast.lastArrivalP50Us, "us");
    Figure("raw_wake_cpu_us_per_client", broadcast.rawWakeCpuUsPerClient, "us");

    PostWindowMessage(peer, WM_CLOSE, 0, 0);
    kill(peerPid, SIGTERM);
    waitpid(peerPid, nullptr, 0);
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    return counted == kThroughputMessages && broadcastOk ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc >= 2 && std::strcmp(argv[1], "peer") == 0)
        return RunPeer(argc == 3 ? argv[2] : "Peer");
    if (argc == 3 && std::strcmp(argv[1], "echo") == 0)
        return RunEcho(std::atoi(argv[2]));
    return RunBench("/proc/self/exe");
}
