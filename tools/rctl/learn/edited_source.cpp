// SPDX-License-Identifier: MIT
#include "tools/rctl/learn/edited_source.h"

#include "remote/keymap_source/keymap_toml.h"
#include "tools/rctl/learn/keymap_edits.h"

#include "remote/keymaps/keymap_layout.h"

#include <algorithm>
#include <map>
#include <vector>

namespace rctl {

using keymap_source::KeymapSource;
using keymap_source::KeySource;

namespace {

// The fields of a key that are written together: `command` and `commands` are one, as are
// `input` and `inputs`.
std::string FieldOf(std::string_view entryKey)
{
    if (entryKey == "commands")
        return "command";
    if (entryKey == "inputs")
        return "input";
    return std::string(entryKey);
}

std::vector<std::string> SplitLines(std::string_view text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        lines.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Key `k` of `keymap` as the writer puts it: its "[[key]]" block, from the header on.
std::string KeyBlock(const KeymapSource &keymap, size_t k)
{
    KeymapSource single;
    single.device = keymap.device;
    single.modes = keymap.modes;
    single.keys.push_back(keymap.keys[k]);
    const std::string whole = keymap_source::WriteKeymapSource(single);
    return whole.substr(whole.find("[[key]]"));
}

// The lines of key `k` as the writer puts them, by field; the header and code left out.
std::map<std::string, std::vector<std::string>> KeyFieldLines(const KeymapSource &keymap, size_t k)
{
    std::map<std::string, std::vector<std::string>> fields;
    for (const std::string &line : SplitLines(KeyBlock(keymap, k))) {
        const size_t equals = line.find(" = ");
        if (equals == std::string::npos)
            continue;
        const std::string field = FieldOf(line.substr(0, equals));
        if (field != "code")
            fields[field].push_back(line);
    }
    return fields;
}

// The fields whose values differ between two versions of a key.
std::vector<std::string> ChangedFields(const KeySource &before, const KeySource &after)
{
    std::vector<std::string> changed;
    if (before.name != after.name)
        changed.push_back("name");
    if (before.commands != after.commands)
        changed.push_back("command");
    if (before.inputs != after.inputs)
        changed.push_back("input");
    if ((before.flags ^ after.flags) & ravonel::KEY_REPEAT)
        changed.push_back("repeat");
    if ((before.flags ^ after.flags) & ravonel::KEY_MODESWITCH)
        changed.push_back("mode_switch");
    if (before.initialDelayMs != after.initialDelayMs)
        changed.push_back("initial_delay_ms");
    if (before.repeatIntervalMs != after.repeatIntervalMs)
        changed.push_back("repeat_interval_ms");
    return changed;
}

EditedSource Rewrite(const KeymapSource &keymap, std::string why)
{
    return {keymap_source::WriteKeymapSource(keymap), true, std::move(why)};
}

// Why the original text cannot be kept for `keymap`; empty when it can.
std::string Obstacle(const keymap_source::toml::Document &doc, const KeymapSource &original,
                     const KeymapSource &keymap)
{
    size_t keyTables = 0;
    for (const keymap_source::toml::Table &t : doc.arrayTables)
        keyTables += t.name == "key";
    if (keyTables != original.keys.size())
        return "the original text does not match the keymap read from it";
    if (original.modes.size() != keymap.modes.size())
        return "the modes changed";
    for (size_t m = 0; m < keymap.modes.size(); ++m) {
        if (original.modes[m].name != keymap.modes[m].name ||
            original.modes[m].id != keymap.modes[m].id)
            return "the modes changed";
    }
    if (keymap.keys.size() < original.keys.size())
        return "keys were taken away";
    for (size_t k = 0; k < original.keys.size(); ++k) {
        if (original.keys[k].code != keymap.keys[k].code)
            return "keys were reordered or their codes changed";
    }
    return "";
}

} // namespace

EditedSource WriteEditedSource(std::string_view originalText, const KeymapSource &original,
                               const KeymapSource &keymap)
{
    if (originalText.empty())
        return Rewrite(keymap, "there is no source text to start from");
    keymap_source::toml::ParseError error;
    const std::optional<keymap_source::toml::Document> doc =
        keymap_source::toml::Parse(originalText, error);
    if (!doc)
        return Rewrite(keymap, "the original text is not a keymap source");
    if (std::string why = Obstacle(*doc, original, keymap); !why.empty())
        return Rewrite(keymap, why);

    // What each original line becomes: itself, nothing, or lines put in its place.
    const std::vector<std::string> lines = SplitLines(originalText);
    std::vector<std::vector<std::string>> out(lines.size());
    for (size_t i = 0; i < lines.size(); ++i)
        out[i] = {lines[i]};
    auto at = [&](int line) -> std::vector<std::string> & {
        return out.at(static_cast<size_t>(std::max(line, 1) - 1));
    };

    if (original.device != keymap.device) {
        const std::string line = "device = " + keymap_source::toml::Quote(keymap.device);
        if (const auto *device = keymap_source::toml::Find(doc->root.entries, "device"))
            at(device->line) = {line};
        else
            out.insert(out.begin(), {line});
    }

    size_t k = 0;
    for (const keymap_source::toml::Table &table : doc->arrayTables) {
        if (table.name != "key")
            continue;
        const KeySource &before = original.keys[k];
        const KeySource &after = keymap.keys[k];
        const std::vector<std::string> changed = ChangedFields(before, after);
        if (changed.empty()) {
            ++k;
            continue;
        }
        const auto fresh = KeyFieldLines(keymap, k);
        int last = table.line;
        for (const auto &entry : table.entries)
            last = std::max(last, entry.line);
        // Take the old lines out first, then put the new ones where the first old one stood, or
        // after the key's last line for a field it did not have.
        std::map<std::string, int> firstLine;
        for (const auto &entry : table.entries) {
            const std::string field = FieldOf(entry.key);
            if (std::find(changed.begin(), changed.end(), field) == changed.end())
                continue;
            at(entry.line).clear();
            if (!firstLine.count(field))
                firstLine[field] = entry.line;
        }
        for (const std::string &field : changed) {
            const auto newLines = fresh.find(field);
            if (newLines == fresh.end())
                continue;
            const auto where = firstLine.find(field);
            std::vector<std::string> &target = at(where == firstLine.end() ? last : where->second);
            target.insert(target.end(), newLines->second.begin(), newLines->second.end());
        }
        ++k;
    }

    std::string text;
    for (const std::vector<std::string> &replaced : out) {
        for (const std::string &line : replaced)
            text += line + "\n";
    }
    for (; k < keymap.keys.size(); ++k)
        text += "\n" + KeyBlock(keymap, k);

    // The kept text must say exactly what the keymap says; where it would not (a layout the
    // line edits do not foresee), the whole file is written anew rather than saved wrong. A
    // keymap that is not valid is refused before saving, so only a valid one can be checked.
    if (keymap_source::ValidateKeymap(keymap).empty()) {
        std::vector<keymap_source::SourceProblem> problems;
        const auto reread = keymap_source::ReadKeymapSource(text, problems);
        if (!reread || !SameKeymap(*reread, keymap))
            return Rewrite(keymap, "the edited lines did not read back as the keymap");
    }
    return {std::move(text), false, ""};
}

} // namespace rctl
