// SPDX-License-Identifier: MIT
// A keymap to its file image and back. The layout is the driver's own
// (remote/keymaps/keymap_layout.h).
#include "remote/keymap_source/keymap_image.h"

#include "remote/keymaps/keymap_layout.h"

#include <cstring>
#include <set>

namespace keymap_source {

namespace {

// Writes a keymap as a binary image and reads one back, with 16-bit words stored low byte first.
// Both directions take their offsets from KeymapLayout and walk the mode table with a running
// offset, each row holding a mode id and then one command per key. Key codes, flags and delays
// follow in separate tables indexed by the same key number. Mode names are not stored, so a round
// trip replaces them with invented ones.
void PutWord(std::vector<uint8_t> &image, uint64_t offset, int64_t value)
{
    image[offset] = static_cast<uint8_t>(value & 0xFF);
    image[offset + 1] = static_cast<uint8_t>(value >> 8 & 0xFF);
}

// Delays are stored as one byte in steps of 50 ms: 400 ms becomes 8, and 255 stands for 12750 ms,
// the longest that fits.
constexpr int64_t kDelayUnitMs = 50;

// Binary keymaps carry no mode names: each gets "mode" and its id, made unique by its row.
std::string InventModeName(int64_t id, size_t row, std::set<std::string> &taken)
{
    std::string name = "mode" + std::to_string(id);
    if (!taken.insert(name).second) {
        // Two rows with id 5 become "mode5" and, for the second row of the table, "mode5_row2".
        // The row number keeps further repeats apart.
        name += "_row" + std::to_string(row + 1);
        taken.insert(name);
    }
    return name;
}

} // namespace

std::vector<uint8_t> EncodeKeymap(const KeymapSource &keymap)
{
    auto M = static_cast<uint16_t>(keymap.modes.size());
    auto K = static_cast<uint16_t>(keymap.keys.size());
    auto layout = ravonel::KeymapLayout::For(M, K);
    std::vector<uint8_t> image(layout.size, 0);
    // At most 39 bytes are copied into the zeroed image, so the name field always ends in a NUL.
    std::memcpy(image.data() + ravonel::kKeymapNameOffset, keymap.device.data(),
                std::min(keymap.device.size(), ravonel::kKeymapNameSize - 1));
    PutWord(image, ravonel::kKeymapModeCountOffset, M);
    PutWord(image, ravonel::kKeymapKeyCountOffset, K);
    uint64_t at = ravonel::kKeymapModeTableOffset;
    for (size_t m = 0; m < M; ++m) {
        PutWord(image, at, keymap.modes[m].id);
        at += 2;
        // The index m is not checked: each key must hold a command for every mode. With 3 keys a
        // row takes 2 + 6 = 8 bytes.
        for (size_t k = 0; k < K; ++k, at += 2)
            PutWord(image, at, keymap.keys[k].commands[m]);
    }
    PutWord(image, layout.endOfModes, ravonel::kKeymapEndOfModes);
    for (size_t k = 0; k < K; ++k) {
        const KeySource &key = keymap.keys[k];
        PutWord(image, layout.keyCodes + 2 * k, key.code);
        PutWord(image, layout.keyFlags + 2 * k, key.flags);
        // The repeat interval comes first and the initial delay second, and DecodeKeymap relies on
        // the same order. The division drops any remainder, so 120 ms would be stored as 2 and
        // read back as 100.
        image[layout.keyDelays + 2 * k] = static_cast<uint8_t>(key.repeatIntervalMs / kDelayUnitMs);
        image[layout.keyDelays + 2 * k + 1] =
            static_cast<uint8_t>(key.initialDelayMs / kDelayUnitMs);
    }
    return image;
}

std::optional<KeymapSource> DecodeKeymap(std::span<const uint8_t> image, std::string &error)
{
    ravonel::KeymapLayout layout;
    ravonel::KeymapFault fault = ravonel::CheckKeymapImage(image, &layout);
    if (fault != ravonel::KeymapFault::None) {
        error = ravonel::DescribeKeymapFault(fault);
        return std::nullopt;
    }
    KeymapSource keymap;
    const auto *name = reinterpret_cast<const char *>(image.data() + ravonel::kKeymapNameOffset);
    keymap.device.assign(name, strnlen(name, ravonel::kKeymapNameSize));

    std::set<std::string> taken;
    uint64_t at = ravonel::kKeymapModeTableOffset;
    const size_t K = layout.keyCount;
    // The keys must exist before the mode loop, which appends one command to each per row; that
    // keeps commands[m] matched to modes[m].
    keymap.keys.resize(K);
    for (size_t m = 0; m < layout.modeCount; ++m) {
        // Ids are signed: the word 0xFFFF is read as -1.
        auto id = static_cast<int16_t>(ravonel::ReadWord(image, at));
        keymap.modes.push_back({InventModeName(id, m, taken), id, 0});
        at += 2;
        for (size_t k = 0; k < K; ++k, at += 2)
            keymap.keys[k].commands.push_back(ravonel::ReadWord(image, at));
    }
    for (size_t k = 0; k < K; ++k) {
        KeySource &key = keymap.keys[k];
        key.code = ravonel::ReadWord(image, layout.keyCodes + 2 * k);
        key.flags = ravonel::ReadWord(image, layout.keyFlags + 2 * k);
        key.repeatIntervalMs = image[layout.keyDelays + 2 * k] * kDelayUnitMs;
        key.initialDelayMs = image[layout.keyDelays + 2 * k + 1] * kDelayUnitMs;
    }
    return keymap;
}

} // namespace keymap_source
