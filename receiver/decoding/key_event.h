// SPDX-License-Identifier: MIT
// KeyEvent: the key half's sub-record of ReceiverState.
#pragma once

#include "pembrix/pembrix.h"

#include <cstdint>

namespace pembrix {

/// Bit 15 of a key code word: set while the key is pressed.
inline constexpr uint16_t kKeyPressedBit = WMD_KEY_PRESSED;

/// The key code word being built and the one last posted. Written only by the tick.
struct KeyEvent {
    uint16_t keyWord = 0;  ///< the key code word most recently built or released
    uint16_t sentWord = 0; ///< the key code word most recently posted
    uint32_t pending = 0;  ///< `keyWord` changed on this tick and waits for EmitKeyEvent
};

} // namespace pembrix
