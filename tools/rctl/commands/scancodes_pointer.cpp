// SPDX-License-Identifier: MIT
#include "tools/rctl/commands/scancodes_pointer.h"

#include "receiver/receiver_state.h"

namespace rctl {

void PointerEventLog::OnTickStep(pembrix::TickStep step, const pembrix::ReceiverState &rs)
{
    // Before EmitPointerEvent the record still holds what it will inject; after, the buttons
    // it compares against are already overwritten.
    if (step != pembrix::TickStep::KeyTick)
        return;
    const pembrix::PointerEvent &pe = rs.pointerEvent;
    if (pe.pending == 0 || (pe.deltaX == 0 && pe.deltaY == 0 && pe.buttons == pe.lastButtons))
        return;
    const uint32_t at = written_.load(std::memory_order_relaxed);
    if (at - read_.load(std::memory_order_acquire) >= entries_.size()) {
        lost_.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    entries_[at % entries_.size()] = {std::chrono::steady_clock::now(),
                                      {pe.deltaX, pe.deltaY, pe.buttons, pe.lastButtons}};
    written_.store(at + 1, std::memory_order_release);
}

} // namespace rctl
