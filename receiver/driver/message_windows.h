// SPDX-License-Identifier: MIT
// The standby window reached through the message service.
#pragma once

#include "receiver/pointer/pointer_standby.h"

namespace pembrix {

/// StandbyWindows over the platform's window messages.
class MessageServiceWindows final : public StandbyWindows {
public:
    uint32_t FindWindow(const char *className, const char *title) override;
    bool IsWindow(uint32_t window) override;
    void PostMessage(uint32_t window, uint32_t message, uint32_t wParam, int32_t lParam) override;
};

} // namespace pembrix
