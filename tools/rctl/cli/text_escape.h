// SPDX-License-Identifier: MIT
// Showing text from files and scripts to people: control characters are escaped as \xNN, so
// that a message never carries them to the terminal (where they could move the cursor, recolour
// or retitle it). Two forms: EscapeText keeps output pure ASCII, as the replays print it for other
// programs to read; PrintableText keeps well-formed UTF-8, for messages people read.
#pragma once

#include <string>
#include <string_view>

namespace rctl {

/// `text` with `\` and `"` escaped by a backslash and every byte below 0x20 or from 0x7f up
/// as `\xNN` (lowercase hex).
std::string EscapeText(std::string_view text);

/// EscapeText in double quotes.
std::string QuoteText(std::string_view text);

/// `text` with every control character (C0, DEL, C1) and every byte that is not part of valid
/// UTF-8 written as \xNN; everything else as it is.
std::string PrintableText(std::string_view text);

} // namespace rctl
