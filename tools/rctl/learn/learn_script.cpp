// SPDX-License-Identifier: MIT
#include "tools/rctl/learn/learn_script.h"

#include "tools/rctl/learn/input_key_completion.h"

#include <charconv>
#include <optional>

namespace rctl {

using keymap_source::KeymapSource;

namespace {

// One `field=value` of a line.
struct Field {
    std::string name;
    std::string value;
};

// The words of a line: blank-separated, a double-quoted part kept whole (\" and \\ escape),
// up to a '#' outside quotes. False with `error` on an unterminated quote.
bool SplitWords(std::string_view line, std::vector<std::string> &words, std::string &error)
{
    std::string word;
    // Kept apart from word.empty() so that a lone "" still counts as a word, an empty one.
    bool inWord = false;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == ' ' || c == '\t' || c == '\r') {
            if (inWord)
                words.push_back(std::move(word));
            // The move leaves `word` with unspecified content, so it is emptied before the next
            // word is built.
            word.clear();
            inWord = false;
            continue;
        }
        // This also ends a word begun right before it: `command=16#tv` yields `command=16`, pushed
        // after the loop.
        if (c == '#')
            break;
        inWord = true;
        if (c != '"') {
            word += c;
            continue;
        }
        // The quotes may open inside a word and text may follow them: `name="volume up"` becomes
        // the single word `name=volume up`. The break leaves `i` on the closing quote, and the
        // outer loop steps past it.
        for (++i;; ++i) {
            if (i >= line.size()) {
                error = "a quoted value has no closing '\"'";
                return false;
            }
            if (line[i] == '"')
                break;
            // The character after a backslash is taken as it is, whichever it is, so `\n` gives a
            // plain n. A backslash that ends the line is kept, and the next round reports the
            // missing quote.
            if (line[i] == '\\' && i + 1 < line.size())
                ++i;
            word += line[i];
        }
    }
    if (inWord)
        words.push_back(std::move(word));
    return true;
}

// A whole number in decimal or, after "0x", hex; nothing for any other text.
std::optional<int64_t> Number(std::string_view text)
{
    int base = 10;
    // from_chars does not accept a "0x" prefix, so it is cut off here. A bare "0x" is too short
    // for this branch, is read as decimal, stops at the x and is refused.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    int64_t value = 0;
    const char *end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value, base);
    // Requiring `ptr` to reach the end refuses "12ab", and `ec` catches values too large for 64
    // bits. A minus sign does parse, so callers check the lower bound themselves.
    if (text.empty() || ec != std::errc() || ptr != end)
        return std::nullopt;
    return value;
}

std::string ModeList(const KeymapSource &keymap)
{
    std::string list;
    for (const auto &mode : keymap.modes)
        list += (list.empty() ? "" : ", ") + mode.name;
    return list;
}

// Applies the words of one line and stops at the first problem, with the message in `error`. Edits
// made before that problem stay in place; ApplyLearnScript undoes them. Both references must
// outlive the object.
class LineApplier {
public:
    LineApplier(KeymapEdits &edits, std::string &error) : edits_(edits), error_(error) {}

    bool Apply(const std::vector<std::string> &words)
    {
        // Reads words[0] unchecked, so `words` must not be empty. `device=` followed by more words
        // misses this branch and is refused below as a bad key code.
        if (words.size() == 1 && words[0].rfind("device=", 0) == 0) {
            edits_.SetDevice(words[0].substr(7));
            return true;
        }
        const std::optional<int64_t> code = Number(words[0]);
        if (!code || *code < 0 || *code > 32767)
            return Fail("'" + words[0] + "' is not a key code (0 to 32767, decimal or 0x hex)");
        // All words are split before the first edit, so a malformed one is reported before KeyFor
        // is reached.
        std::vector<Field> fields;
        for (size_t i = 1; i < words.size(); ++i) {
            // The first '=' divides the word, so a value may hold more of them: `name=a=b` sets
            // the name to "a=b".
            const size_t equals = words[i].find('=');
            if (equals == std::string::npos)
                return Fail("'" + words[i] + "' is not FIELD=VALUE");
            fields.push_back({words[i].substr(0, equals), words[i].substr(equals + 1)});
        }
        // Refused before KeyFor, which would otherwise add a key for a code that stands alone.
        if (fields.empty())
            return Fail("nothing to do for code " + words[0] +
                        "; give name=, input=, command=, repeat= or a delay");
        const size_t key = edits_.KeyFor(*code);
        for (const Field &field : fields) {
            if (!ApplyField(key, field))
                return false;
        }
        return true;
    }

private:
    // Returns false so that callers can set the message and leave in one statement.
    bool Fail(std::string message)
    {
        error_ = std::move(message);
        return false;
    }

    // The mode after the dot of `command.MODE`; nothing in `mode` for the bare field.
    bool ModeOf(const Field &field, std::string_view bare, std::optional<size_t> &mode)
    {
        if (field.name == bare)
            return true;
        // The name must be `bare` or start with `bare` and a dot, which both callers test first.
        // For "command.tv" the 7 letters and the dot are skipped, leaving "tv".
        const std::string_view which = std::string_view(field.name).substr(bare.size() + 1);
        mode = FindMode(edits_.keymap(), which);
        if (!mode)
            return Fail("no mode is named '" + std::string(which) + "'; the modes are " +
                        ModeList(edits_.keymap()));
        return true;
    }

    bool ApplyField(size_t key, const Field &field)
    {
        const std::string &name = field.name;
        if (name == "name") {
            edits_.SetName(key, field.value);
            return true;
        }
        if (name == "repeat") {
            if (field.value != "on" && field.value != "off")
                return Fail("repeat is on or off, not '" + field.value + "'");
            edits_.SetRepeat(key, field.value == "on");
            return true;
        }
        if (name == "input" || name.rfind("input.", 0) == 0)
            return Input(key, field);
        if (name == "command" || name.rfind("command.", 0) == 0) {
            // Stays empty for plain `command=`, which stands for every mode.
            std::optional<size_t> mode;
            if (!ModeOf(field, "command", mode))
                return false;
            const std::optional<int64_t> command = Number(field.value);
            if (!command || *command < 0 || *command > 32767)
                return Fail("command '" + field.value + "' is not 0 to 32767");
            edits_.SetCommand(key, mode, *command);
            return true;
        }
        if (name == "initial_delay_ms" || name == "repeat_interval_ms") {
            const std::optional<int64_t> ms = Number(field.value);
            // For example 150 passes, while 120 is refused because 120 % 50 is 20. The test for no
            // number comes first, since the others read the value.
            if (!ms || *ms < 0 || *ms > 12750 || *ms % 50 != 0)
                return Fail(name + " '" + field.value + "' is not a multiple of 50 from 0 to 12750");
            if (name == "initial_delay_ms")
                edits_.SetInitialDelay(key, *ms);
            else
                edits_.SetRepeatInterval(key, *ms);
            return true;
        }
        return Fail("unknown field '" + name +
                    "'; the fields are name, input, input.MODE, command, command.MODE, repeat, "
                    "initial_delay_ms, repeat_interval_ms");
    }

    bool Input(size_t key, const Field &field)
    {
        std::optional<size_t> mode;
        if (!ModeOf(field, "input", mode))
            return false;
        // `input=`, `input=""` and `input=none` are the same request: each passes an empty key
        // name.
        if (field.value.empty() || field.value == "none") {
            edits_.SetInput(key, mode, "");
            return true;
        }
        // The spelling ExactInputKey returns is stored, not the text as typed.
        if (std::optional<std::string> exact = ExactInputKey(field.value)) {
            edits_.SetInput(key, mode, *exact);
            return true;
        }
        std::string message = "'" + field.value + "' is not a kernel key name";
        const std::vector<std::string> offers = CompleteInputKey(field.value, 4);
        // Three offers read "; did you mean A, B or C?", two read "A or B?", and a single one has
        // no joining word. With no offers the message ends in sample key names instead.
        for (size_t i = 0; i < offers.size(); ++i)
            message += (i == 0 ? "; did you mean " : i + 1 == offers.size() ? " or " : ", ") +
                       offers[i];
        return Fail(message + (offers.empty() ? " (KEY_VOLUMEUP, KEY_5, ...)" : "?"));
    }

    KeymapEdits &edits_;
    std::string &error_;
};

} // namespace

std::vector<ScriptProblem> ApplyLearnScript(std::string_view script, KeymapEdits &edits)
{
    std::vector<ScriptProblem> problems;
    // Blank and comment lines are counted too, so a reported number matches the line in the
    // script.
    int number = 0;
    size_t start = 0;
    while (start < script.size()) {
        size_t end = script.find('\n', start);
        // The last line may lack its newline; `start` then lands past the end and the loop
        // finishes.
        if (end == std::string_view::npos)
            end = script.size();
        const std::string_view line = script.substr(start, end - start);
        start = end + 1;
        ++number;
        std::vector<std::string> words;
        std::string error;
        // Nothing has been edited yet, so there is nothing to undo. The lines after a bad one are
        // still tried.
        if (!SplitWords(line, words, error)) {
            problems.push_back({number, error});
            continue;
        }
        // This also upholds Apply's need for at least one word.
        if (words.empty())
            continue;
        // A refused line leaves the keymap as it was: its changes so far are taken back.
        const size_t depth = edits.UndoDepth();
        if (!LineApplier(edits, error).Apply(words)) {
            // The depth is taken anew for each line, so undoing stops short of the edits of
            // earlier accepted lines. This relies on every edit to the keymap raising UndoDepth.
            while (edits.UndoDepth() > depth)
                edits.Undo();
            problems.push_back({number, error});
        }
    }
    return problems;
}

} // namespace rctl
