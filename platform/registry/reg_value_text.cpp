// SPDX-License-Identifier: MIT
#include "platform/registry/reg_value_text.h"

#include "platform/core/hex_digit.h"
#include "platform/registry/registry_types.h"

#include <cstdio>

namespace platform {

namespace {

// Turns one value line into a RegValue and back. ParseValueLine moves a position through the name,
// the '=' and one of four data forms chosen by prefix, and its helpers advance that position past
// what they read. FormatValueLine writes quoted text or dword: only when the bytes fit that form
// exactly, and hex otherwise. A string's terminating zero is part of the data but not of the
// quoted text, so one direction adds it and the other drops it.
bool IsControl(unsigned char c)
{
    return c < 0x20 || c == 0x7f;
}

// Text inside quotes: tabs are allowed, other control characters are not.
bool IsQuotable(unsigned char c)
{
    return c == '\t' || !IsControl(c);
}

void SkipBlanks(std::string_view line, size_t *pos)
{
    while (*pos < line.size() && (line[*pos] == ' ' || line[*pos] == '\t'))
        ++*pos;
}

// pos may equal the line's size, where substr gives an empty view; a larger pos would make it
// throw.
bool StartsWith(std::string_view line, size_t pos, std::string_view prefix)
{
    return line.substr(pos, prefix.size()) == prefix;
}

// Reads a quoted text starting at the opening quote. \\ and \" are escapes; a backslash before
// anything else stands for itself, so a hand-written "C:\dir" keeps its meaning.
bool ParseQuoted(std::string_view line, size_t *pos, std::string *text, std::string *error)
{
    ++*pos; // the opening quote
    text->clear();
    while (*pos < line.size()) {
        const char c = line[*pos];
        if (c == '"') {
            ++*pos;
            return true;
        }
        if (!IsQuotable(static_cast<unsigned char>(c))) {
            *error = "a control character inside quotes";
            return false;
        }
        // Steps over the backslash, so that the push below takes the escaped character without
        // testing it as a closing quote: "a\"b" reads as a"b.
        if (c == '\\' && *pos + 1 < line.size() &&
            (line[*pos + 1] == '\\' || line[*pos + 1] == '"'))
            ++*pos;
        text->push_back(line[*pos]);
        ++*pos;
    }
    *error = "the closing quote is missing";
    return false;
}

// Reads 1 to 8 hex digits.
bool ParseHexNumber(std::string_view line, size_t *pos, uint32_t *number)
{
    uint32_t value = 0;
    size_t digits = 0;
    while (*pos < line.size() && HexDigit(line[*pos]) >= 0) {
        // Leading zeros count too. A ninth digit fails before the shift could lose high bits.
        if (++digits > 8)
            return false;
        value = value << 4 | static_cast<uint32_t>(HexDigit(line[*pos]));
        ++*pos;
    }
    *number = value;
    return digits > 0;
}

// Reads bytes written as hex pairs separated by commas: "01,ff,2a" (blanks allowed, may be empty).
bool ParseHexBytes(std::string_view line, size_t *pos, std::string *data, std::string *error)
{
    data->clear();
    SkipBlanks(line, pos);
    // Only a list with nothing in it may be empty: after a comma a byte must follow, so "01,"
    // fails.
    if (*pos == line.size())
        return true;
    for (;;) {
        SkipBlanks(line, pos);
        uint32_t byte = 0;
        const size_t start = *pos;
        // ParseHexNumber takes up to eight digits, so the width is checked here: "1ff" fails,
        // while "f" is read as 0f.
        if (!ParseHexNumber(line, pos, &byte) || *pos - start > 2) {
            *error = "a byte of two hex digits was expected";
            return false;
        }
        data->push_back(static_cast<char>(byte));
        SkipBlanks(line, pos);
        if (*pos == line.size())
            return true;
        if (line[*pos] != ',') {
            *error = "bytes are separated by commas";
            return false;
        }
        ++*pos;
    }
}

// Doubles every backslash, even where the parser would take a single one. Otherwise a text ending
// in a backslash would escape its own closing quote.
void AppendQuoted(std::string *line, std::string_view text)
{
    line->push_back('"');
    for (char c : text) {
        if (c == '\\' || c == '"')
            line->push_back('\\');
        line->push_back(c);
    }
    line->push_back('"');
}

// Text of kRegString that can stand in quotes: one terminating zero, nothing unquotable before.
bool IsQuotableString(std::string_view data)
{
    // A string without its terminator, or with a zero inside, cannot be told apart in quotes and
    // is left to the hex form, which keeps its bytes.
    if (data.empty() || data.back() != '\0')
        return false;
    for (size_t i = 0; i + 1 < data.size(); ++i) {
        if (!IsQuotable(static_cast<unsigned char>(data[i])))
            return false;
    }
    return true;
}

void AppendHexBytes(std::string *line, std::string_view data)
{
    char pair[4];
    for (size_t i = 0; i < data.size(); ++i) {
        // The cast keeps a byte above 7f from being sign-extended, which would print eight digits
        // instead of two and overrun pair.
        std::snprintf(pair, sizeof pair, "%02x", static_cast<unsigned char>(data[i]));
        if (i > 0)
            line->push_back(',');
        line->append(pair);
    }
}

} // namespace

// Stricter than the quoting rules: a tab is refused here although it may stand inside quotes. The
// empty name passes; it is the one written as @.
bool IsStorableValueName(std::string_view name)
{
    for (char c : name) {
        if (IsControl(static_cast<unsigned char>(c)))
            return false;
    }
    return true;
}

bool IsStorableKeyName(std::string_view name)
{
    return !name.empty() && name.find('\\') == std::string_view::npos && IsStorableValueName(name);
}

// Fills value while it reads, so after a failure it can hold a name or data from the rejected line
// and must not be used.
bool ParseValueLine(std::string_view line, RegValue *value, std::string *error)
{
    size_t pos = 0;
    SkipBlanks(line, &pos);
    if (StartsWith(line, pos, "@")) {
        value->name.clear();
        ++pos;
    } else if (StartsWith(line, pos, "\"")) {
        if (!ParseQuoted(line, &pos, &value->name, error))
            return false;
    } else {
        *error = "a value line starts with \"Name\" or @";
        return false;
    }

    SkipBlanks(line, &pos);
    if (!StartsWith(line, pos, "=")) {
        *error = "'=' is missing after the value name";
        return false;
    }
    ++pos;
    SkipBlanks(line, &pos);

    if (StartsWith(line, pos, "\"")) {
        value->type = kRegString;
        if (!ParseQuoted(line, &pos, &value->data, error))
            return false;
        value->data.push_back('\0');
    } else if (StartsWith(line, pos, "dword:")) {
        pos += 6;
        uint32_t number = 0;
        if (!ParseHexNumber(line, &pos, &number)) {
            *error = "dword: takes 1 to 8 hex digits";
            return false;
        }
        value->type = kRegDword;
        value->data.assign(4, '\0');
        // Stores the lowest byte first whatever the machine's own order: dword:1a2b becomes 2b 1a
        // 00 00.
        for (int i = 0; i < 4; ++i)
            value->data[static_cast<size_t>(i)] = static_cast<char>(number >> (8 * i) & 0xff);
    } else if (StartsWith(line, pos, "hex:")) {
        pos += 4;
        value->type = kRegBinary;
        if (!ParseHexBytes(line, &pos, &value->data, error))
            return false;
    } else if (StartsWith(line, pos, "hex(")) {
        pos += 4;
        if (!ParseHexNumber(line, &pos, &value->type) || !StartsWith(line, pos, "):")) {
            *error = "hex(N): takes a type of 1 to 8 hex digits";
            return false;
        }
        pos += 2;
        if (!ParseHexBytes(line, &pos, &value->data, error))
            return false;
    } else {
        *error = "the data must be \"text\", dword:, hex: or hex(N):";
        return false;
    }

    SkipBlanks(line, &pos);
    // Also refuses a comment after the data, so a comment needs a line of its own.
    if (pos != line.size()) {
        *error = "unexpected text after the data";
        return false;
    }
    return true;
}

std::string FormatValueLine(std::string_view name, uint32_t type, std::string_view data)
{
    std::string line;
    if (name.empty())
        line = "@";
    else
        AppendQuoted(&line, name);
    line.push_back('=');

    if (type == kRegString && IsQuotableString(data)) {
        AppendQuoted(&line, data.substr(0, data.size() - 1));
    } else if (type == kRegDword && data.size() == 4) {
        // Starts from the highest byte to undo the parser's order: 2b 1a 00 00 gives
        // dword:00001a2b. A dword of any other size takes the hex branch.
        uint32_t number = 0;
        for (int i = 3; i >= 0; --i)
            number = number << 8 | static_cast<unsigned char>(data[static_cast<size_t>(i)]);
        char text[16];
        std::snprintf(text, sizeof text, "dword:%08x", number);
        line.append(text);
    } else {
        if (type == kRegBinary) {
            line.append("hex:");
        } else {
            char prefix[16];
            std::snprintf(prefix, sizeof prefix, "hex(%x):", type);
            line.append(prefix);
        }
        // Empty data leaves the bare prefix, which ParseHexBytes reads back as no bytes.
        AppendHexBytes(&line, data);
    }
    return line;
}

} // namespace platform
