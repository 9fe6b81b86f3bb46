// SPDX-License-Identifier: MIT
#include "tools/rctl/replay/script_words.h"

#include <charconv>

namespace rctl {

bool ReadScriptLine(std::istream &in, std::string *line)
{
    if (!std::getline(in, *line))
        return false;
    // getline removes only the '\n', so a line ended by "\r\n" still carries the '\r', which is
    // not a blank and would stick to the last word.
    if (!line->empty() && line->back() == '\r')
        line->pop_back();
    return true;
}

std::string_view DirectiveWord(std::string_view line, std::string_view *rest)
{
    // The cut needs no blank before the '#': 'tick 4#x' reads as 'tick 4'. Both views point into
    // the caller's line and last only as long as it does.
    if (const size_t hash = line.find('#'); hash != std::string_view::npos)
        line = line.substr(0, hash);
    *rest = line;
    return NextWord(rest);
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

std::string_view TrimBlanks(std::string_view text)
{
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

std::string_view NextWord(std::string_view *rest)
{
    std::string_view text = *rest;
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    size_t end = 0;
    while (end < text.size() && !IsBlank(text[end]))
        ++end;
    *rest = text.substr(end);
    return text.substr(0, end);
}

bool ParseHex(std::string_view word, size_t digits, uint32_t *value)
{
    if (word.size() != digits)
        return false;
    // The end check catches what the length check lets through: '0x' has two characters, but
    // parsing stops at the 'x' after reading 0.
    const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), *value, 16);
    return ec == std::errc() && end == word.data() + word.size();
}

bool Fail(std::string *error, std::string reason)
{
    *error = std::move(reason);
    return false;
}

} // namespace rctl
