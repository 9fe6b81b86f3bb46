// SPDX-License-Identifier: MIT
// Takeover: three client processes have the driver open, a key is held down on the line, and
// the process running the receiver is killed (SIGKILL), 20 times over; each time a new client
// joins so that three remain. For each kill, the time from the kill until every surviving client
// has received its first key word after it (the released word of the key held across the kill,
// posted by the receiver that took over), and until every survivor has the key down again (read
// afresh by the new receiver, which then runs).
//   takeover_ms_p50, takeover_ms_max: to the first key word, over the kills
//   takeover_key_again_ms_p50, takeover_key_again_ms_max: to the key read down again
// Runs in runtime and configuration directories of its own; pointer events go to the recorder.
#include "bench/bench_support.h"
#include "bench/figure.h"
#include "platform/shared/shared_section.h"
#include "receiver/driver/shared_data.h"
#include "tools/simulator/simulated_receiver.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

constexpr int kKills = 20;
constexpr int kClients = 3;
constexpr int kLineWaitMs = 5000;

// A takeover_client process and the lines it prints.
class Client {
public:
    static std::unique_ptr<Client> Start()
    {
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0)
            return nullptr;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        char *argv[] = {const_cast<char *>(TAKEOVER_CLIENT), nullptr};
        pid_t pid = 0;
        const int rc = posix_spawn(&pid, TAKEOVER_CLIENT, &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        if (rc != 0) {
            close(out[0]);
            return nullptr;
        }
        auto client = std::unique_ptr<Client>(new Client(pid, out[0]));
        if (client->ReadLine().value_or("") != "ready")
            return nullptr;
        return client;
    }
    ~Client()
    {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        close(fd_);
    }

    pid_t pid() const { return pid_; }

    // The next line, or nothing after kLineWaitMs or at the end of the output.
    std::optional<std::string> ReadLine()
    {
        for (;;) {
            const size_t nl = buffer_.find('\n');
            if (nl != std::string::npos) {
                std::string line = buffer_.substr(0, nl);
                buffer_.erase(0, nl + 1);
                return line;
            }
            pollfd pfd{fd_, POLLIN, 0};
            if (poll(&pfd, 1, kLineWaitMs) != 1)
                return std::nullopt;
            char chunk[256];
            const ssize_t n = read(fd_, chunk, sizeof chunk);
            if (n <= 0)
                return std::nullopt;
            buffer_.append(chunk, static_cast<size_t>(n));
        }
    }

    // The next key word line: the word and its arrival time.
    bool NextKey(unsigned *word, long long *ns)
    {
        const std::optional<std::string> line = ReadLine();
        return line && std::sscanf(line->c_str(), "key %x %lld", word, ns) == 2;
    }

private:
    Client(pid_t pid, int fd) : pid_(pid), fd_(fd) {}
    pid_t pid_;
    int fd_;
    std::string buffer_;
};

} // namespace

int main()
{
    bench::DriverScratch scratch;
    if (!scratch.ok()) {
        std::fprintf(stderr, "bench_takeover: cannot create a pseudo-terminal or directories\n");
        return 1;
    }
    platform::PtyMaster &line = scratch.line();
    auto shared = platform::SharedData<pembrix::PembrixShared>::Attach("pembrix");
    if (!shared) {
        std::fprintf(stderr, "bench_takeover: cannot attach the driver's shared data\n");
        return 1;
    }

    std::vector<std::unique_ptr<Client>> clients;
    for (int i = 0; i < kClients; ++i) {
        clients.push_back(Client::Start());
        if (!clients.back()) {
            std::fprintf(stderr, "bench_takeover: a client process did not start\n");
            return 1;
        }
    }

    // The key held down for the whole run, at the line's pace.
    std::atomic<bool> holding{true};
    std::thread remote([&] {
        simulator::SimulatedReceiver sim(line);
        sim.SendByte(0xA0);
        while (holding.load() && sim.SendByte(0x05)) {
        }
    });
    const auto fail = [&](const char *what) {
        std::fprintf(stderr, "bench_takeover: %s\n", what);
        holding = false;
        remote.join();
        return 1;
    };
    unsigned word = 0;
    long long at = 0;
    for (auto &client : clients) {
        if (!client->NextKey(&word, &at) || word != 0x8005)
            return fail("the held key did not arrive at every client");
    }

    std::vector<double> takeoverMs;
    std::vector<double> againMs; // until the new receiver has read the held key down again
    for (int kill = 0; kill < kKills; ++kill) {
        const int32_t owner = shared->ReceiverOwner.load();
        size_t victim = clients.size();
        for (size_t i = 0; i < clients.size(); ++i) {
            if (clients[i]->pid() == owner)
                victim = i;
        }
        if (victim == clients.size())
            return fail("no client runs the receiver");
        const long long killedAt = bench::NowNs();
        clients.erase(clients.begin() + static_cast<long>(victim)); // SIGKILL, then reaped

        long long lastFirst = killedAt;
        long long lastAgain = killedAt;
        for (auto &client : clients) {
            if (!client->NextKey(&word, &at) || word != 0x0005)
                return fail("a survivor was not told that the held key went up");
            lastFirst = std::max(lastFirst, at);
            // The key is still held: the receiver that took over reads it down again.
            if (!client->NextKey(&word, &at) || word != 0x8005)
                return fail("a survivor did not see the held key again");
            lastAgain = std::max(lastAgain, at);
        }
        takeoverMs.push_back(static_cast<double>(lastFirst - killedAt) / 1e6);
        againMs.push_back(static_cast<double>(lastAgain - killedAt) / 1e6);
        clients.push_back(Client::Start());
        if (!clients.back())
            return fail("a client process did not start");
    }
    holding = false;
    remote.join();

    std::printf("kills: %zu\n", takeoverMs.size());
    bench::PrintFigure("takeover_ms_p50", bench::Percentile(takeoverMs, 0.50), "ms");
    bench::PrintFigure("takeover_ms_max", bench::Percentile(takeoverMs, 1.0), "ms");
    bench::PrintFigure("takeover_key_again_ms_p50", bench::Percentile(againMs, 0.50), "ms");
    bench::PrintFigure("takeover_key_again_ms_max", bench::Percentile(againMs, 1.0), "ms");
    return 0;
}
