// SPDX-License-Identifier: MIT
// The entry point every libFuzzer target defines.
#pragma once

#include <cstddef>
#include <cstdint>

/// Runs one input; always returns 0.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);
