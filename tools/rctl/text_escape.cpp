/*
 * Makes text printable as plain ASCII: EscapeText rewrites it byte by byte, and QuoteText puts
 * that result in double quotes.
 */
#include "tools/rctl/text_escape.h"

#include <cstdio>

namespace rctl {

std::string EscapeText(std::string_view text)
{
    std::string escaped;
    for (const char c : text) {
        // Without the cast, a signed char holding 0xe9 would reach %02x as ffffffe9.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            escaped += '\\';
            escaped += c;
        } else if (byte < 0x20 || byte >= 0x7f) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02x", byte);
            escaped += escape;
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

} // namespace rctl
