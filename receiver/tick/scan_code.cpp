// SPDX-License-Identifier: MIT
#include "receiver/tick/scan_code.h"

#include "pembrix/pembrix.h"
#include "platform/messaging/window_messages.h"
#include "receiver/driver/client_drops.h"
#include "receiver/driver/shared_data.h"

namespace pembrix {

void SendScanCode(PembrixShared &shared, uint32_t wParam, uint32_t lParam)
{
    const uint32_t w = wParam & 0xFFFF;
    const auto l = static_cast<int32_t>(lParam & 0xFFFF);
    for (int slot = 0; slot < kClientSlots; ++slot) {
        const uint32_t window = shared.ClientTable[slot].load(std::memory_order_relaxed);
        if (window == 0)
            continue;
        // Not retried; but a window whose thread does not dispatch is counted, so that it
        // shows instead of silently losing keys. A window that is gone loses nothing.
        if (platform::PostWindowMessageResult(window, WM_WMD_SCANCODE, w, l) ==
            platform::PostResult::Full)
            CountDrop(shared, slot, window);
    }
}

void ClientBroadcast::SendScanCode(uint32_t wParam, uint32_t lParam)
{
    // Noted before the posts: should the process die in between, the next receiver releases a
    // key once too often rather than leave one pressed.
    shared_.SentKeyWord.store(lParam & 0xFFFF, std::memory_order_relaxed);
    pembrix::SendScanCode(shared_, wParam, lParam);
    // A few loads; the repair itself is the keeper's, off the tick.
    if (damage_ != nullptr && !SharedLooksIntact(shared_))
        damage_->Wake();
}

} // namespace pembrix
