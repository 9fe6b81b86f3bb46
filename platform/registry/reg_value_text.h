// SPDX-License-Identifier: MIT
// One value line of a settings file: "Name"="text", "Name"=dword:0000002a, "Name"=hex:01,02.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

/// A value as stored: its name ("" is the key's unnamed value, written @), type and data bytes.
struct RegValue {
    std::string name;
    uint32_t type = 0;
    std::string data;
};

/// True when `name` can be written as a value name: no control characters.
bool IsStorableValueName(std::string_view name);

/// True when `name` can be one part of a key path: not empty, no backslash, no control characters.
bool IsStorableKeyName(std::string_view name);

/// Parses one value line (without its line end). On failure returns false and says why in
/// `error`, which then names the first thing that is wrong.
bool ParseValueLine(std::string_view line, RegValue *value, std::string *error);

/// The line that stores a value; ParseValueLine reads it back to the same name, type and data.
/// Text of kRegString is written in quotes when it can be; anything else as hex bytes.
std::string FormatValueLine(std::string_view name, uint32_t type, std::string_view data);

} // namespace platform
