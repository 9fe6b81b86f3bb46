// SPDX-License-Identifier: MIT
#include "tools/rctl/learn/keymap_edits.h"

#include "remote/keymaps/keymap_layout.h"

#include <charconv>

namespace rctl {

using keymap_source::KeymapSource;
using keymap_source::KeySource;
using keymap_source::ModeSource;

// Keeps a keymap under edit as whole copies: each change runs on a copy of the current keymap, and
// the old one goes onto the undo history when the copy differs. SameKeymap decides what differs,
// so a change to a field it leaves out would be dropped as no change. It compares modes and keys
// position by position, so order counts. Keys are addressed by index; edits only append keys, but
// an undo can take an appended one away.
bool SameKeymap(const KeymapSource &a, const KeymapSource &b)
{
    if (a.device != b.device || a.modes.size() != b.modes.size() ||
        a.keys.size() != b.keys.size())
        return false;
    for (size_t m = 0; m < a.modes.size(); ++m) {
        if (a.modes[m].name != b.modes[m].name || a.modes[m].id != b.modes[m].id)
            return false;
    }
    for (size_t k = 0; k < a.keys.size(); ++k) {
        const KeySource &x = a.keys[k];
        const KeySource &y = b.keys[k];
        if (x.name != y.name || x.code != y.code || x.commands != y.commands ||
            x.inputs != y.inputs || x.flags != y.flags || x.initialDelayMs != y.initialDelayMs ||
            x.repeatIntervalMs != y.repeatIntervalMs)
            return false;
    }
    return true;
}

std::optional<size_t> FindMode(const KeymapSource &keymap, std::string_view text)
{
    for (size_t m = 0; m < keymap.modes.size(); ++m) {
        if (keymap.modes[m].name == text)
            return m;
    }
    // Names come first: "2" picks a mode named "2" before the mode whose id is 2. The number must
    // fill the whole text, so "2x" finds nothing.
    int64_t id = 0;
    const char *end = text.data() + text.size();
    if (text.empty() || std::from_chars(text.data(), end, id).ptr != end)
        return std::nullopt;
    for (size_t m = 0; m < keymap.modes.size(); ++m) {
        if (keymap.modes[m].id == id)
            return m;
    }
    return std::nullopt;
}

// Members are initialised in the order they are declared, so original_ is copied before `start` is
// moved into current_.
KeymapEdits::KeymapEdits(KeymapSource start) : original_(start), current_(std::move(start)) {}

template <typename Change>
void KeymapEdits::Edit(Change change)
{
    // Working on a copy means that a change that throws, as at() does for an index out of range,
    // leaves the keymap and its history as they were.
    KeymapSource next = current_;
    change(next);
    if (SameKeymap(next, current_))
        return;
    history_.push_back(std::move(current_));
    current_ = std::move(next);
}

std::optional<size_t> KeymapEdits::FindKey(int64_t code) const
{
    for (size_t k = 0; k < current_.keys.size(); ++k) {
        if (current_.keys[k].code == code)
            return k;
    }
    return std::nullopt;
}

size_t KeymapEdits::KeyFor(int64_t code)
{
    if (std::optional<size_t> known = FindKey(code))
        return *known;
    // A new key is an undo step of its own. The count of keys differs afterwards, so Edit keeps
    // the change and the last index is the new key's.
    Edit([&](KeymapSource &k) {
        KeySource key;
        key.code = code;
        key.commands.assign(k.modes.size(), 0);
        key.inputs.assign(k.modes.size(), std::string());
        k.keys.push_back(std::move(key));
    });
    return current_.keys.size() - 1;
}

void KeymapEdits::SetDevice(std::string device)
{
    Edit([&](KeymapSource &k) { k.device = std::move(device); });
}

void KeymapEdits::SetName(size_t key, std::string name)
{
    Edit([&](KeymapSource &k) { k.keys.at(key).name = std::move(name); });
}

void KeymapEdits::SetInput(size_t key, std::optional<size_t> mode, std::string input)
{
    Edit([&](KeymapSource &k) {
        std::vector<std::string> &inputs = k.keys.at(key).inputs;
        // A key may hold fewer inputs than there are modes; sized first, at() fails only for a
        // mode the keymap lacks. Growing the list is itself a change, even when the input set is
        // "".
        inputs.resize(k.modes.size());
        if (mode)
            inputs.at(*mode) = std::move(input);
        else
            inputs.assign(k.modes.size(), input);
    });
}

void KeymapEdits::SetCommand(size_t key, std::optional<size_t> mode, int64_t command)
{
    Edit([&](KeymapSource &k) {
        std::vector<int64_t> &commands = k.keys.at(key).commands;
        commands.resize(k.modes.size());
        if (mode)
            commands.at(*mode) = command;
        else
            commands.assign(k.modes.size(), command);
    });
}

void KeymapEdits::SetRepeat(size_t key, bool repeat)
{
    Edit([&](KeymapSource &k) {
        int64_t &flags = k.keys.at(key).flags;
        // The mask is widened before it is inverted, so that the other flags, high bits included,
        // stay as they are.
        flags = repeat ? flags | ravonel::KEY_REPEAT : flags & ~int64_t{ravonel::KEY_REPEAT};
    });
}

void KeymapEdits::SetInitialDelay(size_t key, int64_t ms)
{
    Edit([&](KeymapSource &k) { k.keys.at(key).initialDelayMs = ms; });
}

void KeymapEdits::SetRepeatInterval(size_t key, int64_t ms)
{
    Edit([&](KeymapSource &k) { k.keys.at(key).repeatIntervalMs = ms; });
}

bool KeymapEdits::Undo()
{
    if (history_.empty())
        return false;
    current_ = std::move(history_.back());
    history_.pop_back();
    return true;
}

} // namespace rctl
