// SPDX-License-Identifier: MIT
// How one injected pointer event becomes the input events a virtual uinput pointer reports.
#pragma once

#include "platform/pointer/pointer_sink.h"

#include <cstddef>
#include <cstdint>

namespace platform {

/// One kernel input event as the virtual pointer writes it (the time stamp is the kernel's).
struct UinputEvent {
    uint16_t type;
    uint16_t code;
    int32_t value;

    bool operator==(const UinputEvent &) const = default;
};

/// The most events one pointer event can turn into: two axes, three presses and a report, then
/// three releases and a report.
inline constexpr size_t kMaxUinputEventsPerPointerInput = 10;

/// Maps one pointer event to input events in `out`, which holds
/// kMaxUinputEventsPerPointerInput; returns how many were written. Motion (each non-zero axis)
/// and button edges share one report (one SYN_REPORT). A button pressed and released in the
/// same event is clicked: pressed in the first report and released in a second one. Bits
/// beyond the three buttons are ignored; an event with nothing to report gives no events at
/// all.
size_t MapPointerInputToUinput(const PointerInput &input, UinputEvent *out);

} // namespace platform
