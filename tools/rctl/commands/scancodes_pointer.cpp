// SPDX-License-Identifier: MIT
#include "tools/rctl/commands/scancodes_pointer.h"

#include "receiver/receiver_state.h"

#include <sys/eventfd.h>
#include <unistd.h>

namespace rctl {

PointerEventLog::PointerEventLog() : wake_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

PointerEventLog::~PointerEventLog()
{
    if (wake_ >= 0)
        close(wake_);
}

void PointerEventLog::TakeWake()
{
    uint64_t count = 0;
    (void)!read(wake_, &count, sizeof count);
}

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
    // Never blocks: a counter that does not overflow in any lifetime.
    const uint64_t one = 1;
    (void)!write(wake_, &one, sizeof one);
}

} // namespace rctl
