// SPDX-License-Identifier: MIT
// An edited keymap written back as source text that keeps the file it came from: its comments,
// its order and its layout, with only the lines of what changed replaced.
#pragma once

#include "remote/keymap_source/keymap_source.h"

#include <string>
#include <string_view>

namespace rctl {

/// The source text of an edited keymap, and whether it could keep the original text.
struct EditedSource {
    std::string text;
    bool rewritten = false; ///< written anew as a whole: the original's comments are gone
    std::string why;        ///< when rewritten: the reason, for a person
};

/// `keymap` as source text, starting from `originalText`, the text `original` was read from.
/// Each changed field's lines of a key are replaced where they stood (a field it lacked goes
/// after the key's last line), a changed device name on its line, and new keys are appended at
/// the end. The whole file is written anew when that cannot be done: no original text, modes or
/// keys taken away or reordered, or a result that does not read back as `keymap`.
EditedSource WriteEditedSource(std::string_view originalText,
                               const keymap_source::KeymapSource &original,
                               const keymap_source::KeymapSource &keymap);

} // namespace rctl
