// SPDX-License-Identifier: MIT
// The pointer's three buttons in the receiver's button state: bit 0 left, 1 right, 2 middle,
// the bits of a platform button set, so that a state or a change of it is a set as it stands.
#pragma once

#include "platform/pointer/pointer_sink.h"

#include <cstdint>

namespace pembrix {

/// Every button bit of the button state.
inline constexpr uint32_t kButtonBits = platform::kPointerButtons;

static_assert(platform::kLeftButton == 1u << 0 && platform::kRightButton == 1u << 1 &&
                  platform::kMiddleButton == 1u << 2,
              "the button state's bits are the platform's button bits");

} // namespace pembrix
