// SPDX-License-Identifier: MIT
// A keymap as people write it: the device name, named modes, and keys with their code, command
// per mode, flags and delays in milliseconds. Read from and written as TOML source text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace keymap_source {

/// One mode row. Values are kept wide so that a range error can be reported as written.
struct ModeSource {
    std::string name;
    int64_t id = 0;
    int line = 0; ///< where it was written; 0 when it came from a binary file
};

/// One key. `commands` has one entry per mode, in mode order.
struct KeySource {
    std::string name; ///< optional, for people and messages
    int64_t code = 0;
    std::vector<int64_t> commands;
    /// The input key each mode sends (a kernel key name, KEY_VOLUMEUP), in mode order; "" for
    /// none. Only the source holds them: a binary keymap has no place for them.
    std::vector<std::string> inputs;
    int64_t flags = 0; ///< KEY_REPEAT, KEY_MODESWITCH
    int64_t initialDelayMs = 0;
    int64_t repeatIntervalMs = 0;
    int line = 0;
};

/// A whole keymap, in row and key order.
struct KeymapSource {
    std::string device;
    int deviceLine = 0;
    std::vector<ModeSource> modes;
    std::vector<KeySource> keys;
};

/// Something wrong with a keymap, and the source line it concerns (0 when none).
struct SourceProblem {
    int line = 0;
    std::string message;
};

/// Reads TOML source text into a keymap. On failure, nothing, and `problems` holds every error
/// found (a syntax error stops reading at its line).
std::optional<KeymapSource> ReadKeymapSource(std::string_view text,
                                             std::vector<SourceProblem> &problems);

/// Everything that keeps `keymap` from being a well-formed keymap file: ranges, unique codes
/// and mode ids, mode-switch targets, delays, the size limit. Empty when it is well-formed.
std::vector<SourceProblem> ValidateKeymap(const KeymapSource &keymap);

/// The keymap as TOML source text that `ReadKeymapSource` reads back to the same keymap.
std::string WriteKeymapSource(const KeymapSource &keymap);

/// How a message names a key: its name or its position, and its code.
std::string DescribeKey(const KeymapSource &keymap, size_t key);

} // namespace keymap_source
