// SPDX-License-Identifier: MIT
// The keymap source format: the worked example compiled byte for byte, errors that name their
// line, input keys, the check of binary files, and compile(show(x)) == x for generated
// well-formed files.
#include "remote/keymap_source/input_key_names.h"
#include "remote/keymap_source/keymap_image.h"
#include "remote/keymap_source/keymap_source.h"
#include "remote/keymap_source/keymap_toml.h"
#include "tests/remote/remote_test_support.h"

#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>

namespace {

using keymap_source::KeymapSource;
using keymap_source::SourceProblem;

// The text mixes spellings that must compile to the same bytes: a hexadecimal code, a
// single-quoted string, and mode names in place of their ids. The names "one", "two" and "play" do
// not reach the binary, as the ShowWritesTheWorkedExample test below demonstrates.
const char kWorkedExample[] = R"(# The worked example of docs/keymap-format.md.
device = "Demo Remote"

[[mode]]
name = "one"
id = 1

[[mode]]
name = "two"
id = 2

[[key]]
code = 5
name = "play"
commands = { one = 16, two = 32 }
repeat = true
initial_delay_ms = 500
repeat_interval_ms = 100

[[key]]
code = 6
command = "one"      # selects mode 1
mode_switch = true

[[key]]
code = 0x7
command = 'two'
mode_switch = true
)";

// Runs the two compile steps, reading and then encoding. When the source is refused the result is
// an empty image and the reasons are in `problems`, so a comparison with real bytes fails instead
// of dereferencing an empty optional.
std::vector<uint8_t> Compile(const std::string &text, std::vector<SourceProblem> &problems)
{
    std::optional<KeymapSource> keymap = keymap_source::ReadKeymapSource(text, problems);
    return keymap ? keymap_source::EncodeKeymap(*keymap) : std::vector<uint8_t>{};
}

TEST(KeymapSourceTest, WorkedExampleCompilesByteForByte)
{
    std::vector<SourceProblem> problems;
    EXPECT_EQ(Compile(kWorkedExample, problems), irrtest::WorkedExample());
    // Matching bytes are not enough: a source that compiles must also leave the problem list
    // empty.
    EXPECT_TRUE(problems.empty());
}

TEST(KeymapSourceTest, ShowWritesTheWorkedExampleAsPeopleWouldWriteIt)
{
    std::string error;
    auto keymap = keymap_source::DecodeKeymap(irrtest::WorkedExample(), error);
    ASSERT_TRUE(keymap) << error;
    // The text is rebuilt from bytes alone, so modes are named after their ids ("mode1", "mode2"),
    // the key name "play" is gone and 0x7 comes back as 7. Key 5 has different commands in its two
    // modes and needs `commands`; keys 6 and 7 have one value throughout and get the short
    // `command`. Delay lines appear just for the key that has delays. The comparison is exact, so
    // a change to the writer's layout or order has to be repeated here.
    EXPECT_EQ(keymap_source::WriteKeymapSource(*keymap), R"(device = "Demo Remote"

[[mode]]
name = "mode1"
id = 1

[[mode]]
name = "mode2"
id = 2

[[key]]
code = 5
commands = { mode1 = 16, mode2 = 32 }
repeat = true
initial_delay_ms = 500
repeat_interval_ms = 100

[[key]]
code = 6
command = "mode1"
mode_switch = true

[[key]]
code = 7
command = "mode2"
mode_switch = true
)");
}

// A small keymap into which each case puts one fault; line numbers refer to this text.
const char kBase[] = "device = \"Test\"\n" // 1
                     "[[mode]]\n"          // 2
                     "name = \"a\"\n"      // 3
                     "id = 1\n"            // 4
                     "[[key]]\n"           // 5
                     "code = 1\n"          // 6
                     "command = 10\n";     // 7

TEST(KeymapSourceTest, ErrorsNameTheirLine)
{
    struct Case {
        const char *what;
        std::string text;
        int line;
        const char *words;
    };
    const std::string base = kBase;
    const Case cases[] = {
        {"missing =", base + "repeat true\n", 8, "'=' is missing"},
        {"unclosed string", base + "name = \"abc\n", 8, "not closed"},
        {"plain table", base + "[key]\n", 8, "plain [tables]"},
        {"array", base + "name = [1, 2]\n", 8, "arrays are not used"},
        {"float", base + "initial_delay_ms = 1.5\n", 8, "is not a value"},
        {"leading zero", base + "initial_delay_ms = 050\n", 8, "is not a value"},
        {"duplicate key", base + "code = 2\n", 8, "already given on line 6"},
        {"trailing comma", base + "commands = { a = 1, }\n", 8, "trailing comma"},
        {"text after value", base + "repeat = true false\n", 8, "unexpected text"},
        {"unknown escape", base + "name = \"a\\q\"\n", 8, "unknown escape"},
        {"unknown key", base + "colour = \"red\"\n", 8, "unknown key 'colour' in [[key]]"},
        {"wrong type", base + "repeat = 1\n", 8, "'repeat' must be true or false"},
        {"unknown table", base + "[[button]]\n", 8, "unknown table [[button]]"},
        {"unknown mode in commands", base + "commands = { b = 1 }\n", 8, "mode 'b'"},
        {"unknown mode as command",
         "device = \"T\"\n[[mode]]\nname = \"a\"\nid = 1\n[[key]]\n"
         "code = 1\ncommand = \"tv\"\n",
         7, "no mode is named 'tv'"},
        {"key without command",
         "device = \"T\"\n[[mode]]\nname = \"a\"\nid = 1\n[[key]]\ncode = 1\n", 5,
         "has no command"},
        {"mode without id",
         "device = \"T\"\n[[mode]]\nname = \"a\"\n[[key]]\ncode = 1\ncommand = 1\n", 2,
         "has no id"},
        {"delay not a multiple of 50", base + "initial_delay_ms = 75\n", 5, "75 ms"},
        {"delay too long", base + "repeat_interval_ms = 12800\n", 5, "12800 ms"},
        {"code with bit 15", base + "[[key]]\ncode = 0x8001\ncommand = 1\n", 8, "0 to 32767"},
        {"duplicate code", base + "[[key]]\ncode = 1\ncommand = 1\n", 8, "already the code of"},
        {"command too large", base + "[[key]]\ncode = 2\ncommand = 40000\n", 8, "40000"},
        {"mode id -1",
         "device = \"T\"\n[[mode]]\nname = \"a\"\nid = -1\n[[key]]\ncode = 1\n"
         "command = 1\n",
         2, "ends the mode table"},
        {"duplicate mode id", base + "[[mode]]\nname = \"b\"\nid = 1\n", 8, "already the id"},
        {"mode name with a space",
         "device = \"T\"\n[[mode]]\nname = \"a b\"\nid = 1\n[[key]]\n"
         "code = 1\ncommand = 1\n",
         2, "letters, digits"},
        {"switch to a missing mode", base + "[[key]]\ncode = 2\ncommand = 9\nmode_switch = true\n",
         8, "no mode has that id"},
        {"device name too long",
         "device = \"" + std::string(40, 'x') + "\"\n" +
             std::string(kBase).substr(std::string(kBase).find('\n') + 1),
         1, "at most 39"},
        {"input not a kernel key name", base + "input = \"KEY_VOLUMUP\"\n", 5,
         "input 'KEY_VOLUMUP' in mode 'a' is not a key name of the kernel"},
        {"input in the wrong case", base + "input = \"key_volumeup\"\n", 5, "'key_volumeup'"},
        {"input bound, not a key", base + "input = \"KEY_MAX\"\n", 5, "'KEY_MAX'"},
        {"input that is no key", base + "input = \"KEY_RESERVED\"\n", 5, "'KEY_RESERVED'"},
        {"input a number", base + "input = 115\n", 8, "'input' must be a string"},
        {"inputs names an unknown mode", base + "inputs = { b = \"KEY_UP\" }\n", 8,
         "'inputs' names the mode 'b'"},
        {"inputs with a number", base + "inputs = { a = 103 }\n", 8,
         "an input key is a string such as \"KEY_VOLUMEUP\""},
        {"device name not ASCII",
         "device = \"caf\\u00e9\"\n" + std::string(kBase).substr(std::string(kBase).find('\n') + 1),
         1, "printable ASCII"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<SourceProblem> problems;
        EXPECT_FALSE(keymap_source::ReadKeymapSource(c.text, problems));
        // Stops the test here when the list is empty, because the failure message below reads
        // problems[0].
        ASSERT_FALSE(problems.empty());
        bool found = false;
        // One fault may bring further problems with it, so the expected one may stand anywhere in
        // the list, but its line and its words must match in the same entry.
        for (const SourceProblem &p : problems)
            found = found || (p.line == c.line && p.message.find(c.words) != std::string::npos);
        EXPECT_TRUE(found) << "first problem: line " << problems[0].line << ": "
                           << problems[0].message;
    }
}

// Inline tables are read by recursion: their depth is bounded, so no line runs the stack out.
// At the bound the document still parses and the reader names what is wrong with the value.
TEST(KeymapSourceTest, NestingIsBoundedWithAnErrorOfItsLine)
{
    // Builds only the opening half: a depth of 2 gives "{a={a=". The closing braces are left to
    // the caller, so that the same helper can also make a line that never closes.
    auto opened = [](int depth) {
        std::string text;
        for (int i = 0; i < depth; ++i)
            text += "{a=";
        return text;
    };
    auto nested = [&](int depth) {
        return std::string(kBase) + "commands = " + opened(depth) + "1" + std::string(depth, '}') +
               "\n";
    };
    // Kept in a named string because the cases store bare pointers into it; it has to outlive the
    // array.
    const std::string tooDeep = "inline tables nest more than 16 deep";
    struct Case {
        const char *what;
        std::string text;
        const char *words;
    };
    // The first two cases pin the bound from both sides. At kMaxNesting the parser succeeds and
    // the complaint is about the meaning: the outermost table is `commands` itself, and the value
    // it gives for `a` is another table, not a command. One level more must already fail as
    // nesting. The 30,000-level cases would show up as a crash, not as a failed expectation, if
    // the depth were not limited.
    const Case cases[] = {
        {"at the bound", nested(keymap_source::toml::kMaxNesting),
         "a command must be an integer or a mode name, not an inline table"},
        {"one more", nested(keymap_source::toml::kMaxNesting + 1), tooDeep.c_str()},
        {"30,000 deep", nested(30000), tooDeep.c_str()},
        {"30,000 deep, never closed", std::string(kBase) + "x = " + opened(30000), tooDeep.c_str()},
        {"30,000 arrays", std::string(kBase) + "x = " + std::string(30000, '['),
         "arrays are not used"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<SourceProblem> problems;
        EXPECT_FALSE(keymap_source::ReadKeymapSource(c.text, problems));
        ASSERT_FALSE(problems.empty());
        EXPECT_EQ(problems[0].line, 8);
        EXPECT_NE(problems[0].message.find(c.words), std::string::npos) << problems[0].message;
    }
}

TEST(KeymapSourceTest, MissingPiecesAreNamed)
{
    struct Case {
        std::string text;
        const char *words;
    };
    // Each text leaves out exactly one required part, in turn the device name, the keys and the
    // modes. Only the wording is checked, since a part that is absent has no line of its own.
    const Case cases[] = {
        {"[[mode]]\nname = \"a\"\nid = 1\n[[key]]\ncode = 1\ncommand = 1\n",
         "device name is missing"},
        {"device = \"T\"\n[[mode]]\nname = \"a\"\nid = 1\n", "no keys"},
        {"device = \"T\"\n[[key]]\ncode = 1\ncommand = 1\n", "no modes"},
    };
    for (const Case &c : cases) {
        std::vector<SourceProblem> problems;
        EXPECT_FALSE(keymap_source::ReadKeymapSource(c.text, problems));
        ASSERT_FALSE(problems.empty());
        EXPECT_NE(problems[0].message.find(c.words), std::string::npos) << problems[0].message;
    }
}

TEST(KeymapSourceTest, CommandGivesEveryModeAndCommandsOverride)
{
    const char text[] = "device = \"T\"\n"
                        "[[mode]]\nname = \"a\"\nid = 1\n"
                        "[[mode]]\nname = \"b\"\nid = 2\n"
                        "[[mode]]\nname = \"c\"\nid = 3\n"
                        "[[key]]\ncode = 1\ncommand = 10\ncommands = { b = 20 }\n";
    std::vector<SourceProblem> problems;
    auto keymap = keymap_source::ReadKeymapSource(text, problems);
    ASSERT_TRUE(keymap);
    // The commands are stored one per mode, in the order in which the modes are declared. `command
    // = 10` fills the three places and `b = 20` replaces the middle one, giving 10, 20, 10.
    EXPECT_EQ(keymap->keys[0].commands, (std::vector<int64_t>{10, 20, 10}));
}

// Input keys: `input` for every mode, `inputs` per mode winning over it, none where neither is
// given; kernel names and their aliases; and the writer gives the same keys back.
TEST(KeymapSourceTest, InputKeysPerModeAndTheirWayBack)
{
    const char text[] = "device = \"T\"\n"
                        "[[mode]]\nname = \"a\"\nid = 1\n"
                        "[[mode]]\nname = \"b\"\nid = 2\n"
                        "[[mode]]\nname = \"c\"\nid = 3\n"
                        "[[key]]\ncode = 1\ncommand = 10\ninput = \"KEY_VOLUMEUP\"\n"
                        "[[key]]\ncode = 2\ncommand = 11\ninput = \"KEY_PLAY\"\n"
                        "inputs = { b = \"KEY_ZOOM\" }\n"
                        "[[key]]\ncode = 3\ncommand = 12\ninputs = { c = \"KEY_RED\" }\n"
                        "[[key]]\ncode = 4\ncommand = 13\n";
    std::vector<SourceProblem> problems;
    auto keymap = keymap_source::ReadKeymapSource(text, problems);
    ASSERT_TRUE(keymap) << problems[0].message;
    using Names = std::vector<std::string>;
    EXPECT_EQ(keymap->keys[0].inputs, (Names{"KEY_VOLUMEUP", "KEY_VOLUMEUP", "KEY_VOLUMEUP"}));
    // The spelling of the source is kept: KEY_ZOOM is stored as written and not replaced by
    // KEY_FULL_SCREEN, the kernel's other name for the same code.
    EXPECT_EQ(keymap->keys[1].inputs, (Names{"KEY_PLAY", "KEY_ZOOM", "KEY_PLAY"}));
    // An empty string marks a mode without an input key. The list still has one entry per mode, so
    // positions match those of the modes.
    EXPECT_EQ(keymap->keys[2].inputs, (Names{"", "", "KEY_RED"}));
    EXPECT_EQ(keymap->keys[3].inputs, (Names{"", "", ""}));

    const std::string written = keymap_source::WriteKeymapSource(*keymap);
    EXPECT_NE(written.find("input = \"KEY_VOLUMEUP\"\n"), std::string::npos) << written;
    // As soon as the modes differ, the writer names each of them in `inputs` instead of writing a
    // default with one exception. The text differs from the source above, yet it must read back to
    // the same lists, which is what the second reading checks.
    EXPECT_NE(written.find("inputs = { a = \"KEY_PLAY\", b = \"KEY_ZOOM\", c = \"KEY_PLAY\" }"),
              std::string::npos)
        << written;
    auto again = keymap_source::ReadKeymapSource(written, problems);
    ASSERT_TRUE(again) << problems[0].message;
    for (size_t k = 0; k < keymap->keys.size(); ++k)
        EXPECT_EQ(again->keys[k].inputs, keymap->keys[k].inputs) << "key " << k;

    // The names are the kernel header's own, aliases included.
    EXPECT_EQ(keymap_source::InputKeyCode("KEY_VOLUMEUP"), KEY_VOLUMEUP);
    // Two names share one code, so the way back from code to name is not unique. InputKeyName has
    // to settle on one of them, and the expectation below fixes it as KEY_FULL_SCREEN.
    EXPECT_EQ(keymap_source::InputKeyCode("KEY_ZOOM"), KEY_FULL_SCREEN);
    EXPECT_EQ(keymap_source::InputKeyCode("KEY_MICMUTE"), KEY_MICMUTE);
    EXPECT_STREQ(keymap_source::InputKeyName(KEY_FULL_SCREEN), "KEY_FULL_SCREEN");
    EXPECT_STREQ(keymap_source::InputKeyName(KEY_5), "KEY_5");
    // KEY_MAX is the upper bound of the code range and not a key. The answer is a null pointer,
    // which callers must test for before using the name as a string.
    EXPECT_EQ(keymap_source::InputKeyName(KEY_MAX), nullptr);
}

std::vector<std::string> Errors(const std::vector<uint8_t> &image)
{
    return keymap_source::CheckKeymapFile(image).errors;
}

// True when at least one line contains the words; an empty list gives false, so an image without
// errors fails an expectation instead of passing unnoticed.
bool Mentions(const std::vector<std::string> &lines, const char *words)
{
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string &l) { return l.find(words) != std::string::npos; });
}

TEST(KeymapCheckTest, SaysWhatIsWrongInWords)
{
    const std::vector<uint8_t> good = irrtest::WorkedExample();
    // The unchanged example gives neither errors nor notes, so whatever a case below reports was
    // caused by its own change.
    EXPECT_TRUE(Errors(good).empty());
    EXPECT_TRUE(keymap_source::CheckKeymapFile(good).notes.empty());

    struct Case {
        const char *what;
        std::vector<std::pair<size_t, uint8_t>> changes;
        size_t size; // 0 = unchanged
        const char *words;
    };
    // The offsets follow the example's layout: the name field at 16 to 55, mode rows of 8 bytes at
    // 60 and 68, the end word at 76, key codes from 78 and flags from 84. Setting byte 63 to 0x80,
    // for instance, turns the first command from 16 into 0x8010, which is 32784 and over the
    // limit. The name "Demo Remote" ends with its NUL at 27, so the last case has to overwrite 27
    // to 55 to leave no NUL in the field.
    const Case cases[] = {
        {"empty", {}, 1, "empty"},
        {"no header", {}, 40, "60-byte header"},
        {"truncated", {}, 95, "shorter than the tables"},
        {"no end word", {{76, 0}}, 0, "0xFFFF"},
        {"too long", {}, 70000, "65,535"},
        {"duplicate code", {{80, 5}}, 0, "already the code of key 0"},
        {"command with bit 15", {{63, 0x80}}, 0, "not 0 to 32767"},
        {"unknown flag bits", {{84, 5}}, 0, "flag bits other than"},
        {"switch to missing mode", {{64, 9}}, 0, "no mode has that id"},
        {"mode id -1", {{68, 0xFF}, {69, 0xFF}}, 0, "ends the mode table"},
        {"name without NUL",
         {{27, 'x'}, {28, 'x'}, {29, 'x'}, {30, 'x'}, {31, 'x'}, {32, 'x'}, {33, 'x'}, {34, 'x'},
          {35, 'x'}, {36, 'x'}, {37, 'x'}, {38, 'x'}, {39, 'x'}, {40, 'x'}, {41, 'x'}, {42, 'x'},
          {43, 'x'}, {44, 'x'}, {45, 'x'}, {46, 'x'}, {47, 'x'}, {48, 'x'}, {49, 'x'}, {50, 'x'},
          {51, 'x'}, {52, 'x'}, {53, 'x'}, {54, 'x'}, {55, 'x'}},
         0,
         "no NUL byte"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> image = good;
        // Size 0 already means unchanged, so 1 stands for an image of no bytes at all. Other sizes
        // either cut the 96-byte image or extend it with zeros.
        if (c.size == 1)
            image.clear();
        else if (c.size)
            image.resize(c.size, 0);
        // Applied after the resize and without a bounds check, so a case must only change offsets
        // that still exist. No case in the table combines a new size with changes.
        for (auto [at, value] : c.changes)
            image[at] = value;
        std::vector<std::string> errors = Errors(image);
        EXPECT_TRUE(Mentions(errors, c.words)) << (errors.empty() ? "no error" : errors[0]);
    }
}

// Puts a nonzero value in the reserved bytes, another in the name field behind the NUL at 27, and
// one extra byte after the tables, making 97. These must come back as notes while the error list
// stays empty, so such a file still counts as valid.
TEST(KeymapCheckTest, NotesBytesTheDriverIgnores)
{
    std::vector<uint8_t> image = irrtest::WorkedExample();
    image[3] = 1;
    image[40] = 2;
    image.push_back(0);
    keymap_source::ImageReport report = keymap_source::CheckKeymapFile(image);
    EXPECT_TRUE(report.errors.empty());
    EXPECT_TRUE(Mentions(report.notes, "reserved"));
    EXPECT_TRUE(Mentions(report.notes, "after the device name"));
    EXPECT_TRUE(Mentions(report.notes, "1 bytes follow"));
}

// A random well-formed keymap: unique mode ids and key codes, any commands, flags and delays.
KeymapSource RandomKeymap(std::mt19937 &rng)
{
    // Both ends are included, so pick(0, 3) can give four values and an index must be drawn up to
    // size - 1.
    auto pick = [&](int64_t lo, int64_t hi) {
        return std::uniform_int_distribution<int64_t>(lo, hi)(rng);
    };
    KeymapSource k;
    // Includes the double quote and the backslash, which the writer has to escape in a quoted
    // string for the name to survive being read again.
    const std::string printable = " !\"#$%&'()*+,-./0123456789:;<=>?@AZaz[\\]^_`{|}~";
    // The count is drawn once, when the loop starts. At most 39 characters leave one byte of the
    // 40-byte field for the NUL, and a name of no characters is possible too.
    for (int64_t n = pick(0, 39); n > 0; --n)
        k.device +=
            printable[static_cast<size_t>(pick(0, static_cast<int64_t>(printable.size()) - 1))];
    std::set<int64_t> ids;
    for (int64_t n = pick(1, 6); n > 0; --n) {
        int64_t id = pick(-32768, 32767);
        // As a 16-bit word, -1 is 0xFFFF, the word that ends the mode table, so it cannot be an
        // id. Repeated ids are skipped without a new draw, so there may be fewer modes than the
        // count drawn.
        if (id == -1 || !ids.insert(id).second)
            continue;
        // The name has the form that DecodeKeymap gives to modes, "mode" and the id.
        k.modes.push_back({"mode" + std::to_string(id), id, 0});
    }
    std::set<int64_t> codes;
    for (int64_t n = pick(1, 80); n > 0; --n) {
        // Two draws in three fall within 0 to 63 and the rest anywhere in the 15-bit range, so a
        // keymap tends to mix crowded small codes with scattered large ones. Repeats are skipped,
        // as with the mode ids.
        int64_t code = pick(0, 2) ? pick(0, 63) : pick(0, 0x7FFF);
        if (!codes.insert(code).second)
            continue;
        keymap_source::KeySource key;
        key.code = code;
        // Covers the four combinations of the two known flag bits; the bit of value 2 is the one
        // for mode switching, tested below.
        key.flags = pick(0, 3);
        for (size_t m = 0; m < k.modes.size(); ++m) {
            // The command of a mode-switch key has to name an existing mode, so four draws in five
            // take an id from this keymap. The fifth gives 0, which validation must accept even
            // when no mode has the id 0.
            if (key.flags & 2)
                key.commands.push_back(
                    pick(0, 4) ? k.modes[static_cast<size_t>(
                                             pick(0, static_cast<int64_t>(k.modes.size()) - 1))]
                                     .id
                               : 0);
            else
                key.commands.push_back(pick(0, 0x7FFF));
        }
        // Mode-switch targets must be mode ids in 0..32767; drop those a negative id gave.
        for (int64_t &c : key.commands)
            if (c < 0)
                c = 0;
        // About half of the keys get one command for all modes, which the writer shows as
        // `command`; without this step, keymaps with several modes would almost always exercise
        // `commands` alone.
        if (pick(0, 1))
            key.commands.assign(k.modes.size(), key.commands[0]);
        // Delays are multiples of 50 ms up to 255 steps, or 12750 ms, the largest value that fits
        // the byte each one takes in the image.
        key.initialDelayMs = pick(0, 255) * 50;
        key.repeatIntervalMs = pick(0, 255) * 50;
        k.keys.push_back(key);
    }
    return k;
}

TEST(KeymapRoundTripTest, CompileOfShowReproducesWellFormedFiles)
{
    // The seed is fixed, so a case number printed by a failure leads to the same keymap on the
    // next run with the same standard library. The distributions may give other values under a
    // different one.
    std::mt19937 rng(20261213);
    for (int i = 0; i < 400; ++i) {
        KeymapSource original = RandomKeymap(rng);
        // Checks the generator first: were a random keymap not well formed, the later steps would
        // fail for reasons that have nothing to do with the round trip.
        ASSERT_TRUE(keymap_source::ValidateKeymap(original).empty()) << "case " << i;
        std::vector<uint8_t> image = keymap_source::EncodeKeymap(original);
        keymap_source::ImageReport report = keymap_source::CheckKeymapFile(image);
        // Notes are refused as well as errors: the encoder must leave the reserved bytes and the
        // rest of the name field clear and add nothing after the tables.
        ASSERT_TRUE(report.errors.empty() && report.notes.empty())
            << "case " << i << ": " << (report.errors.empty() ? report.notes[0] : report.errors[0]);

        std::string error;
        auto shown = keymap_source::DecodeKeymap(image, error);
        ASSERT_TRUE(shown) << error;
        // Written from the decoded keymap, not from the original, so the text can hold only what
        // the binary carries.
        std::string text = keymap_source::WriteKeymapSource(*shown);
        std::vector<SourceProblem> problems;
        std::vector<uint8_t> again = Compile(text, problems);
        ASSERT_TRUE(problems.empty())
            << "case " << i << ": line " << problems[0].line << ": " << problems[0].message << "\n"
            << text;
        // Compares bytes, not the two structures, because the image is what has to be reproduced.
        // On failure the text in between is printed, which helps to tell whether the writer or the
        // reader went astray.
        ASSERT_EQ(again, image) << "case " << i << "\n" << text;
    }
}

} // namespace
