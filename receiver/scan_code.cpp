#include "receiver/scan_code.h"

#include "pembrix/pembrix.h"
#include "platform/messaging/window_messages.h"
#include "receiver/shared_data.h"

namespace pembrix {

void SendScanCode(const PembrixShared &shared, uint32_t wParam, uint32_t lParam)
{
    const uint32_t w = wParam & 0xFFFF;
    const auto l = static_cast<int32_t>(lParam & 0xFFFF);
    for (const std::atomic<uint32_t> &slot : shared.ClientTable) {
        const uint32_t window = slot.load(std::memory_order_relaxed);
        if (window != 0)
            (void)platform::PostWindowMessage(window, WM_WMD_SCANCODE, w, l);
    }
}

void ClientBroadcast::SendScanCode(uint32_t wParam, uint32_t lParam)
{
    // Noted before the posts: should the process die in between, the next receiver releases a
    // key once too often rather than leave one pressed.
    shared_.SentKeyWord.store(lParam & 0xFFFF, std::memory_order_relaxed);
    pembrix::SendScanCode(shared_, wParam, lParam);
}

} // namespace pembrix
