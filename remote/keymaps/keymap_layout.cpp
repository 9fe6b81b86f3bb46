// SPDX-License-Identifier: MIT
#include "remote/keymaps/keymap_layout.h"

namespace ravonel {

// Derives the place of each table in a keymap image from its mode and key counts, and checks an
// image against the result. CheckKeymapImage tests the length before it reads the counts, and the
// size they call for before it reads the end-of-modes word, because ReadWord checks no bounds
// itself.
KeymapLayout KeymapLayout::For(uint16_t modeCount, uint16_t keyCount)
{
    KeymapLayout l;
    l.modeCount = modeCount;
    l.keyCount = keyCount;
    // A row is its mode id and K commands, hence K+1 words. For M = 1 and K = 2 the end word lies
    // at 60 + 2·1·3 = 66, the key codes at 68, the flags at 72, the delays at 76, and size is 80.
    l.endOfModes = kKeymapModeTableOffset + 2ull * modeCount * (keyCount + 1ull);
    l.keyCodes = l.endOfModes + 2;
    l.keyFlags = l.keyCodes + 2ull * keyCount;
    l.keyDelays = l.keyFlags + 2ull * keyCount;
    l.size = l.keyDelays + 2ull * keyCount;
    return l;
}

KeymapFault CheckKeymapImage(std::span<const uint8_t> image, KeymapLayout *layout)
{
    if (image.empty())
        return KeymapFault::Empty;
    if (image.size() > kKeymapMaxSize)
        return KeymapFault::TooLong;
    if (image.size() < kKeymapModeTableOffset)
        return KeymapFault::NoHeader;
    KeymapLayout l = KeymapLayout::For(ReadWord(image, kKeymapModeCountOffset),
                                       ReadWord(image, kKeymapKeyCountOffset));
    if (layout)
        *layout = l;
    if (image.size() < l.size)
        return KeymapFault::TooShort;
    if (ReadWord(image, l.endOfModes) != kKeymapEndOfModes)
        return KeymapFault::NoEndOfModes;
    return KeymapFault::None;
}

const char *DescribeKeymapFault(KeymapFault fault)
{
    switch (fault) {
    case KeymapFault::None:
        return "the keymap is complete";
    case KeymapFault::Empty:
        return "the file is empty";
    case KeymapFault::TooLong:
        return "the file is longer than 65,535 bytes, more than the driver reads";
    case KeymapFault::NoHeader:
        return "the file is shorter than the 60-byte header that holds the mode and key counts";
    case KeymapFault::TooShort:
        return "the file is shorter than the tables its mode and key counts call for";
    case KeymapFault::NoEndOfModes:
        return "the mode rows are not followed by the end-of-modes word 0xFFFF";
    }
    return "unknown fault";
}

} // namespace ravonel
