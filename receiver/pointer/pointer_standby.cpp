// SPDX-License-Identifier: MIT
#include "receiver/pointer/pointer_standby.h"

#include "pembrix/pembrix.h"

namespace pembrix {

uint32_t FindStandbyWindow(StandbyWindows &windows)
{
    return windows.FindWindow(kStandbyClass, kStandbyTitle);
}

void NotifyActivity(uint32_t standbyWindow, StandbyWindows *windows)
{
    // The window belongs to another program and may have gone since the receiver started.
    if (standbyWindow == 0 || windows == nullptr || !windows->IsWindow(standbyWindow))
        return;
    windows->PostMessage(standbyWindow, WM_WMD_ACTIVITY, 0, 0);
}

} // namespace pembrix
