// SPDX-License-Identifier: MIT
#include "receiver/settings/settings_text.h"

#include <cstring>

namespace pembrix {

namespace {

// Compares against the six characters directly, so the result does not depend on the locale and a
// negative char is simply no space.
bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

char LowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualIgnoringCase(const char *a, const char *b)
{
    // Stops at the end of the shorter text. The final comparison then holds only if both ended, so
    // "COM" does not equal "COM1".
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
        if (LowerAscii(*a) != LowerAscii(*b))
            return false;
    }
    return *a == *b;
}

} // namespace

void RemoveWhitespace(char *text)
{
    // `out` never gets ahead of `in`, so no character is overwritten before it has been read.
    char *out = text;
    for (const char *in = text; *in != '\0'; ++in) {
        if (!IsSpace(*in))
            *out++ = *in;
    }
    *out = '\0';
}

int32_t ParseSettingNumber(const char *text)
{
    while (IsSpace(*text))
        ++text;
    const bool negative = *text == '-';
    if (*text == '-' || *text == '+')
        ++text;
    // Accumulate the magnitude, stopping to grow once past the 32-bit range.
    int64_t magnitude = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        // The last step that passes this test starts from at most 4294967296, so the magnitude
        // stays below 43 billion, well inside 64 bits. Further digits are skipped without being
        // added.
        if (magnitude <= INT64_C(1) << 32)
            magnitude = magnitude * 10 + (*text - '0');
    }
    // The sign is applied before limiting because the range is uneven: "-2147483648" fits exactly,
    // while "2147483648" becomes 2147483647.
    const int64_t value = negative ? -magnitude : magnitude;
    if (value > INT32_MAX)
        return INT32_MAX;
    if (value < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(value);
}

uint32_t ClampSetting(uint32_t value, uint32_t low, uint32_t high)
{
    if (value < low)
        return low;
    if (value > high)
        return high;
    return value;
}

int32_t FindName(const char *text, NameTable table)
{
    for (size_t i = 0; i < table.size(); ++i) {
        if (EqualIgnoringCase(text, table[i]))
            return static_cast<int32_t>(i);
    }
    return -1;
}

int32_t ChoiceIndex(const char *text, const char *defaultText, NameTable table)
{
    const int32_t index = FindName(text, table);
    return index >= 0 ? index : FindName(defaultText, table);
}

int32_t ParseNameList(const char *text, const char *defaultText, NameTable table, IndexList &list)
{
    int32_t count = 0;
    // An empty text stores nothing, and a trailing comma adds no entry: "COM1," gives one,
    // "COM1,,COM2" gives three with the default in the middle.
    while (*text != '\0' && static_cast<size_t>(count) < list.size()) {
        const char *end = std::strchr(text, ',');
        if (end == nullptr)
            end = text + std::strlen(text);
        const auto length = static_cast<size_t>(end - text);
        // A token too long for the buffer is not cut down to a name it happens to start with
        // ("COM23" is not "COM2"): it matches no name, like an empty token.
        char token[kTokenBufferSize] = {};
        // At most 4 characters are copied, so the zero-filled buffer keeps its terminator.
        if (length < kTokenBufferSize)
            std::memcpy(token, text, length);
        list[static_cast<size_t>(count++)] = ChoiceIndex(token, defaultText, table);
        text = *end == ',' ? end + 1 : end;
    }
    return count;
}

} // namespace pembrix
