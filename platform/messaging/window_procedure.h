// SPDX-License-Identifier: MIT
// The shape of a window procedure and the message numbers the message service itself uses.
#pragma once

#include "platform/platform.h"

#include <cstdint>

namespace platform {

/// A window procedure: runs on the window's owning thread, one message at a time, and returns
/// the message's result. `user` is the pointer given when the window was created.
using WindowProcedure = int32_t (*)(uint32_t window, uint32_t message, uint32_t wParam,
                                    int32_t lParam, void *user);

/// Delivered to the procedure before window creation returns; returning -1 refuses the window.
inline constexpr uint32_t WM_CREATE = IRR_WM_CREATE;
/// Asks a window to close; the default procedure destroys it.
inline constexpr uint32_t WM_CLOSE = IRR_WM_CLOSE;
/// A window timer is due; wParam holds the timer's id.
inline constexpr uint32_t WM_TIMER = IRR_WM_TIMER;
/// First message number free for the system's own messages.
inline constexpr uint32_t WM_USER = IRR_WM_USER;

} // namespace platform
