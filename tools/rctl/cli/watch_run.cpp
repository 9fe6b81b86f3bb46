// SPDX-License-Identifier: MIT
#include "tools/rctl/cli/watch_run.h"

#include <atomic>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <sys/eventfd.h>
#include <unistd.h>

namespace rctl {

namespace {

// Set by the handler; a signal handler may only touch lock-free atomics and make calls that are
// safe in one (write).
std::atomic<bool> stopSignalled{false};
// Readable once a stop signal came, for loops that sleep in poll: a signal between their look
// at the flag and their sleep would otherwise go unseen until something else woke them.
int stopFd = -1;

void NoteStop(int)
{
    stopSignalled.store(true, std::memory_order_relaxed);
    if (stopFd >= 0) {
        const int saved = errno; // a handler leaves errno as it found it
        const uint64_t one = 1;
        (void)!write(stopFd, &one, sizeof one);
        errno = saved;
    }
}

bool ParseCount(const char *text, uint64_t *count)
{
    const char *end = text + std::strlen(text);
    const auto [at, ec] = std::from_chars(text, end, *count);
    return ec == std::errc() && at == end && *count > 0;
}

bool ParseSeconds(const char *text, std::chrono::milliseconds *duration)
{
    double seconds = 0;
    const char *end = text + std::strlen(text);
    const auto [at, ec] = std::from_chars(text, end, seconds);
    // A day at most: longer watches are what interrupting is for.
    if (ec != std::errc() || at != end || !(seconds > 0) || seconds > 86400)
        return false;
    *duration = std::chrono::milliseconds(static_cast<int64_t>(seconds * 1000 + 0.5));
    return duration->count() > 0;
}

} // namespace

void CatchStopSignals(IgnoredInterrupt ignored)
{
    if (stopFd < 0)
        stopFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    struct sigaction action {};
    action.sa_handler = NoteStop;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a blocking wait returns at once and the loop sees the flag.
    struct sigaction before {};
    sigaction(SIGINT, nullptr, &before);
    if (ignored == IgnoredInterrupt::Catch || before.sa_handler != SIG_IGN)
        sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

bool StopSignalled()
{
    return stopSignalled.load(std::memory_order_relaxed);
}

int StopSignalFd()
{
    return stopFd;
}

bool ReadStopLimits(const CommandLine &line, StopLimits *limits, std::string *error)
{
    if (const std::string *count = line.Value("--count");
        count != nullptr && !ParseCount(count->c_str(), &limits->count)) {
        *error = "--count takes a whole number above 0, not '" + *count + "'";
        return false;
    }
    if (const std::string *seconds = line.Value("--seconds");
        seconds != nullptr && !ParseSeconds(seconds->c_str(), &limits->duration)) {
        *error =
            "--seconds takes a number of seconds above 0 (at most 86400), not '" + *seconds + "'";
        return false;
    }
    return true;
}

bool LimitReached(const StopLimits &limits, uint64_t seen,
                  std::chrono::steady_clock::time_point start)
{
    if (limits.count != 0 && seen >= limits.count)
        return true;
    return limits.duration.count() != 0 &&
           std::chrono::steady_clock::now() - start >= limits.duration;
}

std::string WatchTime(std::chrono::steady_clock::duration sinceStart)
{
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(sinceStart).count();
    char text[32];
    std::snprintf(text, sizeof text, "%5lld.%03lld", static_cast<long long>(ms / 1000),
                  static_cast<long long>(ms % 1000));
    return text;
}

} // namespace rctl
