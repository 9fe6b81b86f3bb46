// SPDX-License-Identifier: MIT
// CodeClassTable: which code bytes below 64 are buttons, reserved, or keys.
#pragma once

#include <array>
#include <cstdint>

namespace pembrix {

/// The class of one code byte below 64. A code with neither flag set is a key code.
struct CodeClass {
    bool isButton;   ///< the button codes 56-63
    bool isReserved; ///< the reserved codes 50-52
};

/// One entry per code byte 0-63, indexed by (code AND 0x3F). Shared by the pointer half and the
/// key half of the tick.
extern const std::array<CodeClass, 64> CodeClassTable;

/// The entry of `code` in CodeClassTable; only meaningful for codes below 64.
inline const CodeClass &ClassOfCode(uint8_t code)
{
    return CodeClassTable[code & 0x3F];
}

} // namespace pembrix
