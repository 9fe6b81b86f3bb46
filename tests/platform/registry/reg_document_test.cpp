// SPDX-License-Identifier: MIT
// The text form of the settings files, without touching the file system.
#include "platform/registry/reg_document.h"
#include "platform/registry/reg_value_text.h"

#include <gtest/gtest.h>

using platform::RegDocument;
using platform::RegRoot;
using platform::RegValue;

namespace {

// Uses EXPECT because a fatal gtest assertion cannot stand in a function that returns a value.
// After a failed parse the test is marked as failed but goes on with whatever document Parse left.
RegDocument MustParse(std::string_view text, RegRoot root = RegRoot::LocalMachine)
{
    RegDocument document(root);
    std::string error;
    EXPECT_TRUE(RegDocument::Parse(text, root, &document, &error)) << error;
    return document;
}

// The reverse of MustParse: the text has to be refused, and the reason is returned so that callers
// can compare it word for word.
std::string ParseError(std::string_view text, RegRoot root = RegRoot::LocalMachine)
{
    RegDocument document(root);
    std::string error;
    EXPECT_FALSE(RegDocument::Parse(text, root, &document, &error)) << text;
    return error;
}

} // namespace

TEST(RegValueText, EveryTypeReadsBackAsWritten)
{
    struct Case {
        std::string name;
        uint32_t type;
        std::string data;
        const char *line;
    };
    // The data are raw bytes with their terminating zero, so each text that holds a zero needs an
    // explicit length: "50" is stored as 3 bytes. A dword's bytes come lowest first, so 2c 01 00
    // 00 is written as 0000012c. The three bytes of "abc" cannot be a dword of four, and hex(4)
    // keeps both the type and the odd size.
    const Case cases[] = {
        {"TimeOut", platform::kRegString, std::string("50\0", 3), R"("TimeOut"="50")"},
        {"Path", platform::kRegString, std::string("C:\\a \"b\"\0", 9), R"("Path"="C:\\a \"b\"")"},
        {"Empty", platform::kRegString, std::string("\0", 1), R"("Empty"="")"},
        {"", platform::kRegString, std::string("x\0", 2), R"(@="x")"},
        {"Count", platform::kRegDword, std::string("\x2c\x01\0\0", 4), R"("Count"=dword:0000012c)"},
        {"Blob", platform::kRegBinary, std::string("\x00\xff\x10", 3), R"("Blob"=hex:00,ff,10)"},
        {"None", platform::kRegBinary, "", R"("None"=hex:)"},
        // Text that cannot stand in quotes: no terminating zero, a line feed, a zero inside.
        {"Raw", platform::kRegString, "ab", R"("Raw"=hex(1):61,62)"},
        {"Lf", platform::kRegString, std::string("a\nb\0", 4), R"("Lf"=hex(1):61,0a,62,00)"},
        {"Multi", platform::kRegMultiString, std::string("a\0b\0\0", 5),
         R"("Multi"=hex(7):61,00,62,00,00)"},
        {"Odd", platform::kRegDword, "abc", R"("Odd"=hex(4):61,62,63)"},
    };
    for (const Case &c : cases) {
        const std::string line = platform::FormatValueLine(c.name, c.type, c.data);
        EXPECT_EQ(line, c.line);
        RegValue value;
        std::string error;
        // Parses the line just formatted, not the expected one, so this is a true round trip. The
        // assertion is fatal because the fields of value mean nothing after a refusal.
        ASSERT_TRUE(platform::ParseValueLine(line, &value, &error)) << line << ": " << error;
        EXPECT_EQ(value.name, c.name) << line;
        EXPECT_EQ(value.type, c.type) << line;
        EXPECT_EQ(value.data, c.data) << line;
    }
}

TEST(RegValueText, HandWrittenLinesPeopleTypeAreAccepted)
{
    RegValue value;
    std::string error;
    // Blanks around '=', a lone backslash kept as it is, upper-case hex, short dword.
    ASSERT_TRUE(platform::ParseValueLine("  \"Dir\" = \"C:\\dir\"  ", &value, &error)) << error;
    // The backslash before 'd' starts no escape and stays: six characters and the added zero make
    // 7 bytes.
    EXPECT_EQ(value.data, std::string("C:\\dir\0", 7));
    ASSERT_TRUE(platform::ParseValueLine("\"N\"=dword:A", &value, &error)) << error;
    // A single digit is padded to the full number 0x0000000a and stored as four bytes, lowest
    // first.
    EXPECT_EQ(value.data, std::string("\x0a\0\0\0", 4));
    ASSERT_TRUE(platform::ParseValueLine("\"B\"=hex: 0A , FF", &value, &error)) << error;
    // Binary data gets no terminating zero, so the two bytes are the whole value.
    EXPECT_EQ(value.data, "\x0a\xff");
}

TEST(RegValueText, MalformedLinesAreRefusedWithAReason)
{
    const char *lines[] = {
        "TimeOut=\"50\"",        // name without quotes
        "\"TimeOut\"\"50\"",     // no '='
        "\"TimeOut\"=\"50",      // closing quote missing (a truncated line)
        "\"TimeOut=\"50\"",      // name's closing quote missing
        "\"TimeOut\"=50",        // bare data
        "\"T\"=\"5\" trailing",  // text after the data
        "\"T\"=dword:",          // no digits
        "\"T\"=dword:123456789", // nine digits
        "\"T\"=hex:1,2,",        // trailing comma
        "\"T\"=hex:123",         // three digits
        "\"T\"=hex(zz):00",      // bad type
        "\"T\"=\"a\x01b\"",      // control character in quotes
    };
    for (const char *line : lines) {
        RegValue value;
        std::string error;
        // Here a reason merely has to exist; exact messages are compared in
        // UnparsableTextNamesTheLine.
        EXPECT_FALSE(platform::ParseValueLine(line, &value, &error)) << line;
        EXPECT_FALSE(error.empty()) << line;
    }
}

TEST(RegDocument, KeysAndValuesAreFoundWithoutRegardToCase)
{
    const RegDocument document = MustParse("; comment\r\n"
                                           "# another comment\r\n"
                                           "\r\n"
                                           "[HKEY_LOCAL_MACHINE\\Software\\Maker\\Global]\r\n"
                                           "\"TimeOut\"=\"50\"\r\n"
                                           "\"TimeOut\"=\"70\"\r\n"
                                           "[hkey_local_machine\\Config]\r\n");
    // The empty path stands for the root itself, which needs no key line.
    EXPECT_TRUE(document.HasKey(""));
    EXPECT_TRUE(document.HasKey("software")); // exists through its subkey
    EXPECT_TRUE(document.HasKey("SOFTWARE\\maker\\global"));
    EXPECT_TRUE(document.HasKey("Config"));
    EXPECT_FALSE(document.HasKey("Soft")); // a prefix of a name is not a key
    EXPECT_FALSE(document.HasKey("Software\\Maker\\Global\\Sub"));
    // Neither the key's nor the value's spelling matches the file, so both comparisons have to
    // ignore case.
    const RegValue *value = document.FindValue("software\\MAKER\\global", "timeout");
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->data, std::string("70\0", 3)); // the last of a name written twice
    // TimeOut does exist, but under another key: a lookup stays within the key it is given.
    EXPECT_EQ(document.FindValue("Config", "TimeOut"), nullptr);
}

TEST(RegDocument, UnparsableTextNamesTheLine)
{
    EXPECT_EQ(ParseError("\"A\"=\"1\"\n"), "line 1: a value line before the first [key] line");
    EXPECT_EQ(ParseError("[HKEY_LOCAL_MACHINE\\K]\n\"A\"=\"1\n"),
              "line 2: the closing quote is missing");
    // A document belongs to one root. ParseError passes LocalMachine by default, so a key of the
    // other root is refused even though the lines before it are valid.
    EXPECT_EQ(ParseError("[HKEY_LOCAL_MACHINE\\K]\n\"A\"=\"1\"\n"
                         "[HKEY_CURRENT_USER\\K]\n"),
              "line 3: a key must start with HKEY_LOCAL_MACHINE in this file");
    // After C++ unescaping the path is K, two backslashes, L, which leaves an empty part in the
    // middle.
    EXPECT_EQ(ParseError("[HKEY_LOCAL_MACHINE\\K\\\\L]\n"),
              "line 1: a key path has an empty part or a control character");
    // Comparing just the first characters with the root's name would let this through; the name
    // has to end there too.
    EXPECT_EQ(ParseError("[HKEY_LOCAL_MACHINEX]\n"),
              "line 1: a key must start with HKEY_LOCAL_MACHINE in this file");
    EXPECT_EQ(ParseError("[HKEY_LOCAL_MACHINE\\K\n"), "line 1: a key line ends with ']'");
    EXPECT_EQ(ParseError(std::string_view("; a\n\0\n", 5)),
              "line 2: a zero byte: this is not a text file");
}

TEST(RegDocument, EditsKeepEverythingAPersonWrote)
{
    const std::string original = "; my notes\r\n"
                                 "[HKEY_CURRENT_USER\\Control Panel\\Mouse]\r\n"
                                 "\"MouseSpeed\"=\"1\"   \r\n"
                                 "; keep this\r\n"
                                 "\r\n"
                                 "[HKEY_CURRENT_USER\\Other]\r\n"
                                 "\"X\"=\"y\"\r\n";
    RegDocument document = MustParse(original, RegRoot::CurrentUser);
    // Without edits the text comes back byte for byte, including the blanks after MouseSpeed's
    // data and the CR LF line ends.
    EXPECT_EQ(document.Text(), original);

    // The key is found despite its lower-case spelling, so no second key line appears. The new
    // value goes below "; keep this" but above the blank line, which goes on separating this key
    // from the next.
    document.SetValue("control panel\\mouse", "MouseThreshold1", platform::kRegString,
                      std::string_view("0\0", 2));
    // Replaces the line where it stands. The name keeps the file's spelling, MouseSpeed, not the
    // caller's, and the trailing blanks of the old line go.
    document.SetValue("Control Panel\\Mouse", "mousespeed", platform::kRegString,
                      std::string_view("2\0", 2));
    // The result tells whether a key was added: Other is there already, so the text stays as it
    // is.
    EXPECT_FALSE(document.AddKey("Other"));
    // A new key goes to the end, set off by a blank line, and its lines take the file's CR LF.
    EXPECT_TRUE(document.AddKey("New\\Key"));
    EXPECT_EQ(document.Text(), "; my notes\r\n"
                               "[HKEY_CURRENT_USER\\Control Panel\\Mouse]\r\n"
                               "\"MouseSpeed\"=\"2\"\r\n"
                               "; keep this\r\n"
                               "\"MouseThreshold1\"=\"0\"\r\n"
                               "\r\n"
                               "[HKEY_CURRENT_USER\\Other]\r\n"
                               "\"X\"=\"y\"\r\n"
                               "\r\n"
                               "[HKEY_CURRENT_USER\\New\\Key]\r\n");
    // What was written parses back to the same values.
    const RegDocument again = MustParse(document.Text(), RegRoot::CurrentUser);
    // A fatal check, because the next line dereferences the result of the same lookup.
    ASSERT_NE(again.FindValue("Control Panel\\Mouse", "MouseSpeed"), nullptr);
    EXPECT_EQ(again.FindValue("Control Panel\\Mouse", "MouseSpeed")->data, std::string("2\0", 2));
    EXPECT_TRUE(again.HasKey("New\\Key"));
}

// Whatever line ends a person's editors left: each line keeps its own, a file of old Mac line
// ends (a lone CR) is read line by line, and new lines take the file's first line end.
TEST(RegDocument, EachLineKeepsItsOwnLineEnd)
{
    struct Case {
        const char *what;
        std::string original;
        std::string edited; // after setting V to 2 and adding W
    };
    // In "mixed" the first line ends in CR LF, so W gets CR LF although the lines around it partly
    // end in LF; W also lands after "; end", which still belongs to K. In the last case V's line
    // has no end of its own and must gain one, or W would run into it.
    const Case cases[] = {
        {"mixed", "; notes\r\n[HKEY_LOCAL_MACHINE\\K]\n\"V\"=\"1\"\r\n; end\n",
         "; notes\r\n[HKEY_LOCAL_MACHINE\\K]\n\"V\"=\"2\"\r\n; end\n\"W\"=\"3\"\r\n"},
        {"CR only", "; notes\r[HKEY_LOCAL_MACHINE\\K]\r\"V\"=\"1\"\r",
         "; notes\r[HKEY_LOCAL_MACHINE\\K]\r\"V\"=\"2\"\r\"W\"=\"3\"\r"},
        {"no end on the last line", "[HKEY_LOCAL_MACHINE\\K]\n\"V\"=\"1\"",
         "[HKEY_LOCAL_MACHINE\\K]\n\"V\"=\"2\"\n\"W\"=\"3\"\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        RegDocument document = MustParse(c.original);
        // Checked before the edits, so that a difference found afterwards can only come from
        // SetValue.
        EXPECT_EQ(document.Text(), c.original);
        ASSERT_NE(document.FindValue("K", "V"), nullptr);
        EXPECT_EQ(document.FindValue("K", "V")->data, std::string("1\0", 2));
        // V exists and is replaced in place; W does not and is added at the end of the key's
        // lines.
        document.SetValue("K", "V", platform::kRegString, std::string_view("2\0", 2));
        document.SetValue("K", "W", platform::kRegString, std::string_view("3\0", 2));
        EXPECT_EQ(document.Text(), c.edited);
    }
}

TEST(RegDocument, NewFileIsSelfDescribingAndParses)
{
    RegDocument document(RegRoot::LocalMachine);
    // SetValue makes the missing key A\B itself, without a call to AddKey.
    document.SetValue("A\\B", "V", platform::kRegString, std::string_view("1\0", 2));
    const std::string text = document.Text();
    // With a start position of 0, rfind can match at the very beginning only, so this tests that
    // the text opens with a comment.
    EXPECT_EQ(text.rfind("; ", 0), 0u) << text;
    // With no earlier line to copy an end from, the lines end in a plain LF.
    EXPECT_NE(text.find("\n\n[HKEY_LOCAL_MACHINE\\A\\B]\n\"V\"=\"1\"\n"), std::string::npos)
        << text;
    // The opening comment must itself be readable, or a fresh file would be refused the next time.
    const RegDocument again = MustParse(text);
    EXPECT_NE(again.FindValue("A\\B", "V"), nullptr);
}

// Damaged files of every shape: parsing never reads outside the text, every refusal names a
// line, and whatever is accepted is written back to text that reads the same.
TEST(RegDocument, DamagedTextIsRefusedOrReadBackTheSame)
{
    // Holds quoted text with escapes, a dword, binary data, a default value and two keys, so that
    // damage can hit each of these forms.
    const std::string valid = "; comment\n"
                              "[HKEY_LOCAL_MACHINE\\Software\\Maker\\Global]\n"
                              "\"TimeOut\"=\"50\"\n"
                              "\"Path\"=\"C:\\\\a \\\"b\\\"\"\n"
                              "\"Count\"=dword:0000012c\n"
                              "\"Blob\"=hex:00,ff,10\n"
                              "@=hex(7):61,00,00\n"
                              "[HKEY_LOCAL_MACHINE\\Config]\n";
    const char inserts[] = {'"', '\\', '[', ']', '\n', '\0', '=', ',', ':', '@', '\r', 'x'};
    // A fixed seed makes each run damage the text in the same way, so a failure can be repeated.
    uint32_t seed = 12345;
    auto next = [&seed] {
        // Unsigned overflow wraps, as this generator needs. The lowest bits of such a generator
        // repeat after a short cycle, so they are shifted out before the callers take small
        // remainders.
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    int accepted = 0;
    for (int round = 0; round < 3000; ++round) {
        std::string text = valid;
        // One to three edits, each applied to the result of the one before.
        for (int edits = 1 + static_cast<int>(next() % 3); edits > 0; --edits) {
            // The position may equal the size, which is valid for truncating and inserting;
            // erasing and overwriting check for it. The added 1 also keeps the divisor from being
            // zero once a truncation has emptied the text.
            const size_t at = next() % (text.size() + 1);
            switch (next() % 4) {
            case 0:
                text.resize(at); // truncated
                break;
            case 1:
                // The array is a list of characters without a terminator, so its size is exactly
                // the number of choices, the zero byte among them.
                text.insert(at, 1, inserts[next() % sizeof inserts]);
                break;
            case 2:
                if (at < text.size())
                    text.erase(at, 1);
                break;
            default:
                if (at < text.size())
                    text[at] = static_cast<char>(next() & 0xff);
                break;
            }
        }
        RegDocument document(RegRoot::LocalMachine);
        std::string error;
        if (!RegDocument::Parse(text, RegRoot::LocalMachine, &document, &error)) {
            // A refusal is a correct outcome, as long as its message starts with the line.
            EXPECT_EQ(error.rfind("line ", 0), 0u) << error;
            continue;
        }
        ++accepted;
        RegDocument again(RegRoot::LocalMachine);
        // Whatever Parse accepted, Text must write in a form that Parse accepts again.
        ASSERT_TRUE(RegDocument::Parse(document.Text(), RegRoot::LocalMachine, &again, &error))
            << error << "\n"
            << text;
        const RegValue *before = document.FindValue("Software\\Maker\\Global", "TimeOut");
        const RegValue *after = again.FindValue("Software\\Maker\\Global", "TimeOut");
        // The damage may have removed or renamed the value or its key, so a null result is fine,
        // provided that both documents agree on it.
        ASSERT_EQ(before == nullptr, after == nullptr) << text;
        if (before != nullptr) {
            EXPECT_EQ(before->data, after->data) << text;
        }
    }
    // Without this check a parser that refused everything would pass the loop above.
    EXPECT_GT(accepted, 0); // some damage leaves a readable file
}
