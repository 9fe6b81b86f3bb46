// SPDX-License-Identifier: MIT
// Where the tables of a keymap file lie, and whether an image holds all of them. The loader and
// the keymap tool share this, so both judge a file by the same rules.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace ravonel {

/// Fixed places in a keymap file. Every number in it is a little-endian 16-bit word.
inline constexpr size_t kKeymapNameOffset = 16;
inline constexpr size_t kKeymapNameSize = 40;
inline constexpr size_t kKeymapModeCountOffset = 56;
inline constexpr size_t kKeymapKeyCountOffset = 58;
inline constexpr size_t kKeymapModeTableOffset = 60;
/// The word that follows the last mode row (mode id -1).
inline constexpr uint16_t kKeymapEndOfModes = 0xFFFF;
/// The read is 16 bits wide: no keymap file is longer.
inline constexpr size_t kKeymapMaxSize = 65535;

/// Key flag bits.
inline constexpr uint16_t KEY_REPEAT = 1;
inline constexpr uint16_t KEY_MODESWITCH = 2;

/// Byte offsets of the tables of a keymap with M modes and K keys.
struct KeymapLayout {
    uint16_t modeCount = 0;  ///< M
    uint16_t keyCount = 0;   ///< K
    uint64_t endOfModes = 0; ///< the 0xFFFF word after the M rows of K+1 words
    uint64_t keyCodes = 0;
    uint64_t keyFlags = 0;
    uint64_t keyDelays = 0;
    uint64_t size = 0; ///< bytes the tables need; later bytes are ignored

    /// The offsets for M modes and K keys (64-bit, so that no header overflows them).
    static KeymapLayout For(uint16_t modeCount, uint16_t keyCount);
};

/// Why an image cannot be used as a keymap.
enum class KeymapFault {
    None,
    Empty,        ///< no bytes at all
    TooLong,      ///< more than kKeymapMaxSize bytes
    NoHeader,     ///< too short to hold the mode and key counts
    TooShort,     ///< shorter than the tables that the counts call for
    NoEndOfModes, ///< the mode rows are not followed by the 0xFFFF word
};

/// Checks that `image` holds the header, every table its counts call for and the end-of-modes
/// word, and fills `layout` (when not null) as far as the header could be read.
KeymapFault CheckKeymapImage(std::span<const uint8_t> image, KeymapLayout *layout);

/// One sentence saying what the fault is, for people.
const char *DescribeKeymapFault(KeymapFault fault);

/// The little-endian word at `offset` of `image`; the caller has checked the bounds.
inline uint16_t ReadWord(std::span<const uint8_t> image, size_t offset)
{
    return static_cast<uint16_t>(image[offset] | image[offset + 1] << 8);
}

} // namespace ravonel
