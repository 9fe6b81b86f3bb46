// SPDX-License-Identifier: MIT
// A keymap as the driver reads it: the binary file image.
#pragma once

#include "remote/keymap_source/keymap_source.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace keymap_source {

/// The file image of a keymap that `ValidateKeymap` accepts; reserved and padding bytes zero.
std::vector<uint8_t> EncodeKeymap(const KeymapSource &keymap);

/// The keymap in an image that the driver loads, with invented mode names ("mode" and the id).
/// Nothing, with `error` saying why, when the driver would refuse the image.
std::optional<KeymapSource> DecodeKeymap(std::span<const uint8_t> image, std::string &error);

/// What `rctl keymap check` says about a file.
struct ImageReport {
    std::vector<std::string>
        errors;                     ///< the driver refuses the file, or the file is not well-formed
    std::vector<std::string> notes; ///< bytes the driver ignores that are not zero or not needed
};

/// Every error and note about `image`, in words.
ImageReport CheckKeymapFile(std::span<const uint8_t> image);

} // namespace keymap_source
