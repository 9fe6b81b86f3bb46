// SPDX-License-Identifier: MIT
// The nine functions of the receiver driver that the remote control driver calls, bound by
// ordinal through libpembrix's ordinal table when the library is loaded.
#pragma once

#include <cstdint>

namespace ravonel {

/// One pointer per function; null when the receiver driver's table has none at its ordinal.
struct ReceiverImports {
    int32_t (*getDeviceHardwareKey)(uint32_t device, char *buffer, uint32_t size); // 203
    int32_t (*enableMsg)(uint32_t window, uint32_t message, uint32_t wParam, int32_t lParam,
                         uint32_t *registration); // 204
    int32_t (*disableMsg)(uint32_t registration); // 205
    int32_t (*getDeviceCapabilities)(uint32_t device, uint32_t capability,
                                     uint32_t *flags);  // 206
    int32_t (*getMaximumDeviceNumber)(uint32_t *count); // 209
    int32_t (*getVersion)(uint32_t *version);           // 210
    int32_t (*openDriver)(uint32_t window);             // 212
    int32_t (*closeDriver)(uint32_t window);            // 213
    int32_t (*sendDeviceCommand)(uint32_t device, uint32_t reserved1, uint32_t reserved2,
                                 uint32_t value, uint32_t command, uint32_t reserved3,
                                 uint32_t *result); // 219
};

/// Binds the nine from the receiver driver's ordinal table.
ReceiverImports BindReceiverImports();

} // namespace ravonel
