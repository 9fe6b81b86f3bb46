// SPDX-License-Identifier: MIT
#include "tools/rctl/commands/capture_text.h"

namespace rctl {

// Maps a line-error kind to fixed words for the capture output; 0 and unknown kinds give an empty
// string, never null.
const char *LineErrorWords(uint32_t kind)
{
    switch (kind) {
    case 1:
        return "break or I/O error";
    case 2:
        return "framing error";
    case 3:
        return "overrun";
    case 4:
        return "input buffer overflow";
    case 5:
        return "parity error";
    default:
        return "";
    }
}

} // namespace rctl
