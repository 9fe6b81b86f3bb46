// SPDX-License-Identifier: MIT
// What a receiver leaves held when it stops or its process dies: the key its clients saw
// pressed, the pointer buttons it pressed. The tick notes both in the shared data as it posts
// and injects; the receiver that follows, in whichever process, lets go of them.
#pragma once

#include "platform/pointer/pointer_sink.h"

#include <cstdint>

namespace pembrix {

struct PembrixShared;

/// The pointer buttons (bit 0 left, 1 right, 2 middle) down after `input`.
uint32_t ButtonsAfter(uint32_t buttons, const platform::PointerInput &input);

/// The event that lets go of `buttons`.
platform::PointerInput ReleaseOf(uint32_t buttons);

/// The tick's pointer output in the driver: notes the buttons held down in the shared data,
/// then injects the event into the backend.
class ButtonNotingSink final : public platform::PointerSink {
public:
    explicit ButtonNotingSink(PembrixShared &shared) : shared_(shared) {}
    /// Where the events go from now on (null: nowhere). Not while a tick runs.
    void SetTarget(platform::PointerSink *target) { target_ = target; }
    void Inject(const platform::PointerInput &input) override;

private:
    PembrixShared &shared_;
    platform::PointerSink *target_ = nullptr;
};

/// Lets go of what the previous receiver left held: posts the released word of a key it left
/// pressed to every client window, and releases the buttons it left down through `sink` (may be
/// null). Each is let go of once.
void ReleaseHeldInput(PembrixShared &shared, platform::PointerSink *sink);

/// Lets go of the pointer buttons the previous receiver left down, through `sink` (may be null).
void ReleaseHeldButtons(PembrixShared &shared, platform::PointerSink *sink);

/// Forgets what the receiver left held, when nobody remains to be told (the driver is closed).
void ForgetHeldInput(PembrixShared &shared);

} // namespace pembrix
