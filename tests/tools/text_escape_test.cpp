// SPDX-License-Identifier: MIT
// The escaping of input text shown in messages, driven directly.
#include "tools/rctl/cli/text_escape.h"

#include <gtest/gtest.h>

namespace {

TEST(PrintableText, EscapesControlsAndBrokenUtf8AndKeepsTheRest)
{
    // The inputs are std::string because a C string would end at the NUL: the explicit length 9
    // keeps "byte" after it. The pair c2 9b is well-formed UTF-8 for the control U+009B and is
    // still escaped, while e2 82 lacks its third byte, so both bytes are escaped one by one.
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"plain text, 'quoted'", "plain text, 'quoted'"},
        {"\x1b[31mred\x1b[0m", "\\x1b[31mred\\x1b[0m"},
        {"tab\tnew\nreturn\rbell\x07", "tab\\x09new\\x0areturn\\x0dbell\\x07"},
        {std::string("zero\0byte", 9), "zero\\x00byte"},
        {"del\x7f", "del\\x7f"},
        {"C1 \xc2\x9b and 8-bit \x9b", "C1 \\xc2\\x9b and 8-bit \\x9b"},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xae", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xae"},
        {"cut \xe2\x82", "cut \\xe2\\x82"},
        {"overlong \xc0\xaf, surrogate \xed\xa0\x80",
         "overlong \\xc0\\xaf, surrogate \\xed\\xa0\\x80"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(rctl::PrintableText(c.in), c.out) << c.in;
}

} // namespace
