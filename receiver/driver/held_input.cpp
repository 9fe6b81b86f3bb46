// SPDX-License-Identifier: MIT
#include "receiver/driver/held_input.h"

#include "receiver/decoding/key_event.h"
#include "receiver/driver/shared_data.h"
#include "receiver/pointer/pointer_buttons.h"
#include "receiver/tick/scan_code.h"

namespace pembrix {

uint32_t ButtonsAfter(uint32_t buttons, const platform::PointerInput &input)
{
    // Pressed, then released: a click leaves the button up.
    return (buttons | (input.pressed & kButtonBits)) & ~(input.released & kButtonBits);
}

platform::PointerInput ReleaseOf(uint32_t buttons)
{
    return {.released = buttons & kButtonBits};
}

void ButtonNotingSink::Inject(const platform::PointerInput &input)
{
    // Noted before the injection: should the process die in between, the next receiver lets go
    // of a button once too often rather than leave one down.
    const uint32_t before = shared_.PointerButtons.load(std::memory_order_relaxed);
    shared_.PointerButtons.store(ButtonsAfter(before, input), std::memory_order_relaxed);
    if (target_ != nullptr)
        target_->Inject(input);
}

void ReleaseHeldInput(PembrixShared &shared, platform::PointerSink *sink)
{
    const uint32_t word = shared.SentKeyWord.load(std::memory_order_relaxed);
    if (word & kKeyPressedBit) {
        const uint32_t released = word & ~uint32_t{kKeyPressedBit};
        SendScanCode(shared, 0, released);
        shared.SentKeyWord.store(released, std::memory_order_relaxed);
    }
    ReleaseHeldButtons(shared, sink);
}

void ReleaseHeldButtons(PembrixShared &shared, platform::PointerSink *sink)
{
    const uint32_t buttons = shared.PointerButtons.exchange(0, std::memory_order_relaxed);
    if (buttons != 0 && sink != nullptr)
        sink->Inject(ReleaseOf(buttons));
}

void ForgetHeldInput(PembrixShared &shared)
{
    shared.SentKeyWord.store(0, std::memory_order_relaxed);
    shared.PointerButtons.store(0, std::memory_order_relaxed);
}

} // namespace pembrix
