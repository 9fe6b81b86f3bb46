// SPDX-License-Identifier: MIT
#include "remote/devices/driver_hardware_keys.h"

#include "pembrix/pembrix.h"

namespace ravonel {

int32_t DriverHardwareKeys::GetDeviceHardwareKey(uint32_t index, char *key, uint32_t size)
{
    // Returns the driver's result unchanged, so the caller sees its error codes directly.
    return WmdGetDeviceHardwareKey(index, key, size);
}

} // namespace ravonel
