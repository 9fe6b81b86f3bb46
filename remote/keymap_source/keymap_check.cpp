// SPDX-License-Identifier: MIT
// What `rctl keymap check` finds in a binary keymap: what the driver refuses, what makes the
// file ill-formed, and bytes the driver ignores.
#include "remote/keymap_source/keymap_image.h"

#include "remote/keymaps/keymap_layout.h"

#include <cstring>

namespace keymap_source {

namespace {

// Sorts what is odd about a keymap image into errors and notes. An image that DecodeKeymap refuses
// gets that one error and nothing more, because the later steps read at offsets that only an
// accepted image is known to have. The decoded keymap then goes through ValidateKeymap, while the
// notes come from the raw bytes, since decoding drops reserved bytes, padding and trailing data.
size_t NonZeroBytes(std::span<const uint8_t> bytes)
{
    size_t n = 0;
    for (uint8_t b : bytes)
        n += b != 0;
    return n;
}

} // namespace

ImageReport CheckKeymapFile(std::span<const uint8_t> image)
{
    ImageReport report;
    std::string error;
    std::optional<KeymapSource> keymap = DecodeKeymap(image, error);
    if (!keymap) {
        report.errors.push_back(error + "; the driver does not load it");
        return report;
    }
    const auto *name = image.data() + ravonel::kKeymapNameOffset;
    size_t nameLength = strnlen(reinterpret_cast<const char *>(name), ravonel::kKeymapNameSize);
    if (nameLength == ravonel::kKeymapNameSize) {
        report.errors.push_back("the device name has no NUL byte within its 40 bytes");
        // Decoding kept all 40 bytes of such a name; cutting it to 39 gives ValidateKeymap a
        // length that fits with a NUL.
        keymap->device.resize(ravonel::kKeymapNameSize - 1); // reported once, here
    }
    for (const SourceProblem &p : ValidateKeymap(*keymap))
        report.errors.push_back(p.message);

    if (size_t n = NonZeroBytes(image.first(ravonel::kKeymapNameOffset)))
        report.notes.push_back(std::to_string(n) + " of the 16 reserved bytes at the start are "
                                                   "not zero; the driver ignores them");
    // Without a NUL there is no padding, and 40 - 40 - 1 would wrap to a huge unsigned length. For
    // a 5-byte name the padding is the 34 bytes after the NUL.
    if (nameLength < ravonel::kKeymapNameSize) {
        auto padding = image.subspan(ravonel::kKeymapNameOffset + nameLength + 1,
                                     ravonel::kKeymapNameSize - nameLength - 1);
        if (size_t n = NonZeroBytes(padding))
            report.notes.push_back(std::to_string(n) + " bytes after the device name's NUL are "
                                                       "not zero; the driver ignores them");
    }
    auto layout =
        ravonel::KeymapLayout::For(ravonel::ReadWord(image, ravonel::kKeymapModeCountOffset),
                                   ravonel::ReadWord(image, ravonel::kKeymapKeyCountOffset));
    if (image.size() > layout.size)
        report.notes.push_back(std::to_string(image.size() - layout.size) +
                               " bytes follow the delay table; the driver ignores them");
    return report;
}

} // namespace keymap_source
