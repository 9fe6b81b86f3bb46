// SPDX-License-Identifier: MIT
// rctl keymap learn's editing model: each edit written back into the text it started from
// (comments and order kept, only the edited lines changed), undo, the input key completion and
// the batch lines.
#include "tools/rctl/learn/edited_source.h"
#include "tools/rctl/learn/input_key_completion.h"
#include "tools/rctl/learn/keymap_edits.h"
#include "tools/rctl/learn/learn_script.h"

#include <gtest/gtest.h>

#include <functional>

using keymap_source::KeymapSource;
using rctl::KeymapEdits;

namespace {

// Parses one small keymap text, applies edits to it through KeymapEdits or through batch lines,
// and compares the resulting keymap or the text written back with expected values. The keymap
// tests start from what Read returns for this text: key index 0 is code 16, key index 1 is code
// 17, and the modes are tv (id 1) and music (id 2). Expected texts are mostly cut from the same
// source by Replaced, so a changed line here must be changed in the cases that quote it. The input
// key tests use no keymap and check the name lookup alone.
const char *const kSource = R"(# My remote
device = "Test Remote"

# two modes
[[mode]]
name = "tv"
id = 1

[[mode]]
name = "music"
id = 2

# volume
[[key]]
code = 16
name = "volume up"  # loud
command = 16
input = "KEY_VOLUMEUP"
repeat = true

[[key]]
code = 17
commands = { tv = 20, music = 21 }
# end
)";

// A text that does not parse fails the test but still yields an empty keymap, so the caller goes
// on without touching an empty optional.
KeymapSource Read(std::string_view text)
{
    std::vector<keymap_source::SourceProblem> problems;
    std::optional<KeymapSource> keymap = keymap_source::ReadKeymapSource(text, problems);
    EXPECT_TRUE(keymap) << (problems.empty() ? "" : problems.front().message);
    return keymap ? *keymap : KeymapSource{};
}

// `text` with the line `from` replaced by `to` (several lines, or none when empty).
std::string Replaced(std::string text, const std::string &from, const std::string &to)
{
    // The added newline makes the match run to the end of a line, so `from` has to include any
    // trailing comment. The first match is the one taken.
    const size_t at = text.find(from + "\n");
    EXPECT_NE(at, std::string::npos) << from;
    // The line's own newline is replaced as well, so an empty `to` removes the line instead of
    // leaving a blank one.
    return at == std::string::npos ? text
                                   : text.replace(at, from.size() + 1, to.empty() ? "" : to + "\n");
}

TEST(LearnEdits, EachEditChangesOnlyItsLinesAndReadsBack)
{
    // `expected` is the whole text, not a fragment, so a stray change anywhere else in it fails
    // the case too.
    struct Case {
        const char *what;
        std::function<void(KeymapEdits &)> edit;
        std::string expected;
    };
    const std::string source = kSource;
    // The first argument is a key index and the second a mode index, with nullopt for every mode.
    // SetCommand(0, 1, 30) changes only music, so tv keeps the 16 it had from `command = 16`.
    const Case cases[] = {
        {"a new name replaces the name's line, its comment with it",
         [](KeymapEdits &e) { e.SetName(0, "louder"); },
         Replaced(source, "name = \"volume up\"  # loud", "name = \"louder\"")},
        {"a command for one mode turns `command` into `commands` in its place",
         [](KeymapEdits &e) { e.SetCommand(0, 1, 30); },
         Replaced(source, "command = 16", "commands = { tv = 16, music = 30 }")},
        {"the same command in every mode turns `commands` into `command`",
         [](KeymapEdits &e) { e.SetCommand(1, std::nullopt, 7); },
         Replaced(source, "commands = { tv = 20, music = 21 }", "command = 7")},
        {"a field the key lacked goes after its last line, before the comment that follows",
         [](KeymapEdits &e) { e.SetInput(1, std::nullopt, "KEY_MUTE"); },
         Replaced(source, "commands = { tv = 20, music = 21 }",
                  "commands = { tv = 20, music = 21 }\ninput = \"KEY_MUTE\"")},
        {"an input key for one mode",
         [](KeymapEdits &e) { e.SetInput(0, 0, "KEY_UP"); },
         Replaced(source, "input = \"KEY_VOLUMEUP\"",
                  "inputs = { tv = \"KEY_UP\", music = \"KEY_VOLUMEUP\" }")},
        {"repeat off takes its line away", [](KeymapEdits &e) { e.SetRepeat(0, false); },
         Replaced(source, "repeat = true", "")},
        {"delays", [](KeymapEdits &e) {
             // Key 17 has neither field, so both lines are added after `commands`, still ahead of
             // the `# end` comment.
             e.SetInitialDelay(1, 500);
             e.SetRepeatInterval(1, 100);
         },
         Replaced(source, "commands = { tv = 20, music = 21 }",
                  "commands = { tv = 20, music = 21 }\ninitial_delay_ms = 500\n"
                  "repeat_interval_ms = 100")},
        {"the remote's name", [](KeymapEdits &e) { e.SetDevice("Living Room"); },
         Replaced(source, "device = \"Test Remote\"", "device = \"Living Room\"")},
        {"a key for an unknown code goes at the end",
         [](KeymapEdits &e) { e.SetName(e.KeyFor(0x30), "red"); },
         source + "\n[[key]]\ncode = 48\nname = \"red\"\ncommand = 0\n"},
        {"a value set to what it was changes nothing",
         [](KeymapEdits &e) {
             // Each call asks for what is already there, and KeyFor(17) finds the existing key, so
             // Modified() must stay false as well.
             e.SetName(0, "volume up");
             e.SetRepeat(0, true);
             e.KeyFor(17);
         },
         source},
    };
    // Shared by all cases and left unedited: every case wraps it in its own KeymapEdits, and the
    // writer takes it as the state that the text describes.
    const KeymapSource original = Read(kSource);
    for (const Case &c : cases) {
        KeymapEdits edits(original);
        c.edit(edits);
        const rctl::EditedSource written = rctl::WriteEditedSource(kSource, original, edits.keymap());
        EXPECT_FALSE(written.rewritten) << c.what << ": " << written.why;
        EXPECT_EQ(written.text, c.expected) << c.what;
        // Matching the expected text does not prove that it means the edited keymap, so it is
        // parsed again and compared.
        EXPECT_TRUE(rctl::SameKeymap(Read(written.text), edits.keymap())) << c.what;
        EXPECT_EQ(edits.Modified(), c.expected != source) << c.what;
    }
}

TEST(LearnEdits, UndoTakesBackOneChangeAtATime)
{
    const KeymapSource original = Read(kSource);
    KeymapEdits edits(original);
    EXPECT_FALSE(edits.Undo());
    // Adding the key is an undo step of its own, which makes the depth 3 after the name and the
    // command.
    const size_t added = edits.KeyFor(99);
    edits.SetName(added, "new");
    edits.SetCommand(0, std::nullopt, 5);
    EXPECT_EQ(edits.UndoDepth(), 3u);

    ASSERT_TRUE(edits.Undo());
    // Commands are held one per mode, so `command = 16` reads as {16, 16}. The undone edit had set
    // both to 5.
    EXPECT_EQ(edits.keymap().keys[0].commands, (std::vector<int64_t>{16, 16}));
    EXPECT_EQ(edits.keymap().keys[added].name, "new");
    ASSERT_TRUE(edits.Undo());
    EXPECT_EQ(edits.keymap().keys[added].name, "");
    ASSERT_TRUE(edits.Undo());
    // The last step takes the key itself away, so the index `added` is no longer valid from here
    // on.
    EXPECT_FALSE(edits.FindKey(99));
    EXPECT_FALSE(edits.Modified());
    EXPECT_FALSE(edits.Undo());
}

TEST(LearnEdits, TheWholeFileIsWrittenAnewOnlyWhenTheTextCannotBeKept)
{
    const KeymapSource original = Read(kSource);
    KeymapEdits edits(original);
    edits.SetName(1, "mute");

    // No text to start from (a keymap read from elsewhere).
    rctl::EditedSource written = rctl::WriteEditedSource("", original, edits.keymap());
    EXPECT_TRUE(written.rewritten);
    EXPECT_NE(written.why, "");
    EXPECT_TRUE(rctl::SameKeymap(Read(written.text), edits.keymap()));

    // A key taken away: the lines of the others no longer line up with the tables.
    KeymapSource fewer = edits.keymap();
    // The key is dropped from a copy of the keymap, not through KeymapEdits, so the writer sees
    // fewer keys than the text has tables.
    fewer.keys.pop_back();
    written = rctl::WriteEditedSource(kSource, original, fewer);
    EXPECT_TRUE(written.rewritten);
    // The missing heading comment shows that the text was generated from the keymap and not
    // patched.
    EXPECT_EQ(written.text.find("# My remote"), std::string::npos);
    EXPECT_TRUE(rctl::SameKeymap(Read(written.text), fewer));

    // A mode-switch key names its target mode; the kept text does too.
    std::string modeSwitch = kSource;
    modeSwitch += "\n[[key]]\ncode = 18\ncommand = \"music\"\nmode_switch = true\n";
    const KeymapSource switching = Read(modeSwitch);
    KeymapEdits toTv(switching);
    // The appended key has index 2, and its command is a mode id, not a mode index: 1 is tv, whose
    // id is 1, so the text must change from "music" to "tv".
    toTv.SetCommand(2, std::nullopt, 1);
    written = rctl::WriteEditedSource(modeSwitch, switching, toTv.keymap());
    EXPECT_FALSE(written.rewritten) << written.why;
    EXPECT_EQ(written.text, Replaced(modeSwitch, "command = \"music\"", "command = \"tv\""));
}

TEST(LearnInputKeys, PartOfANameOffersTheKernelsKeys)
{
    const std::vector<std::string> vol = rctl::CompleteInputKey("vol");
    // Stops the test before vol[0] and vol[1] are read from a shorter list.
    ASSERT_GE(vol.size(), 2u);
    // Both names begin with the typed part, so either order is accepted.
    EXPECT_TRUE((vol[0] == "KEY_VOLUMEDOWN" && vol[1] == "KEY_VOLUMEUP") ||
                (vol[0] == "KEY_VOLUMEUP" && vol[1] == "KEY_VOLUMEDOWN"));
    EXPECT_EQ(rctl::CompleteInputKey("volumeup").front(), "KEY_VOLUMEUP");
    EXPECT_EQ(rctl::CompleteInputKey("key_mute").front(), "KEY_MUTE");
    // "play" begins several names; "PLAYPAUSE" holds it but does not begin with it.
    const std::vector<std::string> pause = rctl::CompleteInputKey("pause", 50);
    EXPECT_EQ(pause.front(), "KEY_PAUSE");
    EXPECT_NE(std::find(pause.begin(), pause.end(), "KEY_PLAYPAUSE"), pause.end());
    EXPECT_EQ(rctl::CompleteInputKey("vol", 1).size(), 1u);
    EXPECT_TRUE(rctl::CompleteInputKey("").empty());
    EXPECT_TRUE(rctl::CompleteInputKey("nosuchkeyname").empty());

    // Case and the KEY_ prefix may differ, but the rest of the name must be complete: "vol" gives
    // nothing here, although completion offers names for it.
    EXPECT_EQ(rctl::ExactInputKey("VolumeUp"), "KEY_VOLUMEUP");
    EXPECT_EQ(rctl::ExactInputKey("KEY_5"), "KEY_5");
    EXPECT_EQ(rctl::ExactInputKey("vol"), std::nullopt);
    EXPECT_EQ(rctl::ExactInputKey("KEY_MAX"), std::nullopt); // a bound, not a key
}

TEST(LearnScript, LinesApplyInOrder)
{
    const KeymapSource original = Read(kSource);
    KeymapEdits edits(original);
    // In the 0x30 line, command.tv picks a mode by name and command.2 by id, so 6 goes to music.
    // `input=mute` is stored under its full name, KEY_MUTE.
    const auto problems = rctl::ApplyLearnScript(
        "# a comment line\n"
        "\n"
        "0x30 name=\"red button\" input=mute command.tv=5 command.2=6 repeat=on  # trailing\n"
        "16 input.music=KEY_NEXTSONG initial_delay_ms=300 repeat_interval_ms=100\n"
        "17 command=9 name=\"say \\\"hi\\\"\"\n"
        "device=\"Den Remote\"\n",
        edits);
    EXPECT_TRUE(problems.empty()) << problems.front().line << ": " << problems.front().message;
    const KeymapSource &k = edits.keymap();
    // Codes 16 and 17 already exist, so only 0x30 adds a key, at index 2, which the checks below
    // rely on.
    ASSERT_EQ(k.keys.size(), 3u);
    EXPECT_EQ(k.keys[2].code, 0x30);
    EXPECT_EQ(k.keys[2].name, "red button");
    EXPECT_EQ(k.keys[2].inputs, (std::vector<std::string>{"KEY_MUTE", "KEY_MUTE"}));
    EXPECT_EQ(k.keys[2].commands, (std::vector<int64_t>{5, 6}));
    EXPECT_EQ(k.keys[2].flags, 1);
    // `input.music` replaces the second slot only; tv keeps the input from the source text.
    EXPECT_EQ(k.keys[0].inputs, (std::vector<std::string>{"KEY_VOLUMEUP", "KEY_NEXTSONG"}));
    EXPECT_EQ(k.keys[0].initialDelayMs, 300);
    EXPECT_EQ(k.keys[0].repeatIntervalMs, 100);
    EXPECT_EQ(k.keys[1].commands, (std::vector<int64_t>{9, 9}));
    EXPECT_EQ(k.keys[1].name, "say \"hi\"");
    EXPECT_EQ(k.device, "Den Remote");
    EXPECT_TRUE(keymap_source::ValidateKeymap(k).empty());
}

TEST(LearnScript, EachMalformedLineIsRefusedWithItsNumberAndChangesNothing)
{
    struct Case {
        const char *line;
        const char *message; // a part of the problem's message
    };
    // One problem is expected per line, in this order. The last case names a code that the keymap
    // lacks, so its refusal must not leave a key 64 behind either.
    const Case cases[] = {
        {"abc name=x", "'abc' is not a key code"},
        {"40000 name=x", "'40000' is not a key code"},
        {"0xZZ name=x", "not a key code"},
        {"16", "nothing to do"},
        {"16 name", "'name' is not FIELD=VALUE"},
        {"16 colour=red", "unknown field 'colour'"},
        {"16 command.radio=3", "no mode is named 'radio'; the modes are tv, music"},
        {"16 command=-1", "command '-1' is not 0 to 32767"},
        {"16 command=70000", "is not 0 to 32767"},
        {"16 command.tv=x", "command 'x'"},
        {"16 input=vol", "did you mean KEY_VOLUMEDOWN"},
        {"16 input=nosuchkeyname", "is not a kernel key name (KEY_VOLUMEUP"},
        {"16 repeat=maybe", "repeat is on or off"},
        {"16 initial_delay_ms=33", "not a multiple of 50"},
        {"16 repeat_interval_ms=20000", "not a multiple of 50"},
        {"16 name=\"open", "no closing"},
        // The good field before the bad one is taken back with it.
        {"16 name=changed repeat=maybe", "repeat is on or off"},
        {"0x40 name=new command=x", "command 'x'"},
    };
    const KeymapSource original = Read(kSource);
    std::string script = "17 name=fine\n";
    for (const Case &c : cases)
        script += std::string(c.line) + "\n";
    KeymapEdits edits(original);
    const auto problems = rctl::ApplyLearnScript(script, edits);
    // Checked first because the loop indexes both lists together; a line reporting two problems,
    // or none, would shift every later pair.
    ASSERT_EQ(problems.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(problems[i].line, static_cast<int>(i) + 2) << cases[i].line;
        EXPECT_NE(problems[i].message.find(cases[i].message), std::string::npos)
            << cases[i].line << " -> " << problems[i].message;
    }
    // Only the good first line changed anything.
    KeymapEdits expected(original);
    // Index 1 is code 17, the key named by the valid line.
    expected.SetName(1, "fine");
    EXPECT_TRUE(rctl::SameKeymap(edits.keymap(), expected.keymap()));
}

} // namespace
