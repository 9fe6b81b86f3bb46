// SPDX-License-Identifier: MIT
#include "remote/keymaps/keymap_name.h"

#include <cstring>

namespace ravonel {

// Turns a hardware key into a keymap file name; KeymapFileName falls back to the default for a key
// with path or control characters before any shortening.
bool IsSafeHardwareKey(const char *key)
{
    if (std::strstr(key, ".."))
        return false;
    for (const char *c = key; *c; ++c) {
        auto byte = static_cast<unsigned char>(*c);
        if (byte == '/' || byte == '\\' || byte < 0x20 || byte == 0x7F)
            return false;
    }
    return true;
}

std::string KeymapFileName(int32_t queryResult, const char *key)
{
    if (queryResult != 0 || std::strcmp(key, "NOID") == 0 || !IsSafeHardwareKey(key))
        return kDefaultKeymapName;
    std::string base(key);
    // The 10-character key ABCDEFGHIJ gives ADEFGHIJ.bin: its first character, then its last 7.
    if (base.size() > 8)
        base = base.substr(0, 1) + base.substr(base.size() - 7);
    return base + ".bin";
}

} // namespace ravonel
