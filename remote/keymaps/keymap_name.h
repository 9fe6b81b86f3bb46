// SPDX-License-Identifier: MIT
// The name of a device's keymap file, derived from the hardware key the receiver driver reports.
#pragma once

#include <cstdint>
#include <string>

namespace ravonel {

/// The keymap every device falls back to.
inline constexpr const char *kDefaultKeymapName = "ravonel.bin";

/// The receiver driver's hardware key query (`WmdGetDeviceHardwareKey`).
class HardwareKeySource {
public:
    virtual ~HardwareKeySource() = default;
    /// Writes the NUL-terminated key of device `index` into `key` (`size` bytes) and returns 0;
    /// any other result is a failure.
    virtual int32_t GetDeviceHardwareKey(uint32_t index, char *key, uint32_t size) = 0;
};

/// True when a file named from `key` would stay in the library's directory: no slash, no
/// backslash, no "..", no control character.
bool IsSafeHardwareKey(const char *key);

/// The keymap file name for a key query that gave `queryResult` and `key`: "ravonel.bin" when
/// the query failed, the key is "NOID" or it is not safe; otherwise the key (when longer than 8
/// characters: its first and its last 7) followed by ".bin".
std::string KeymapFileName(int32_t queryResult, const char *key);

} // namespace ravonel
