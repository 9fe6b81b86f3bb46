// SPDX-License-Identifier: MIT
#include "tools/rctl/cli/text_escape.h"

#include <cstdint>
#include <cstdio>

namespace rctl {

namespace {

// Turns bytes that could disturb a terminal into visible text, in two ways. EscapeText judges one
// byte at a time without decoding, and QuoteText wraps its result. PrintableText asks
// PrintableSequence how many bytes the next character takes, copies that many or escapes a single
// byte, and repeats until nothing is left.
void Escape(std::string &out, unsigned char byte)
{
    char escape[8];
    std::snprintf(escape, sizeof escape, "\\x%02x", byte);
    out += escape;
}

// Length of the valid UTF-8 sequence of a printable character at the start of `text`, or 0.
size_t PrintableSequence(std::string_view text)
{
    // Reads the first byte unchecked, so `text` must not be empty.
    const auto lead = static_cast<unsigned char>(text[0]);
    size_t length = 0;
    if (lead < 0x80)
        length = 1;
    else if (lead >= 0xc2 && lead < 0xe0)
        length = 2;
    else if (lead >= 0xe0 && lead < 0xf0)
        length = 3;
    else if (lead >= 0xf0 && lead < 0xf5)
        length = 4;
    if (length == 0 || length > text.size())
        return 0;
    // The mask keeps the lead byte's payload bits: for length 2 it is 0x1f, so c3 gives 3, and a
    // following a9 makes 3 << 6 | 0x29 = 0xe9.
    uint32_t code = length == 1 ? lead : lead & (0x7f >> length);
    for (size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[i]);
        if ((next & 0xc0) != 0x80)
            return 0;
        code = code << 6 | (next & 0x3f);
    }
    // Indexed by length: the smallest code that needs that many bytes. e0 80 80 decodes to 0,
    // below 0x800, and is refused as overlong.
    const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    const bool wellFormed =
        code >= least[length] && code <= 0x10ffff && (code < 0xd800 || code > 0xdfff);
    const bool control = code < 0x20 || (code >= 0x7f && code < 0xa0);
    return wellFormed && !control ? length : 0;
}

} // namespace

std::string EscapeText(std::string_view text)
{
    std::string escaped;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            escaped += '\\';
            escaped += c;
        } else if (byte < 0x20 || byte >= 0x7f) {
            Escape(escaped, byte);
        } else {
            escaped += c;
        }
    }
    return escaped;
}

std::string QuoteText(std::string_view text)
{
    return "\"" + EscapeText(text) + "\"";
}

std::string PrintableText(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        size_t length = PrintableSequence(text);
        if (length == 0) {
            // A control character encoded as UTF-8 (C1) is shown byte by byte, like the rest.
            Escape(out, static_cast<unsigned char>(text[0]));
            // Dropping just one byte lets decoding resume at the next, so a valid character behind
            // a stray lead byte survives.
            length = 1;
        } else {
            out.append(text.substr(0, length));
        }
        text.remove_prefix(length);
    }
    return out;
}

} // namespace rctl
