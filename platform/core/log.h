// SPDX-License-Identifier: MIT
// The drivers' log: messages by category and level. The drivers run inside other people's
// processes, so the log is silent unless IRR_LOG asks for messages on standard error or the
// application set a handler (irr_set_log_handler in platform/platform.h).
#pragma once

#include "platform/platform.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace platform {

/// What a message is about.
enum class LogCategory : uint8_t {
    Serial,
    Receiver,
    Pointer,
    Keyboard,
    Settings,
    Messaging,
    Remote,
    Shared
};
inline constexpr size_t kLogCategoryCount = 8;
static_assert(kLogCategoryCount * 4 <= 32, "the levels of every category fit in one word");

/// How much a message matters, most severe first; 0 stands for no level at all ("off").
enum class LogLevel : uint8_t {
    Error = IRR_LOG_ERROR,
    Warning = IRR_LOG_WARNING,
    Info = IRR_LOG_INFO,
    Debug = IRR_LOG_DEBUG,
};

/// The category's name as IRR_LOG and the handler spell it: "serial", "receiver", ...
const char *LogCategoryName(LogCategory category);
/// The level's name as IRR_LOG spells it: "error", "warning", "info", "debug".
const char *LogLevelName(LogLevel level);

namespace log_gate {
/// Per category 4 bits (category 0 lowest): the least severe level that any destination takes,
/// 0 for none. kUnread until IRR_LOG has been read.
extern std::atomic<uint32_t> levels;
inline constexpr uint32_t kUnread = UINT32_MAX;
/// Reads IRR_LOG (once per process) and returns the levels.
uint32_t Read();
} // namespace log_gate

/// True when a message of this category and level goes anywhere: one load and a comparison.
/// Callers whose arguments cost something to make ask first.
inline bool LogEnabled(LogCategory category, LogLevel level)
{
    uint32_t levels = log_gate::levels.load(std::memory_order_relaxed);
    if (levels == log_gate::kUnread) [[unlikely]]
        levels = log_gate::Read();
    const uint32_t least = (levels >> (4 * static_cast<unsigned>(category))) & 0xF;
    return static_cast<uint32_t>(level) <= least;
}

/// Writes one message (a printf format for one line, without its line end) to standard error
/// when IRR_LOG asks for it, and to the application's handler when its level takes it. When
/// neither does, nothing is formatted or allocated. Any thread; a text beyond 1000 bytes is cut.
void Log(LogCategory category, LogLevel level, const char *format, ...)
    __attribute__((format(printf, 3, 4)));

} // namespace platform
