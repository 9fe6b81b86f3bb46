// SPDX-License-Identifier: MIT
// The lines of the learn screen as text: the column heads and one line per key, cut to the
// terminal's width. Pure, so that what a person sees can be tested without a terminal.
#pragma once

#include "remote/keymap_source/keymap_source.h"

#include <cstddef>
#include <string>

namespace rctl {

/// The column heads: CODE, NAME, INPUT, one column per mode, R(epeat) and DELAYS.
std::string KeyRowHeader(const keymap_source::KeymapSource &keymap, size_t width);

/// The line of key `key`: its code in hex, name, input key (the first mode's, "+" when the
/// modes differ), its command per mode, "R" when it repeats, and its delays when set.
std::string KeyRow(const keymap_source::KeymapSource &keymap, size_t key, size_t width);

/// The modes as "tv (1)  music (2)", for the line under the title.
std::string ModesLine(const keymap_source::KeymapSource &keymap);

} // namespace rctl
