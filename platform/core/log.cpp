// SPDX-License-Identifier: MIT
#include "platform/core/log.h"

#include "platform/core/log_levels.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <unistd.h>

namespace platform {

namespace log_gate {
// Filters log messages through one atomic word, then hands those that pass to standard error, the
// application's handler, or both. The word starts as kUnread, which sends the first LogEnabled
// call into Read to parse IRR_LOG. From then on it is a summary of LogDestinations, published
// again under the mutex whenever a handler is set.
std::atomic<uint32_t> levels{kUnread};
} // namespace log_gate

namespace {

// The longest text a message keeps.
constexpr size_t kMaxText = 1000;

// Where messages go. One per process, never destroyed: threads may log while the process
// exits.
struct LogDestinations {
    // Log holds this through the handler call as well, so handler, user and level are used as one
    // set and calls come one at a time.
    std::mutex mutex;
    bool read = false; // IRR_LOG has been read into toStandardError
    LogThresholds toStandardError{};
    irr_log_handler handler = nullptr;
    void *user = nullptr;
    uint8_t handlerLevel = 0;
};

LogDestinations &Destinations()
{
    // Only the reference is static; the object is on the heap, so no destructor runs for it at
    // exit.
    static LogDestinations &destinations = *new LogDestinations;
    return destinations;
}

// One write, so that lines of several threads and processes do not mix.
void WriteLine(const char *category, const char *level, const char *text)
{
    char line[kMaxText + 64];
    const int length = std::snprintf(line, sizeof line, "irremote[%d] %s %s: %s\n",
                                     static_cast<int>(getpid()), category, level, text);
    // snprintf returns the length the whole line would have had, so it is capped at what the
    // buffer holds without its terminator.
    if (length > 0)
        (void)!write(STDERR_FILENO, line, std::min(static_cast<size_t>(length), sizeof line - 1));
}

// Publishes what the destinations take together; under their lock.
uint32_t PublishLevels(const LogDestinations &d)
{
    uint32_t levels = 0;
    for (size_t c = 0; c < kLogCategoryCount; ++c) {
        // The more talkative destination wins: with 2 for standard error and 3 for the handler,
        // category 1 contributes 3 << 4 = 0x30.
        const uint32_t least = std::max(d.toStandardError[c], d.handlerLevel);
        levels |= least << (4 * c);
    }
    log_gate::levels.store(levels, std::memory_order_relaxed);
    return levels;
}

// Reads IRR_LOG the first time; under the lock.
void ReadEnvironment(LogDestinations &d)
{
    if (d.read)
        return;
    // Set even when IRR_LOG is absent, so the environment is looked at once.
    d.read = true;
    if (const char *levels = std::getenv("IRR_LOG"); levels != nullptr) {
        std::string problem;
        d.toStandardError = ParseLogLevels(levels, &problem);
        // Written directly, since Log would take the mutex that the caller already holds.
        if (!problem.empty())
            WriteLine("log", "warning", ("IRR_LOG: " + problem).c_str());
    }
}

} // namespace

const char *LogCategoryName(LogCategory category)
{
    switch (category) {
    case LogCategory::Serial:
        return "serial";
    case LogCategory::Receiver:
        return "receiver";
    case LogCategory::Pointer:
        return "pointer";
    case LogCategory::Keyboard:
        return "keyboard";
    case LogCategory::Settings:
        return "settings";
    case LogCategory::Messaging:
        return "messaging";
    case LogCategory::Remote:
        return "remote";
    case LogCategory::Shared:
        return "shared";
    }
    return "?";
}

const char *LogLevelName(LogLevel level)
{
    switch (level) {
    case LogLevel::Error:
        return "error";
    case LogLevel::Warning:
        return "warning";
    case LogLevel::Info:
        return "info";
    case LogLevel::Debug:
        return "debug";
    }
    return "?";
}

uint32_t log_gate::Read()
{
    LogDestinations &d = Destinations();
    std::lock_guard lock(d.mutex);
    ReadEnvironment(d);
    return PublishLevels(d);
}

void Log(LogCategory category, LogLevel level, const char *format, ...)
{
    if (!LogEnabled(category, level))
        return;
    char text[kMaxText + 1];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);

    LogDestinations &d = Destinations();
    std::lock_guard lock(d.mutex);
    const auto l = static_cast<uint8_t>(level);
    // The gate passed the message for at least one destination, so each is checked again against
    // its own level.
    if (l <= d.toStandardError[static_cast<size_t>(category)])
        WriteLine(LogCategoryName(category), LogLevelName(level), text);
    if (d.handler != nullptr && l <= d.handlerLevel)
        d.handler(l, LogCategoryName(category), text, d.user);
}

} // namespace platform

extern "C" void irr_set_log_handler(irr_log_handler handler, int level, void *user)
{
    platform::LogDestinations &d = platform::Destinations();
    std::lock_guard lock(d.mutex);
    // Must come before PublishLevels: that overwrites kUnread, after which LogEnabled would no
    // longer call Read and IRR_LOG would go unread.
    platform::ReadEnvironment(d);
    d.handler = handler;
    d.user = user;
    // Without a handler the level is 0, so it adds nothing to the published word.
    d.handlerLevel =
        handler != nullptr ? static_cast<uint8_t>(std::clamp(level, 0, IRR_LOG_DEBUG)) : 0;
    platform::PublishLevels(d);
}
