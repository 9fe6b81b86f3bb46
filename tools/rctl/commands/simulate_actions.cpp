// SPDX-License-Identifier: MIT
#include "tools/rctl/commands/simulate_actions.h"

#include <array>
#include <charconv>
#include <cstdio>
#include <sstream>

namespace rctl {

namespace {

using Kind = SimAction::Kind;
using std::chrono::milliseconds;

// Reads the small action language of simulate, such as key:05:300 or move:up:2, and turns actions
// back into text. ReadSimScript splits a script into words and hands each to ParseSimAction, which
// cuts the word at its colons, picks the action by the first field and checks the rest with the
// small parsers. Keys, motions and buttons end up as one code byte, which DescribeSimAction takes
// apart again. The two name tables run in step, and the position in them is the direction number
// within a motion code.
constexpr std::array<const char *, 16> kDirections = {
    "up",         "up-up-right",     "up-right", "right-up-right", "right",     "right-down-right",
    "down-right", "down-down-right", "down",     "down-down-left", "down-left", "left-down-left",
    "left",       "left-up-left",    "up-left",  "up-up-left"};
// The same directions as compass points, for those who prefer them short.
constexpr std::array<const char *, 16> kCompass = {"n",  "nne", "ne", "ene", "e",  "ese",
                                                   "se", "sse", "s",  "ssw", "sw", "wsw",
                                                   "w",  "wnw", "nw", "nnw"};

// The low three bits are free for the buttons, so button codes run from 0x38 (none) to 0x3f (all
// three).
constexpr uint8_t kButtonBase = 0x38;
// Bits 4 and 5 take the level and bits 0 to 3 the direction, so motion codes run from 0x40 to
// 0x7f.
constexpr uint8_t kMotionBase = 0x40;
// These three times apply when a word leaves out its last field.
constexpr milliseconds kKeyHold{200};
constexpr milliseconds kMoveTime{300};
constexpr milliseconds kClickHold{150};

// There is at least one field, even for an empty word, so the caller may read the first unchecked.
// Empty fields are kept: "move:up::500" gives "move", "up", "" and "500". The views point into
// `word`, which must outlive them.
std::vector<std::string_view> SplitFields(std::string_view word)
{
    std::vector<std::string_view> fields;
    size_t start = 0;
    for (;;) {
        const size_t colon = word.find(':', start);
        // Without a further colon, `colon - start` is a huge count, which substr cuts to the end
        // of the word.
        fields.push_back(word.substr(start, colon - start));
        if (colon == std::string_view::npos)
            return fields;
        start = colon + 1;
    }
}

// The whole text must be a number: from_chars takes no blanks and no sign here, and a value beyond
// 32 bits is an error. "12x" is refused because `end` stops at the x, though `*value` may have
// been written by then.
bool ParseUnsigned(std::string_view text, int base, uint32_t *value)
{
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *value, base);
    return !text.empty() && ec == std::errc() && end == text.data() + text.size();
}

// A hex byte, with or without "0x".
bool ParseHexByte(std::string_view text, uint8_t *byte)
{
    // The prefix goes only if something follows it, so a bare "0x" stays and fails as a number.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        text.remove_prefix(2);
    uint32_t value = 0;
    // Two digits at most keep the value within 0xff, so the cast below loses nothing; "005" is
    // refused.
    if (text.size() > 2 || !ParseUnsigned(text, 16, &value))
        return false;
    *byte = static_cast<uint8_t>(value);
    return true;
}

// An empty field means the fallback and succeeds. A written time must be at least 1 ms and at most
// kMaxActionTime.
bool ParseTime(std::string_view text, milliseconds fallback, milliseconds *time)
{
    if (text.empty()) {
        *time = fallback;
        return true;
    }
    uint32_t ms = 0;
    if (!ParseUnsigned(text, 10, &ms) || ms == 0 || milliseconds(ms) > kMaxActionTime)
        return false;
    *time = milliseconds(ms);
    return true;
}

// Accepts a long name, a compass name or a number: "up-right", "ne" and "2" all give 2. Names must
// be in lower case, and `*index` is set only on success.
bool ParseDirection(std::string_view text, unsigned *index)
{
    for (unsigned i = 0; i < kDirections.size(); ++i) {
        if (text == kDirections[i] || text == kCompass[i]) {
            *index = i;
            return true;
        }
    }
    uint32_t number = 0;
    if (ParseUnsigned(text, 10, &number) && number < kDirections.size()) {
        *index = number;
        return true;
    }
    return false;
}

// "left", "left+right", "none": the button bits.
bool ParseButtons(std::string_view text, uint8_t *bits)
{
    *bits = 0;
    // "none" counts only as the whole text; in "left+none" it is an unknown name.
    if (text == "none")
        return true;
    size_t start = 0;
    for (;;) {
        const size_t plus = text.find('+', start);
        // A trailing or doubled plus yields an empty name, which matches nothing and is refused.
        // "left+right" gives 3, and a repeated name changes nothing.
        const std::string_view name = text.substr(start, plus - start);
        if (name == "left")
            *bits |= 1;
        else if (name == "right")
            *bits |= 2;
        else if (name == "middle")
            *bits |= 4;
        else
            return false;
        if (plus == std::string_view::npos)
            return true;
        start = plus + 1;
    }
}

// Allows 0x00 to 0x31 and 0x35 to 0x37. The key action excludes 0 by a test of its own.
bool IsKeyCode(uint8_t code)
{
    return code < 50 || (code >= 53 && code <= 55);
}

// The result is false, so that a parser can set the error and return in one statement.
bool Refuse(std::string *error, std::string_view word, const char *reason)
{
    *error = "'" + std::string(word) + "': " + reason;
    return false;
}

} // namespace

// Returns "?" for an index past the table instead of reading beyond it.
const char *DirectionName(unsigned index)
{
    return index < kDirections.size() ? kDirections[index] : "?";
}

// On success `*error` is left alone; on failure it names the word and the expected form, and
// `*action` may be half filled and should not be used.
bool ParseSimAction(std::string_view word, SimAction *action, std::string *error)
{
    const std::vector<std::string_view> f = SplitFields(word);
    const std::string_view verb = f[0];
    // A field that is absent reads as empty, so "key:05" and "key:05:" both take the default hold
    // time.
    auto field = [&](size_t i) { return i < f.size() ? f[i] : std::string_view(); };
    *action = SimAction{};

    if (verb == "key") {
        action->kind = Kind::Key;
        // The count is tested first, so f[1] exists when it is read. The code is hex even without
        // a prefix: key:10 means 0x10.
        if (f.size() < 2 || f.size() > 3 || !ParseHexByte(f[1], &action->code) ||
            action->code == 0 || !IsKeyCode(action->code))
            return Refuse(error, word,
                          "a key is key:CODE[:MS], CODE a key code in hex "
                          "(01-31, 35-37), e.g. key:05:300");
        if (!ParseTime(field(2), kKeyHold, &action->duration))
            return Refuse(error, word, "the hold time is 1 to 60000 ms");
        return true;
    }
    if (verb == "move") {
        action->kind = Kind::Move;
        unsigned direction = 0;
        uint32_t level = 0;
        if (f.size() < 2 || f.size() > 4 || !ParseDirection(f[1], &direction))
            return Refuse(error, word,
                          "a motion is move:DIRECTION[:LEVEL[:MS]], DIRECTION "
                          "e.g. up, up-right, right-down-right, nne or 0-15");
        // A non-empty field(2) proves that f[2] exists. An empty level stays 0, which allows a
        // duration without a level, as in move:up::500.
        if (!field(2).empty() && (!ParseUnsigned(f[2], 10, &level) || level > 3))
            return Refuse(error, word, "the level of a motion is 0 to 3");
        if (!ParseTime(field(3), kMoveTime, &action->duration))
            return Refuse(error, word, "the duration is 1 to 60000 ms");
        // For move:right:2 this is 0x40 | 0x20 | 4 = 0x64.
        action->code = static_cast<uint8_t>(kMotionBase | level << 4 | direction);
        return true;
    }
    if (verb == "click" || verb == "buttons") {
        action->kind = verb == "click" ? Kind::Click : Kind::Buttons;
        uint8_t bits = 0;
        // A click needs a button to press, so click:none is refused, while buttons:none is a state
        // of its own with the code 0x38.
        if (f.size() < 2 || f.size() > 3 || !ParseButtons(f[1], &bits) ||
            (bits == 0 && action->kind == Kind::Click))
            return Refuse(error, word,
                          "buttons are left, right, middle or several joined "
                          "by '+' (buttons: also none), e.g. click:left");
        if (!ParseTime(field(2), kClickHold, &action->duration))
            return Refuse(error, word, "the hold time is 1 to 60000 ms");
        // For click:left+right this is 0x38 | 3 = 0x3b.
        action->code = static_cast<uint8_t>(kButtonBase | bits);
        return true;
    }
    if (verb == "pause") {
        action->kind = Kind::Pause;
        // A pause has no default time: the fallback of 0 lets "pause:" through ParseTime, and the
        // test for 0 then refuses it.
        if (f.size() != 2 || !ParseTime(f[1], milliseconds(0), &action->duration) ||
            action->duration.count() == 0)
            return Refuse(error, word, "a pause is pause:MS, 1 to 60000 ms");
        return true;
    }
    if (verb == "markers") {
        action->kind = Kind::Markers;
        if (f.size() != 2 || (f[1] != "on" && f[1] != "off"))
            return Refuse(error, word, "markers are markers:on or markers:off");
        action->on = f[1] == "on";
        return true;
    }
    if (verb == "byte") {
        action->kind = Kind::Byte;
        if (f.size() != 2 || !ParseHexByte(f[1], &action->code))
            return Refuse(error, word, "a raw byte is byte:HH in hex, e.g. byte:a0");
        return true;
    }
    return Refuse(error, word,
                  "unknown action; actions are key, move, click, buttons, "
                  "pause, markers and byte (see 'rctl simulate --help')");
}

// Actions are appended, so earlier entries in `*actions` stay, and after a failure it also holds
// those read before the bad word. Reading stops at the first error, whose line is counted from 1.
bool ReadSimScript(std::istream &in, std::vector<SimAction> *actions, int *errorLine,
                   std::string *error)
{
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        // A '#' ends the line wherever it stands, even inside a word.
        if (const size_t hash = line.find('#'); hash != std::string::npos)
            line.resize(hash);
        std::istringstream words(line);
        std::string word;
        // A line may hold several actions or none; blanks, tabs and a carriage return at the end
        // merely separate words.
        while (words >> word) {
            SimAction action;
            if (!ParseSimAction(word, &action, error)) {
                *errorLine = number;
                return false;
            }
            actions->push_back(action);
        }
    }
    return true;
}

std::string DescribeSimAction(const SimAction &action)
{
    char text[96];
    const auto ms = static_cast<long long>(action.duration.count());
    switch (action.kind) {
    case Kind::Key:
        std::snprintf(text, sizeof text, "key 0x%02x held %lld ms", action.code, ms);
        break;
    case Kind::Move:
        // Undoes the packing of ParseSimAction: 0x64 gives direction 4, "right", and level 2. The
        // mask 3 removes the bit of kMotionBase.
        std::snprintf(text, sizeof text, "move %s at level %d for %lld ms (code 0x%02x)",
                      DirectionName(action.code & 0x0f), (action.code >> 4) & 3, ms, action.code);
        break;
    case Kind::Buttons:
    case Kind::Click: {
        const unsigned bits = action.code & 7;
        std::string names;
        // The first pair is spelled out because the element type of the list is deduced from it;
        // the other two are converted to that type.
        for (const auto &[bit, name] : {std::pair{1u, "left"}, {2u, "right"}, {4u, "middle"}}) {
            if (bits & bit)
                names += names.empty() ? name : std::string("+") + name;
        }
        if (names.empty())
            names = "none";
        std::snprintf(text, sizeof text, "%s %s held %lld ms (code 0x%02x)",
                      action.kind == Kind::Click ? "click" : "buttons", names.c_str(), ms,
                      action.code);
        break;
    }
    case Kind::Pause:
        std::snprintf(text, sizeof text, "pause %lld ms", ms);
        break;
    case Kind::Markers:
        std::snprintf(text, sizeof text, "markers %s", action.on ? "on" : "off");
        break;
    case Kind::Byte:
        std::snprintf(text, sizeof text, "byte 0x%02x", action.code);
        break;
    }
    return text;
}

} // namespace rctl
