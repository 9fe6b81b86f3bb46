// SPDX-License-Identifier: MIT
// The key half of the tick: key codes become pressed and released key code words.
#pragma once

#include <cstdint>

namespace pembrix {

struct KeyEvent;
struct ReceiverState;

/// Where the key half posts each new key code word (the driver's WmdSendScanCode; a recorder
/// in tests). Called on the tick: must not block.
class ScanCodeSink {
public:
    virtual ~ScanCodeSink() = default;
    /// Posts WM_WMD_SCANCODE with these two values to every client window.
    virtual void SendScanCode(uint32_t wParam, uint32_t lParam) = 0;
};

/// On a ready tick: restarts the quiet count and, for a key code, builds its pressed word. On a
/// quiet tick: counts it, and on the fourth in a row releases the pressed word.
void KeyTick(ReceiverState &rs);

/// Stores `code` in bits 0-7 of `keyWord`, sets bit 15, clears bits 8-10; marks it pending.
void BuildKeyWord(KeyEvent &ke, uint8_t code);

/// Clears bit 15 of a pressed `keyWord` and marks it pending; does nothing to a released one.
void ReleaseKeyWord(KeyEvent &ke);

/// Posts a pending word that differs from the one last posted (device index 0), then clears
/// `pending`. A held key therefore gives exactly one pressed word.
void EmitKeyEvent(KeyEvent &ke, ScanCodeSink *sink);

} // namespace pembrix
