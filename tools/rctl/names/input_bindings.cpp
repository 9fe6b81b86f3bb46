// SPDX-License-Identifier: MIT
#include "tools/rctl/names/input_bindings.h"

#include "remote/keymap_source/input_key_names.h"

#include <algorithm>
#include <cstdio>
#include <set>

namespace rctl {

// Turns a parsed keymap source into a lookup from key code, command and mode to the input key and
// button name to send. `From` fills one row per mode for each key, cleaning names through
// `OneWord`, and remembers the keys' source order separately because the row map sorts by code.
// `Find` then picks a single row, while `InputKeys` and `Buttons` gather what all rows can send.
// Nothing shown changes the tables after `From` returns.
std::string OneWord(std::string_view text)
{
    std::string word;
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        word += byte > 0x20 && byte < 0x7F ? c : '_';
    }
    return word.empty() ? "_" : word;
}

InputBindings InputBindings::From(const keymap_source::KeymapSource &keymap)
{
    InputBindings bindings;
    bindings.device_ = keymap.device;
    for (const keymap_source::KeySource &key : keymap.keys) {
        const auto code = static_cast<uint16_t>(key.code);
        char fallback[24];
        std::snprintf(fallback, sizeof fallback, "code_0x%02x", static_cast<unsigned>(code));
        const std::string named = key.name.empty() ? fallback : OneWord(key.name);
        // Creates the entry even when no row follows, so `Find` must test for an empty vector and
        // `Buttons` can use `at`.
        std::vector<Row> &rows = bindings.rows_[code];
        // A key with fewer commands than there are modes gets rows only for the modes it covers.
        for (size_t m = 0; m < keymap.modes.size() && m < key.commands.size(); ++m) {
            const std::string input = m < key.inputs.size() ? key.inputs[m] : std::string();
            Row row{static_cast<int16_t>(keymap.modes[m].id),
                    static_cast<uint16_t>(key.commands[m]),
                    {}};
            row.binding.input = input.empty() ? 0 : keymap_source::InputKeyCode(input).value_or(0);
            // An absent or unknown input name gives 0, and the button falls back to the key's own
            // name: "Volume Up" becomes "Volume_Up", an unnamed key 0x1a "code_0x1a".
            row.binding.button = row.binding.input ? input : named;
            rows.push_back(std::move(row));
        }
        bindings.order_.push_back(code);
    }
    return bindings;
}

// With rows (mode 1, command 10), (mode 2, command 20) and (mode 3, command 20), asking for
// command 20 in mode 1 gives mode 2's row, and command 30 in mode 1 gives mode 1's. The pointer
// refers into `rows_`, so it must not outlive this object.
const InputBinding *InputBindings::Find(uint16_t code, uint16_t command, int16_t mode) const
{
    auto it = rows_.find(code);
    if (it == rows_.end() || it->second.empty())
        return nullptr;
    const Row *first = nullptr;
    const Row *ofMode = nullptr;
    for (const Row &row : it->second) {
        if (row.mode == mode)
            ofMode = &row;
        if (row.command != command)
            continue;
        if (row.mode == mode)
            return &row.binding;
        if (first == nullptr)
            first = &row;
    }
    if (first != nullptr)
        return &first->binding;
    return ofMode != nullptr ? &ofMode->binding : &it->second.front().binding;
}

std::vector<uint16_t> InputBindings::InputKeys() const
{
    std::set<uint16_t> keys;
    for (const auto &[code, rows] : rows_) {
        for (const Row &row : rows) {
            if (row.binding.input != 0)
                keys.insert(row.binding.input);
        }
    }
    return {keys.begin(), keys.end()};
}

std::vector<std::pair<uint16_t, std::string>> InputBindings::Buttons() const
{
    std::vector<std::pair<uint16_t, std::string>> buttons;
    for (uint16_t code : order_) {
        std::vector<std::string> names;
        for (const Row &row : rows_.at(code)) {
            if (std::find(names.begin(), names.end(), row.binding.button) == names.end())
                names.push_back(row.binding.button);
        }
        for (std::string &name : names)
            buttons.emplace_back(code, std::move(name));
    }
    return buttons;
}

} // namespace rctl
