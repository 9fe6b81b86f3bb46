// SPDX-License-Identifier: MIT
// The worked example keymap byte for byte, for the tests and the benchmarks: "Demo Remote",
// modes 1 and 2, keys answering to codes 5 (repeats: 500 ms, then every 100 ms; command 16 in
// mode 1, 32 in mode 2), 6 (selects mode 1) and 7 (selects mode 2).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace irrtest {

/// The 96-byte worked example: "Demo Remote", modes 1 and 2, keys answering to codes 5, 6, 7.
inline std::vector<uint8_t> WorkedExample()
{
    static const uint8_t tail[] = {
        0x02, 0x00, 0x03, 0x00,             // M = 2, K = 3
        0x01, 0x00,                         // row 0: mode 1
        0x10, 0x00, 0x01, 0x00, 0x02, 0x00, //   16, 1, 2
        0x02, 0x00,                         // row 1: mode 2
        0x20, 0x00, 0x01, 0x00, 0x02, 0x00, //   32, 1, 2
        0xFF, 0xFF,                         // end of modes
        0x05, 0x00, 0x06, 0x00, 0x07, 0x00, // key codes
        0x01, 0x00, 0x02, 0x00, 0x02, 0x00, // flags
        0x02, 0x0A, 0x00, 0x00, 0x00, 0x00, // delays: repeat, initial
    };
    static_assert(sizeof tail == 40);
    std::vector<uint8_t> file(96, 0x00); // reserved bytes and name padding are zero
    const char name[] = "Demo Remote";
    for (size_t i = 0; name[i]; ++i)
        file[16 + i] = static_cast<uint8_t>(name[i]);
    for (size_t i = 0; i < sizeof tail; ++i)
        file[56 + i] = tail[i];
    return file;
}

/// The worked example as "Swap Remote", whose key 2 (code 7) selects mode 2 in mode 1 but mode 1
/// in mode 2: a press and a release of it switch twice.
inline std::vector<uint8_t> SwapExample()
{
    std::vector<uint8_t> file = WorkedExample();
    const char name[] = "Swap";
    for (size_t i = 0; name[i]; ++i)
        file[16 + i] = static_cast<uint8_t>(name[i]);
    file[74] = 0x01; // row of mode 2, key 2: select mode 1
    return file;
}

} // namespace irrtest
