// SPDX-License-Identifier: MIT
// Reading the lines of rctl's scripts: blank-separated words, hex fields, failures with a reason.
#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>
#include <string>
#include <string_view>

namespace rctl {

/// The next line of a script in `*line`, without its line end (`\n` or `\r\n`); false at the
/// end.
bool ReadScriptLine(std::istream &in, std::string *line);

/// The directive word of a script line ("" for a blank or comment line), with the words after
/// it in `*rest`; everything from `#` on is a comment.
std::string_view DirectiveWord(std::string_view line, std::string_view *rest);

/// A space or a tab.
bool IsBlank(char c);

/// `text` without its leading and trailing blanks.
std::string_view TrimBlanks(std::string_view text);

/// The next blank-separated word of `*rest` ("" at the end); `*rest` loses it and the blanks
/// before it.
std::string_view NextWord(std::string_view *rest);

/// Exactly `digits` hex digits, either case.
bool ParseHex(std::string_view word, size_t digits, uint32_t *value);

/// Stores `reason` in `*error` and returns false.
bool Fail(std::string *error, std::string reason);

} // namespace rctl
