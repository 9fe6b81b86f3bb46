// The message service between two processes, beside a raw Unix-socket round trip measured in
// the same run: post latency (post to procedure, one way, receiver asleep), post throughput,
// and send round trip. The peer is this program run again (fork and exec) with "peer".
#include "platform/messaging/window_messages.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <sched.h>
#include <string>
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
constexpr int kRounds = 3000;
constexpr int kThroughputMessages = 500000;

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
    default:
        return DefaultWindowProcedure(window, message, wParam, lParam);
    }
}

int RunPeer()
{
    PeerState state;
    state.latencies.reserve(kRounds);
    if (CreateMessageWindow("BenchPeer", "Peer", &PeerProc, &state) == 0)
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

int RunBench(const char *self)
{
    std::string dir = std::filesystem::temp_directory_path() / "irr-bench-XXXXXX";
    if (mkdtemp(dir.data()) == nullptr)
        return 1;
    setenv("IRR_RUNTIME_DIR", dir.c_str(), 1);

    double rawP50 = RawRoundTripP50(self);

    pid_t peerPid = StartSelf(self, {"peer"});
    uint32_t peer = 0;
    for (int tries = 0; tries < 5000 && peer == 0; ++tries) {
        peer = FindMessageWindow("BenchPeer", "Peer");
        if (peer == 0)
            usleep(1000);
    }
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

    Figure("post_latency_p50_us", postP50, "us");
    Figure("post_latency_p99_us", postP99, "us");
    Figure("raw_rtt_p50_us", rawP50, "us");
    Figure("post_vs_raw_ratio", rawP50 > 0 ? postP50 / rawP50 : 0, "x");
    Figure("post_throughput_per_s", counted / seconds, "msg/s");
    Figure("send_rtt_p50_us", Percentile(sendRtt, 50) / 1000.0, "us");

    PostWindowMessage(peer, WM_CLOSE, 0, 0);
    kill(peerPid, SIGTERM);
    waitpid(peerPid, nullptr, 0);
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    return counted == kThroughputMessages ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 2 && std::strcmp(argv[1], "peer") == 0)
        return RunPeer();
    if (argc == 3 && std::strcmp(argv[1], "echo") == 0)
        return RunEcho(std::atoi(argv[2]));
    return RunBench("/proc/self/exe");
}
