// SPDX-License-Identifier: MIT
// Parsing of setting texts, without a settings store.
#include "receiver/settings/settings_text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

using namespace pembrix;

// Checks the functions that turn a stored text into a number, a clamped value, the index of a name
// or a list of such indices. RemoveWhitespace edits its text in place and has to run before the
// name lookups, because these match a token as a whole. Unknown names lead to the index of a
// default name instead of an error.
TEST(SettingsText, NumbersParseAsAtoiDoes)
{
    struct Case {
        const char *text;
        int32_t number;
    };
    // clang-format off
    const Case cases[] = {
        {"300", 300},       {" 40ms", 40},  {"1 6", 1},   {"-1", -1},          {"+7", 7},
        {"", 0},            {"abc", 0},     {"-", 0},     {"\t\n\v\f\r 9", 9}, {"- 5", 0},
        {"2147483647", INT32_MAX},          {"2147483648", INT32_MAX},
        {"-2147483648", INT32_MIN},         {"-99999999999999999999", INT32_MIN},
        {"00000000000000000000000042", 42},
    };
    // clang-format on
    for (const Case &c : cases)
        EXPECT_EQ(ParseSettingNumber(c.text), c.number) << '"' << c.text << '"';
}

TEST(SettingsText, ClampingIsUnsigned)
{
    EXPECT_EQ(ClampSetting(300, 5, 200), 200u);
    EXPECT_EQ(ClampSetting(2, 5, 200), 5u);
    EXPECT_EQ(ClampSetting(0, 5, 200), 5u);
    EXPECT_EQ(ClampSetting(40, 5, 200), 40u);
    EXPECT_EQ(ClampSetting(static_cast<uint32_t>(-1), 5, 200), 200u); // negative: the upper bound
    // INT32_MIN becomes 2147483648 as unsigned, so even the lowest number ends at the upper bound
    // 50, not at 1.
    EXPECT_EQ(ClampSetting(static_cast<uint32_t>(INT32_MIN), 1, 50), 50u);
}

TEST(SettingsText, WhitespaceIsRemovedEverywhere)
{
    // A writable array, not a pointer to a literal, since the characters are removed in place.
    char text[] = " 8\t0\n0,\v6\f0\r0 ";
    RemoveWhitespace(text);
    EXPECT_STREQ(text, "800,600");
    char empty[] = " \t ";
    RemoveWhitespace(empty);
    EXPECT_STREQ(empty, "");
}

TEST(SettingsText, ChoicesIgnoreLetterCaseAndFallBackToTheDefault)
{
    EXPECT_EQ(ChoiceIndex("on", "Off", OnOffNames), 1);
    EXPECT_EQ(ChoiceIndex("OFF", "On", OnOffNames), 0);
    EXPECT_EQ(ChoiceIndex("yes", "Off", OnOffNames), 0);
    // The default is itself looked up by name: the same unknown "yes" gives 0 with "Off" and 1
    // with "On".
    EXPECT_EQ(ChoiceIndex("yes", "On", OnOffNames), 1);
    EXPECT_EQ(ChoiceIndex("1280,1024", "640,480", ResolutionNames), 3);
    EXPECT_EQ(ChoiceIndex("1920,1080", "640,480", ResolutionNames), 0);
    // With neither the text nor the default in the table there is no index left to give, hence -1.
    EXPECT_EQ(ChoiceIndex("x", "y", OnOffNames), -1);
    EXPECT_EQ(ChoiceIndex("On ", "Off", OnOffNames), 0); // white space is the caller's to remove
    EXPECT_EQ(FindName("com9", PortNames), 9);
}

TEST(SettingsText, PortListsAsTheSearchReadsThem)
{
    struct Case {
        const char *text; // as stored, before white space is removed
        std::vector<int32_t> entries;
    };
    // An unknown or empty token takes the default's index, but a comma at the very end opens no
    // further token. The list stops at ten entries, so the eleventh name of the last row is
    // dropped.
    const Case cases[] = {
        {"COM1", {1}},
        {"COM3, com1,None", {3, 1, 0}},
        {"COM2,,COM4", {2, 1, 4}},
        {",COM2", {1, 2}},
        {"COM2,", {2}},
        {"COM10", {1}}, // five characters: no name, so the default's index
        {"COM23", {1}}, // not cut down to "COM2"
        {"LPT1,COM9", {1, 9}},
        {"", {}},
        {" \t ", {}},
        {",,,,,,,,,,,,", {1, 1, 1, 1, 1, 1, 1, 1, 1, 1}}, // twelve commas: ten empty tokens
        {"COM1,COM2,COM3,COM4,COM5,COM6,COM7,COM8,COM9,None,COM1", {1, 2, 3, 4, 5, 6, 7, 8, 9, 0}},
    };
    for (const Case &c : cases) {
        char text[128];
        std::snprintf(text, sizeof text, "%s", c.text);
        RemoveWhitespace(text);
        IndexList list;
        // No lookup here yields -7, so an entry that still holds it was not written.
        list.fill(-7);
        const int32_t count = ParseNameList(text, "COM1", PortNames, list);
        // Has to stop the test on a mismatch, since the count bounds the range read next.
        ASSERT_EQ(count, static_cast<int32_t>(c.entries.size())) << '"' << c.text << '"';
        EXPECT_EQ(std::vector<int32_t>(list.begin(), list.begin() + count), c.entries)
            << '"' << c.text << '"';
        for (size_t i = static_cast<size_t>(count); i < list.size(); ++i)
            EXPECT_EQ(list[i], -7) << "entry " << i << " written beyond the count";
    }
}
