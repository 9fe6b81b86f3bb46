// SPDX-License-Identifier: MIT
// A keymap being learned: the keymap it started from, the edits made since, and their undo.
// Pure: no files, no terminal; `rctl keymap learn` drives it from the screen or from lines.
#pragma once

#include "remote/keymap_source/keymap_source.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rctl {

/// Whether two keymaps say the same (the source lines they were read from aside).
bool SameKeymap(const keymap_source::KeymapSource &a, const keymap_source::KeymapSource &b);

/// The index of the mode named `text`, or else of the mode whose id `text` is (decimal);
/// nothing when it is neither.
std::optional<size_t> FindMode(const keymap_source::KeymapSource &keymap, std::string_view text);

/// A keymap and the changes made to it. Every change that alters the keymap can be undone;
/// one that leaves it as it was is not remembered.
class KeymapEdits {
public:
    explicit KeymapEdits(keymap_source::KeymapSource start);

    /// The keymap with every change so far.
    const keymap_source::KeymapSource &keymap() const { return current_; }
    /// The keymap it started from.
    const keymap_source::KeymapSource &original() const { return original_; }
    /// Whether the keymap differs from the one it started from.
    bool Modified() const { return !SameKeymap(current_, original_); }

    /// The index of the key with `code`; nothing when the keymap has none.
    std::optional<size_t> FindKey(int64_t code) const;
    /// The index of the key with `code`, added (command 0 in every mode, nothing else) when the
    /// keymap has none.
    size_t KeyFor(int64_t code);

    /// The remote's name (the keymap's device name).
    void SetDevice(std::string device);
    /// The name of key `key` (an index of keymap().keys).
    void SetName(size_t key, std::string name);
    /// The input key (KEY_VOLUMEUP, or "" for none) that key `key` sends in `mode`, or in every
    /// mode when `mode` is nothing.
    void SetInput(size_t key, std::optional<size_t> mode, std::string input);
    /// The command key `key` gives in `mode`, or in every mode when `mode` is nothing.
    void SetCommand(size_t key, std::optional<size_t> mode, int64_t command);
    /// Whether key `key` repeats while held.
    void SetRepeat(size_t key, bool repeat);
    /// The delay before key `key` first repeats, in milliseconds (0: the keymap's default).
    void SetInitialDelay(size_t key, int64_t ms);
    /// The time between repeats of key `key`, in milliseconds (0: the keymap's default).
    void SetRepeatInterval(size_t key, int64_t ms);

    /// Takes back the last change still standing; false when there is none.
    bool Undo();
    /// How many changes Undo can take back.
    size_t UndoDepth() const { return history_.size(); }

private:
    // Applies `change` to a copy of the keymap and keeps it, remembering the keymap before,
    // when it changed anything.
    template <typename Change>
    void Edit(Change change);

    keymap_source::KeymapSource original_;
    keymap_source::KeymapSource current_;
    std::vector<keymap_source::KeymapSource> history_;
};

} // namespace rctl
