// SPDX-License-Identifier: MIT
// Which X keysym a kernel key code stands for, as X servers map their evdev keyboards.
#pragma once

#include <cstdint>

namespace platform {

/// The keysym of kernel key `code` (linux/input-event-codes.h): the classic one where X has
/// one (KEY_VOLUMEUP: XF86AudioRaiseVolume, KEY_5: the digit 5, KEY_RED: XF86Red); otherwise
/// the keysym the X protocol headers give every kernel key code, 0x10081000 + code
/// (KEY_CHANNELUP: XF86ChannelUp).
uint32_t KeysymForInputKey(uint16_t code);

} // namespace platform
