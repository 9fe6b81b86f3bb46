// SPDX-License-Identifier: MIT
// The key code broadcast: WM_WMD_SCANCODE to every client window.
#pragma once

#include "platform/core/futex_wait.h"
#include "receiver/tick/key_tick.h"

#include <cstdint>

namespace pembrix {

struct PembrixShared;

/// Posts WM_WMD_SCANCODE with the low 16 bits of `wParam` and of `lParam` to every window of
/// the client table, in slot order 0 to 29, reading each slot once. A failed post is neither
/// retried nor reported; one that failed because the window's queue was full is counted for
/// the window (CountDrop).
void SendScanCode(PembrixShared &shared, uint32_t wParam, uint32_t lParam);

/// The tick's key output in the driver: notes the word in the shared data as the last one
/// posted (so that a receiver that follows can release a key left pressed), then broadcasts it
/// to the client table there. Should the shared data look damaged (another process wrote over
/// it or cut its file short), it bumps `damage`, which wakes the keeper to repair it.
class ClientBroadcast final : public ScanCodeSink {
public:
    ClientBroadcast(PembrixShared &shared, platform::WakeWord *damage)
        : shared_(shared), damage_(damage)
    {
    }
    void SendScanCode(uint32_t wParam, uint32_t lParam) override;

private:
    PembrixShared &shared_;
    platform::WakeWord *damage_;
};

} // namespace pembrix
