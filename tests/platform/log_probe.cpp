// SPDX-License-Identifier: MIT
// Helper process for the log tests: logs one message per category and level, each saying what
// it is ("serial warning"), and exits. What reaches standard error is IRR_LOG's doing alone.
#include "platform/core/log.h"

int main()
{
    using platform::LogLevel;
    for (size_t c = 0; c < platform::kLogCategoryCount; ++c) {
        const auto category = static_cast<platform::LogCategory>(c);
        for (LogLevel level : {LogLevel::Error, LogLevel::Warning, LogLevel::Info, LogLevel::Debug})
            platform::Log(category, level, "%s %s", platform::LogCategoryName(category),
                          platform::LogLevelName(level));
    }
    return 0;
}
