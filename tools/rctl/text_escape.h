// Showing text from files and scripts to people: control characters and bytes outside ASCII
// escaped, so that a message never carries them to the terminal.
#pragma once

#include <string>
#include <string_view>

namespace rctl {

/// `text` with `\` and `"` escaped by a backslash and every byte below 0x20 or from 0x7f up
/// as `\xNN` (lowercase hex).
std::string EscapeText(std::string_view text);

/// EscapeText in double quotes.
std::string QuoteText(std::string_view text);

} // namespace rctl
