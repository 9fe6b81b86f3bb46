// SPDX-License-Identifier: MIT
// The standby program's window: finding it, and telling it about user activity.
#pragma once

#include <cstdint>

namespace pembrix {

/// Class and title by which the standby program's window is found.
inline constexpr const char *kStandbyClass = "IStandby";
inline constexpr const char *kStandbyTitle = "Standby";

/// The part of the window service the pointer half needs. Window handles are 32-bit values
/// valid in every process; 0 names no window. Calls come from the tick and must not block.
class StandbyWindows {
public:
    virtual ~StandbyWindows() = default;
    /// The window with this class name and title, or 0 when there is none.
    virtual uint32_t FindWindow(const char *className, const char *title) = 0;
    /// True while `window` names a live window.
    virtual bool IsWindow(uint32_t window) = 0;
    /// Queues `message` for `window` without waiting for it; a failure is not reported.
    virtual void PostMessage(uint32_t window, uint32_t message, uint32_t wParam,
                             int32_t lParam) = 0;
};

/// The standby program's window, or 0. Looked up once, when the receiver starts.
uint32_t FindStandbyWindow(StandbyWindows &windows);

/// Posts WM_WMD_ACTIVITY (wParam 0, lParam 0) to `standbyWindow` if it is not 0 and still
/// a live window; otherwise does nothing. `windows` may be null (no window service).
void NotifyActivity(uint32_t standbyWindow, StandbyWindows *windows);

} // namespace pembrix
