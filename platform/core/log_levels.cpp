// SPDX-License-Identifier: MIT
#include "platform/core/log_levels.h"

#include <strings.h>

namespace platform {

namespace {

// Turns a comma-separated text into one threshold per category. ParseLogLevels cuts it into items
// and ApplyItem matches each against the names that LogLevelName and LogCategoryName give,
// ignoring case and surrounding blanks. Items apply left to right, so a later one overrides an
// earlier one: "debug,serial:off" leaves everything but serial at debug.
std::string_view Trimmed(std::string_view text)
{
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

bool SameWord(std::string_view text, const char *word)
{
    // The lengths are compared first because a view has no terminator and strncasecmp alone would
    // accept a mere prefix.
    return text.size() == std::char_traits<char>::length(word) &&
           strncasecmp(text.data(), word, text.size()) == 0;
}

// The level a word names (0 for "off"); false when it names none.
bool FindLevel(std::string_view word, uint8_t *level)
{
    if (SameWord(word, "off")) {
        *level = 0;
        return true;
    }
    for (uint8_t l = static_cast<uint8_t>(LogLevel::Error);
         l <= static_cast<uint8_t>(LogLevel::Debug); ++l) {
        if (SameWord(word, LogLevelName(static_cast<LogLevel>(l)))) {
            *level = l;
            return true;
        }
    }
    return false;
}

bool FindCategory(std::string_view word, size_t *category)
{
    for (size_t c = 0; c < kLogCategoryCount; ++c) {
        if (SameWord(word, LogCategoryName(static_cast<LogCategory>(c)))) {
            *category = c;
            return true;
        }
    }
    return false;
}

// Applies one item to `thresholds`; false when it is not understood.
bool ApplyItem(std::string_view item, LogThresholds &thresholds)
{
    const size_t colon = item.find(':');
    // Without a colon the count is npos, which takes the whole item.
    const std::string_view first = Trimmed(item.substr(0, colon));
    uint8_t level = static_cast<uint8_t>(LogLevel::Debug);
    size_t category = 0;
    if (colon == std::string_view::npos) {
        // A lone level sets every category; a lone category keeps the debug level preset above.
        if (FindLevel(first, &level)) {
            thresholds.fill(level);
            return true;
        }
        if (!FindCategory(first, &category))
            return false;
    } else if (!FindCategory(first, &category) ||
               !FindLevel(Trimmed(item.substr(colon + 1)), &level)) {
        // Nothing has been stored yet, so a rejected item such as "serial:" leaves the thresholds
        // as they were.
        return false;
    }
    thresholds[category] = level;
    return true;
}

} // namespace

LogThresholds ParseLogLevels(std::string_view text, std::string *problem)
{
    LogThresholds thresholds{};
    problem->clear();
    size_t start = 0;
    // After the last item start becomes size() + 1, which ends the loop; start == size() is still
    // a valid, empty item and is skipped silently.
    while (start <= text.size()) {
        size_t end = text.find(',', start);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view item = Trimmed(text.substr(start, end - start));
        if (!item.empty() && !ApplyItem(item, thresholds)) {
            // "foo,serial:loud" gives: not understood, skipped: 'foo', 'serial:loud'.
            problem->append(problem->empty() ? "not understood, skipped: '" : ", '");
            problem->append(item);
            problem->push_back('\'');
        }
        start = end + 1;
    }
    return thresholds;
}

} // namespace platform
