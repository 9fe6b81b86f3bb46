// SPDX-License-Identifier: MIT
// The driver window's messages: key code words, device changes with the settle timer, mode
// selection from _DrvRCTLSetMode in any process, and the repeat timers.
#include "remote/remote_driver.h"

#include "pembrix/pembrix.h"
#include "ravonel/ravonel.h"

namespace ravonel {

bool RemoteDriver::HandleWindowMessage(uint32_t message, uint32_t wParam, int32_t lParam,
                                       int32_t *result)
{
    *result = 0;
    switch (message) {
    case WM_WMD_SCANCODE:
        // A word for an index that names no device of this process is dropped.
        if (RemoteDevice *device = FindDeviceByIndex(wParam & 0xFFFF))
            ProcessKeyWord(*device, static_cast<uint16_t>(lParam));
        return true;
    case WM_RCTL_DEVICECHANGE:
        OnDeviceChangeMessage(wParam, lParam);
        return true;
    case WM_RCTL_SETMODE: {
        // wParam is this process's own device handle; a stale or foreign value finds nothing.
        RemoteDevice *device = DeviceFromHandle(wParam);
        *result = device ? SetDeviceMode(*device, static_cast<int16_t>(lParam & 0xFFFF))
                         : RCTL_ERR_INVALID;
        return true;
    }
    case kWmTimer:
        if (wParam != TIMER_REPEAT_DELAY && wParam != TIMER_REPEAT && wParam != TIMER_SETTLE)
            return false;
        OnTimer(wParam);
        return true;
    default:
        return false;
    }
}

void RemoteDriver::OnDeviceChangeMessage(uint32_t wParam, int32_t lParam)
{
    // Every report postpones the purge of every absent device.
    if (settling_)
        host_.KillTimer(TIMER_SETTLE);
    else
        settling_ = 1;
    host_.SetTimer(TIMER_SETTLE, kSettleMs);
    OnDeviceChange(wParam, lParam);
}

void RemoteDriver::OnTimer(uint32_t id)
{
    switch (id) {
    case TIMER_REPEAT_DELAY:
        // A one-shot that hands over to the repeat interval.
        host_.KillTimer(TIMER_REPEAT_DELAY);
        if (repeat_.repeatKeyWord != 0)
            host_.SetTimer(TIMER_REPEAT, repeat_.repeatInterval);
        break;
    case TIMER_REPEAT:
        // A tick already queued when the repeat ended is ignored.
        if (repeat_.repeatKeyWord == 0)
            host_.KillTimer(TIMER_REPEAT);
        else
            RepeatTick();
        break;
    case TIMER_SETTLE:
        host_.KillTimer(TIMER_SETTLE);
        settling_ = 0;
        PurgeAbsentDevices();
        break;
    default:
        break;
    }
}

} // namespace ravonel
