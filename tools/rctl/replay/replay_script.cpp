// SPDX-License-Identifier: MIT
#include "tools/rctl/replay/replay_script.h"

#include "receiver/settings/settings.h"
#include "tools/rctl/cli/text_escape.h"
#include "tools/rctl/replay/script_words.h"

#include <charconv>

namespace rctl {

namespace {

using Kind = ReplayDirective::Kind;

bool ParseSet(std::string_view afterWord, ReplayDirective *directive, std::string *error)
{
    // The name follows the directive after blanks; the text is everything after the single
    // space that follows the name, kept as it stands.
    while (!afterWord.empty() && IsBlank(afterWord.front()))
        afterWord.remove_prefix(1);
    // Only a space ends the name, so a tab after it would become part of the name that is looked
    // up. Without a space the position is npos, and the name is all that is left.
    const size_t space = afterWord.find(' ');
    const std::string_view name = afterWord.substr(0, space);
    if (name.empty())
        return Fail(error, "'set' needs a value name and its text, e.g. 'set TimeOut 50'");
    directive->setting = pembrix::FindDriverSetting(name);
    if (directive->setting == nullptr) {
        return Fail(error, "unknown value name '" + EscapeText(name) +
                               "'; 'rctl settings list' shows the driver's values");
    }
    directive->kind = Kind::Set;
    // Skips exactly one space, so a second space between name and text is stored as the first
    // character of the text. A name with nothing after it is accepted and stores an empty text.
    directive->text = space == std::string_view::npos ? "" : afterWord.substr(space + 1);
    return true;
}

bool ParseByte(std::string_view rest, ReplayDirective *directive, std::string *error)
{
    const std::string_view value = NextWord(&rest);
    const std::string_view mask = NextWord(&rest);
    uint32_t byte = 0;
    // Stays 0 when the line gives no mask, so 'byte 0a' is a byte without error flags.
    uint32_t errors = 0;
    if (!ParseHex(value, 2, &byte))
        return Fail(error, "'byte' needs two hex digits, e.g. 'byte 0a'");
    if (!mask.empty() && !ParseHex(mask, 4, &errors))
        return Fail(error, "the error flags of 'byte' are four hex digits, e.g. 'byte 0a 0008'");
    if (!TrimBlanks(rest).empty())
        return Fail(error, "'byte' takes a byte and an optional error mask, nothing more");
    // Filled in only once the whole line has passed: 'byte 0a 0008' gives byte 10 with errors 8.
    directive->kind = Kind::Byte;
    directive->byte = static_cast<uint8_t>(byte);
    directive->errors = errors;
    return true;
}

bool ParseTick(std::string_view rest, ReplayDirective *directive, std::string *error)
{
    const std::string_view count = NextWord(&rest);
    directive->kind = Kind::Tick;
    directive->count = 1;
    if (!count.empty()) {
        const auto [end, ec] =
            std::from_chars(count.data(), count.data() + count.size(), directive->count);
        // from_chars stops at the first character that is not a digit, so '4x' reads 4 and is
        // refused because `end` falls short of the word's end. A number too big for 32 bits is
        // reported in `ec`. A count that passes is therefore between 1 and kMaxTicksPerLine.
        if (ec != std::errc() || end != count.data() + count.size() || directive->count == 0 ||
            directive->count > kMaxTicksPerLine) {
            return Fail(error, "'tick' takes a count from 1 to " +
                                   std::to_string(kMaxTicksPerLine) + ", e.g. 'tick 4'");
        }
    }
    if (!TrimBlanks(rest).empty())
        return Fail(error, "'tick' takes one count, nothing more");
    return true;
}

} // namespace

// Cuts the comment, takes the first word and hands the rest to the parser for that word. After a
// malformed line `*directive` may be partly filled, so it counts only when `*isDirective` is true;
// a blank line leaves it untouched.
bool ParseReplayLine(std::string_view line, ReplayDirective *directive, bool *isDirective,
                     std::string *error)
{
    *isDirective = false;
    std::string_view rest;
    const std::string_view word = DirectiveWord(line, &rest);
    if (word.empty())
        return true;

    *directive = ReplayDirective{};
    bool ok = false;
    if (word == "set") {
        ok = ParseSet(rest, directive, error);
    } else if (word == "standby") {
        const std::string_view state = TrimBlanks(rest);
        ok = state == "on" || state == "off";
        // Every state but 'on' lands on StandbyOff here; for a word that is neither, `ok` is
        // already false and the caller gets an error instead of the directive.
        directive->kind = state == "on" ? Kind::StandbyOn : Kind::StandbyOff;
        if (!ok)
            *error = "'standby' takes 'on' or 'off'";
    } else if (word == "byte") {
        ok = ParseByte(rest, directive, error);
    } else if (word == "silence" || word == "fail") {
        ok = TrimBlanks(rest).empty();
        directive->kind = word == "silence" ? Kind::Silence : Kind::Fail;
        if (!ok)
            *error = "'" + std::string(word) + "' takes nothing after it";
    } else if (word == "tick") {
        ok = ParseTick(rest, directive, error);
    } else {
        *error = "unknown directive '" + EscapeText(word) +
                 "'; directives are set, standby, byte, silence, fail and tick";
    }
    *isDirective = ok;
    return ok;
}

// Appends to `*script` without clearing it. After a failure the directives before the bad line are
// still in the list, so the result must be checked before the list is run.
bool ReadReplayScript(std::istream &in, std::vector<ReplayDirective> *script, int *errorLine,
                      std::string *error)
{
    std::string line;
    bool started = false;
    // Blank and comment lines are counted too, so the number is the line's place in the script as
    // written.
    for (int number = 1; ReadScriptLine(in, &line); ++number) {
        ReplayDirective directive;
        bool isDirective = false;
        *errorLine = number;
        if (!ParseReplayLine(line, &directive, &isDirective, error))
            return false;
        if (!isDirective)
            continue;
        if (started && directive.kind == Kind::Set) {
            *error = "'set' after the first read or tick; the receiver reads its settings "
                     "when it starts, so put every 'set' first";
            return false;
        }
        if (started && directive.kind == Kind::StandbyOn) {
            *error = "'standby on' after the first read or tick; the receiver looks for the "
                     "standby window only when it starts, so put it first";
            return false;
        }
        // Bytes, silences, failures and ticks end the opening part of the script for good;
        // settings and standby lines do not. So 'standby off' may stand anywhere, and 'standby
        // on', 'standby off', 'set' passes in that order, while a 'set' after a 'tick' is refused.
        if (directive.kind != Kind::Set && directive.kind != Kind::StandbyOn &&
            directive.kind != Kind::StandbyOff)
            started = true;
        directive.line = number;
        script->push_back(std::move(directive));
    }
    *errorLine = 0;
    return true;
}

} // namespace rctl
