// SPDX-License-Identifier: MIT
// The hardware key query answered by the receiver driver itself.
#pragma once

#include "remote/keymaps/keymap_name.h"

namespace ravonel {

/// HardwareKeySource over the receiver driver's WmdGetDeviceHardwareKey.
class DriverHardwareKeys final : public HardwareKeySource {
public:
    int32_t GetDeviceHardwareKey(uint32_t index, char *key, uint32_t size) override;
};

} // namespace ravonel
