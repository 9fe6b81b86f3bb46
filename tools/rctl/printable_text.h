// Text from input files shown in a message: control characters (and bytes that are not
// UTF-8) could move the cursor, recolour or retitle the terminal, so they are shown escaped.
#pragma once

#include <string>
#include <string_view>

namespace rctl {

/// `text` with every control character (C0, DEL, C1) and every byte that is not part of valid
/// UTF-8 written as \xNN; everything else as it is.
std::string PrintableText(std::string_view text);

} // namespace rctl
