// SPDX-License-Identifier: MIT
// What the bridges make of the driver's notices, without the driver: key events from key and
// command words, the input key of each key and mode, the key events a keyboard is sent, the
// lines and replies of the socket protocol, and the words a person gives for its TCP port and
// remote name.
#include "remote/keymap_source/input_key_names.h"
#include "tools/rctl/bridges/key_notices.h"
#include "tools/rctl/bridges/key_presser.h"
#include "tools/rctl/bridges/lirc_protocol.h"
#include "tools/rctl/bridges/tcp_listen.h"
#include "tools/rctl/names/input_bindings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace rctl;
using keymap_source::InputKeyName;
using keymap_source::KeymapSource;
using keymap_source::ReadKeymapSource;
using keymap_source::SourceProblem;

// Mode 1 is tv, 2 music, 3 radio. The channel key gives one command in music and radio, with
// different input keys; ok and enter send the same input key.
const char kKeymap[] = R"(device = "Test Remote"
[[mode]]
name = "tv"
id = 1
[[mode]]
name = "music"
id = 2
[[mode]]
name = "radio"
id = 3
[[key]]
code = 5
name = "five"
command = 105
input = "KEY_5"
[[key]]
code = 12
name = "volume up"
command = 300
input = "KEY_VOLUMEUP"
[[key]]
code = 14
name = "channel up"
commands = { tv = 310, music = 407, radio = 407 }
inputs = { tv = "KEY_CHANNELUP", music = "KEY_NEXTSONG", radio = "KEY_FORWARD" }
[[key]]
code = 20
name = "ok"
command = 204
input = "KEY_ENTER"
[[key]]
code = 37
name = "music mode"
command = "music"
mode_switch = true
input = "KEY_AUDIO"
[[key]]
code = 40
name = "no input"
command = 510
[[key]]
code = 48
name = "enter"
command = 111
input = "KEY_ENTER"
)";

// Parses kKeymap afresh for each caller. ASSERT_TRUE cannot be used in a function that returns a
// value, so a parse failure is recorded and an empty keymap returned; the calling test then runs
// on and fails in its own checks too.
KeymapSource Keymap()
{
    std::vector<SourceProblem> problems;
    auto keymap = ReadKeymapSource(kKeymap, problems);
    EXPECT_TRUE(keymap) << (problems.empty() ? "" : problems[0].message);
    return keymap.value_or(KeymapSource{});
}

// Every key event sent, as "KEY_5 1".
class RecordingKeys : public platform::KeySink {
public:
    // The number is the KeyValue itself; in the expectations below 1 is a press, 2 a repeat and 0
    // a release. A code without a name is recorded as "?" rather than passing a null pointer to
    // std::string.
    void Key(uint16_t code, platform::KeyValue value) override
    {
        const char *name = InputKeyName(code);
        sent.push_back(std::string(name ? name : "?") + " " +
                       std::to_string(static_cast<int>(value)));
    }
    std::vector<std::string> sent;
};

// Sends each notice down the whole path: the key word and command word become an event in
// KeyNotices, InputBindings picks the row for the event and mode, and KeyPresser turns that into
// sink calls. The steps share one KeyNotices and one KeyPresser, so each depends on the keys that
// earlier steps left down, and their order matters.
TEST(KeyBridgeTest, PressesRepeatsAndReleasesFollowTheKeyAndItsMode)
{
    const InputBindings bindings = InputBindings::From(Keymap());
    KeyNotices notices;
    RecordingKeys keys;
    KeyPresser presser(keys);

    struct Step {
        const char *what;
        uint16_t keyWord;
        uint16_t commandWord;
        int16_t mode; // the device's mode as the notice is handled
        std::vector<std::string> sent;
    };
    // The top bit of both words is set while the key is down and clear on release; the low bits
    // carry the code or command. So 0x800E with 0x8000 | 310 is key 14 pressed with command 310,
    // and 0x000E with 310 is its release. For the mode key the command part is the id of the new
    // mode, 2 for music.
    const Step steps[] = {
        {"press", 0x8005, 0x8000 | 105, 1, {"KEY_5 1"}},
        {"auto-repeat", 0x8005, 0x8000 | 105, 1, {"KEY_5 2"}},
        {"release", 0x0005, 105, 1, {"KEY_5 0"}},
        {"tv row", 0x800E, 0x8000 | 310, 1, {"KEY_CHANNELUP 1"}},
        {"its release", 0x000E, 310, 1, {"KEY_CHANNELUP 0"}},
        {"mode key: in the new mode", 0x8025, 0x8000 | 2, 2, {"KEY_AUDIO 1"}},
        {"mode key released", 0x0025, 2, 2, {"KEY_AUDIO 0"}},
        {"music row", 0x800E, 0x8000 | 407, 2, {"KEY_NEXTSONG 1"}},
        {"music released", 0x000E, 407, 2, {"KEY_NEXTSONG 0"}},
        {"same command, radio's row", 0x800E, 0x8000 | 407, 3, {"KEY_FORWARD 1"}},
        {"radio released", 0x000E, 407, 3, {"KEY_FORWARD 0"}},
        {"pressed in tv", 0x800E, 0x8000 | 310, 1, {"KEY_CHANNELUP 1"}},
        {"released in music: what was pressed", 0x000E, 407, 2, {"KEY_CHANNELUP 0"}},
        {"ok", 0x8014, 0x8000 | 204, 1, {"KEY_ENTER 1"}},
        {"enter, ok still down", 0x8030, 0x8000 | 111, 1, {"KEY_ENTER 2"}},
        {"ok released: enter holds it", 0x0014, 204, 1, {}},
        {"enter released", 0x0030, 111, 1, {"KEY_ENTER 0"}},
        {"a key without input", 0x8028, 0x8000 | 510, 1, {}},
        {"its release", 0x0028, 510, 1, {}},
        {"a code the keymap lacks", 0x8032, 0x8000 | 1023, 1, {}},
        {"its release", 0x0032, 1023, 1, {}},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        // Leaves only this step's events to compare, so a step that expects {} proves that nothing
        // was sent.
        keys.sent.clear();
        // The key word has to come first: the command word alone does not say which key it belongs
        // to, as the last check of this test shows.
        notices.NoteKeyWord(0, step.keyWord);
        const std::optional<RemoteKeyEvent> event = notices.Command(0, step.commandWord);
        ASSERT_TRUE(event);
        // Find() gives null for a code the keymap lacks, such as 0x32 (50) in the last two steps,
        // and Handle() gets that result unchecked, so it has to accept null.
        presser.Handle(*event, bindings.Find(event->code, event->command, step.mode));
        EXPECT_EQ(keys.sent, step.sent);
    }
    // Every press in the table has its release, including the two keys that shared KEY_ENTER, so
    // nothing may be left down.
    EXPECT_EQ(presser.Held(), 0u);

    // A command word without its key word names no key.
    EXPECT_FALSE(notices.Command(0, 0x8000 | 105));
}

TEST(KeyBridgeTest, RepeatCountsAndTheEndReleasesWhatIsDown)
{
    const InputBindings bindings = InputBindings::From(Keymap());
    KeyNotices notices;
    RecordingKeys keys;
    KeyPresser presser(keys);
    // Does for one notice what the loop in the test above does, with the mode fixed at tv. value()
    // throws if the words give no event, which fails the test at once.
    auto feed = [&](uint16_t device, uint16_t keyWord, uint16_t commandWord) {
        notices.NoteKeyWord(device, keyWord);
        const RemoteKeyEvent event = notices.Command(device, commandWord).value();
        presser.Handle(event, bindings.Find(event.code, event.command, 1));
        return event;
    };
    // The first press counts 0 repeats and the same words again count 1; the third notice is
    // checked for its phase instead.
    EXPECT_EQ(feed(0, 0x800C, 0x8000 | 300).repeats, 0u);
    EXPECT_EQ(feed(0, 0x800C, 0x8000 | 300).repeats, 1u);
    EXPECT_EQ(feed(0, 0x800C, 0x8000 | 300).phase, KeyPhase::Repeated);
    // Another device's key is its own: a press, not a repeat.
    const RemoteKeyEvent other = feed(1, 0x8005, 0x8000 | 105);
    EXPECT_EQ(other.phase, KeyPhase::Pressed);
    EXPECT_EQ(other.device, 1);
    keys.sent.clear();
    // Two input keys are down: KEY_VOLUMEUP from device 0 and KEY_5 from device 1. The count
    // returned is that of the keys let go, hence 0 on the second call.
    EXPECT_EQ(presser.ReleaseAll(), 2u);
    // KEY_5 was pressed last but is released first, so the releases do not follow the order of the
    // presses.
    EXPECT_EQ(keys.sent, (std::vector<std::string>{"KEY_5 0", "KEY_VOLUMEUP 0"}));
    EXPECT_EQ(presser.ReleaseAll(), 0u);
    // A release of a key let go already sends nothing.
    keys.sent.clear();
    // KeyNotices was not told of ReleaseAll() and still yields an event for this release; it is
    // KeyPresser that must drop it.
    feed(0, 0x000C, 300);
    EXPECT_TRUE(keys.sent.empty());
}

TEST(KeyBridgeTest, ButtonNamesAndInputKeys)
{
    const InputBindings bindings = InputBindings::From(Keymap());
    using Buttons = std::vector<std::pair<uint16_t, std::string>>;
    EXPECT_EQ(bindings.Buttons(), (Buttons{{5, "KEY_5"},
                                           {12, "KEY_VOLUMEUP"},
                                           {14, "KEY_CHANNELUP"},
                                           {14, "KEY_NEXTSONG"},
                                           {14, "KEY_FORWARD"},
                                           {20, "KEY_ENTER"},
                                           {37, "KEY_AUDIO"},
                                           {40, "no_input"},
                                           {48, "KEY_ENTER"}}));
    // The nine buttons above less no_input and the second KEY_ENTER leave seven.
    EXPECT_EQ(bindings.InputKeys().size(), 7u); // KEY_ENTER once
    EXPECT_EQ(bindings.Find(99, 1, 1), nullptr);
    // A command no row gives (another keymap than the device's): the row of the mode.
    EXPECT_EQ(bindings.Find(14, 999, 2)->button, "KEY_NEXTSONG");
    // No mode has the id 7, so neither command nor mode picks a row, and the key's first one, that
    // of tv, is expected.
    EXPECT_EQ(bindings.Find(14, 999, 7)->button, "KEY_CHANNELUP");

    EXPECT_EQ(OneWord("Media Remote"), "Media_Remote");
    // The literal is split because a hex escape takes in every hex digit that follows: "\x1bc"
    // would be read as one escape. Replacement goes by byte, so the two bytes of the UTF-8 letter
    // at the end become two underscores.
    EXPECT_EQ(OneWord("a\tb\x1b"
                      "c\xc3\xa9"),
              "a_b_c__");
    // An empty name still has to fill its place, since the fields of a broadcast line are
    // separated by single spaces.
    EXPECT_EQ(OneWord(""), "_");
}

TEST(LircProtocolTest, BroadcastLines)
{
    // The code is padded to 16 hex digits and the repeat count to at least two. The count is
    // hexadecimal as well, so 0x1A gives 1a, and a larger one such as 0x1234 is printed in full
    // rather than cut.
    EXPECT_EQ(LircLine(0x0C, 0, "KEY_VOLUMEUP", "Media_Remote"),
              "000000000000000c 00 KEY_VOLUMEUP Media_Remote\n");
    EXPECT_EQ(LircLine(0x05, 0x1A, "KEY_5", "R"), "0000000000000005 1a KEY_5 R\n");
    EXPECT_EQ(LircLine(0x7FFF, 0x1234, "b", "r"), "0000000000007fff 1234 b r\n");
}

TEST(LircProtocolTest, RepliesToEveryCommand)
{
    // "Other" has no keys, so that listing a known but empty remote (SUCCESS with a count of 0)
    // can be told from naming an unknown one (ERROR).
    const std::vector<LircRemote> remotes = {
        {"Media_Remote", {{5, "KEY_5"}, {12, "KEY_VOLUMEUP"}}},
        {"Other", {}},
    };
    struct Case {
        const char *line;
        std::string reply;
    };
    // A reply repeats the line, gives SUCCESS or ERROR, then DATA with the number of lines that
    // follow, and END. Directives match in either case, but an error names them in capitals:
    // send_start is answered with "SEND_START is not supported". A line with nothing but blanks
    // gets no reply at all.
    const Case cases[] = {
        {"VERSION", "BEGIN\nVERSION\nSUCCESS\nDATA\n1\nrctl 1.2\nEND\n"},
        // The line comes back exactly as sent: clients compare it byte for byte.
        {"version\r", "BEGIN\nversion\r\nSUCCESS\nDATA\n1\nrctl 1.2\nEND\n"},
        {"LIST", "BEGIN\nLIST\nSUCCESS\nDATA\n2\nMedia_Remote\nOther\nEND\n"},
        // irsend LIST "" "": empty arguments are no arguments.
        {"LIST  ", "BEGIN\nLIST  \nSUCCESS\nDATA\n2\nMedia_Remote\nOther\nEND\n"},
        {"  LIST  Media_Remote ", "BEGIN\n  LIST  Media_Remote \nSUCCESS\nDATA\n2\n"
                                  "0000000000000005 KEY_5\n000000000000000c KEY_VOLUMEUP\nEND\n"},
        {"LIST Media_Remote KEY_VOLUMEUP",
         "BEGIN\nLIST Media_Remote KEY_VOLUMEUP\nSUCCESS\nDATA\n1\n"
         "000000000000000c KEY_VOLUMEUP\nEND\n"},
        {"LIST Other", "BEGIN\nLIST Other\nSUCCESS\nDATA\n0\nEND\n"},
        {"LIST Nobody", "BEGIN\nLIST Nobody\nERROR\nDATA\n1\nunknown remote: \"Nobody\"\nEND\n"},
        {"LIST Media_Remote KEY_X",
         "BEGIN\nLIST Media_Remote KEY_X\nERROR\nDATA\n1\nunknown command: \"KEY_X\"\nEND\n"},
        {"SEND_ONCE Media_Remote KEY_5",
         "BEGIN\nSEND_ONCE Media_Remote KEY_5\nERROR\nDATA\n1\nSEND_ONCE is not supported: "
         "this bridge only receives the remote's keys\nEND\n"},
        {"send_start Media_Remote KEY_5 ",
         "BEGIN\nsend_start Media_Remote KEY_5 \nERROR\nDATA\n1\nSEND_START is not supported: "
         "this bridge only receives the remote's keys\nEND\n"},
        {"FROB 1", "BEGIN\nFROB 1\nERROR\nDATA\n1\nunknown directive: \"FROB\"\nEND\n"},
        {"VERSION 2", "BEGIN\nVERSION 2\nERROR\nDATA\n1\nbad send packet: VERSION takes no "
                      "argument\nEND\n"},
        {"", ""},
        {" \t\r", ""},
    };
    // The third argument is the version text, which comes back as the data line of VERSION.
    for (const Case &c : cases)
        EXPECT_EQ(LircReply(c.line, remotes, "rctl 1.2"), c.reply) << "'" << c.line << "'";
}

TEST(LircProtocolTest, RemoteNamesAreOneWordOfPrintableAscii)
{
    struct Case {
        std::string name;
        const char *problem; // null: a good name
    };
    // The two names built from kMaxRemoteName sit on either side of the limit: 64 characters pass
    // and 65 are refused with the length in the message. For a byte outside printable ASCII the
    // message gives its hex value, and the first such byte is the one named, 0xc3 in the last
    // case.
    const Case cases[] = {
        {"devinput", nullptr},
        {"Media_Remote-2.0", nullptr},
        {std::string(kMaxRemoteName, 'r'), nullptr},
        {"", "1 to 64 characters, not 0"},
        {std::string(kMaxRemoteName + 1, 'r'), "not 65"},
        {"my remote", "has a space"},
        {"tab\there", "the byte 0x09"},
        {"line\n", "the byte 0x0a"},
        {"del\x7f", "the byte 0x7f"},
        {"t\xc3\xa9l\xc3\xa9", "the byte 0xc3"},
    };
    for (const Case &c : cases) {
        std::string error;
        // One comparison serves both kinds of case: the result must be true exactly when no
        // problem is listed.
        EXPECT_EQ(IsRemoteName(c.name, &error), c.problem == nullptr) << c.name;
        if (c.problem != nullptr) {
            EXPECT_NE(error.find(c.problem), std::string::npos) << c.name << ": " << error;
        }
    }
}

TEST(ListenAddressTest, PortAddressOrBoth)
{
    struct Case {
        const char *text;
        const char *host; // null: an error, whose text contains `port`
        const char *port;
    };
    const Case cases[] = {
        {"8765", "127.0.0.1", "8765"},
        {"0", "127.0.0.1", "0"},
        {"9000", "127.0.0.1", "9000"},
        {":9000", "127.0.0.1", "9000"},
        {"0.0.0.0", "0.0.0.0", "8765"},
        {"192.0.2.7:1", "192.0.2.7", "1"},
        {"localhost:65535", "localhost", "65535"},
        {"[::1]:9000", "::1", "9000"},
        {"[::]", "::", "8765"},
        {"::1", "::1", "8765"},
        {"fe80::1%lo", "fe80::1%lo", "8765"},
        {"", nullptr, "an address, a port or ADDRESS:PORT is needed"},
        {"65536", nullptr, "no port from 0 to 65535 ('65536' given)"},
        {"host:", nullptr, "(none given)"},
        {"host:http", nullptr, "('http' given)"},
        {"[::1", nullptr, "the address in brackets"},
        {"[]:80", nullptr, "the address in brackets"},
        {"[::1]80", nullptr, "has '80' after the address"},
        {"a b:80", nullptr, "has a blank"},
    };
    for (const Case &c : cases) {
        std::string error;
        const std::optional<ListenAddress> address = ParseListenAddress(c.text, &error);
        // For an error case the port field holds a part of the expected message. The loop moves on
        // here because there is no address to look into.
        if (c.host == nullptr) {
            EXPECT_FALSE(address) << c.text;
            EXPECT_NE(error.find(c.port), std::string::npos) << c.text << ": " << error;
            continue;
        }
        // ASSERT rather than EXPECT, since the lines below dereference the optional.
        ASSERT_TRUE(address) << c.text << ": " << error;
        EXPECT_EQ(address->host, c.host) << c.text;
        EXPECT_EQ(std::to_string(address->port), c.port) << c.text;
    }
}

} // namespace
