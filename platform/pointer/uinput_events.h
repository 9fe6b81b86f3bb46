// How one injected pointer event becomes the input events a virtual uinput pointer reports.
#pragma once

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
inline constexpr size_t kMaxUinputEventsPerMouseEvent = 10;

/// Maps one pointer event (`flags` of MouseEventFlag, relative `dx`, `dy`) to input events in
/// `out`, which holds kMaxUinputEventsPerMouseEvent; returns how many were written. Motion and
/// button edges share one report (one SYN_REPORT). Motion counts only with MOUSEEVENTF_MOVE and
/// a non-zero axis. A button whose press and release come in the same event is clicked: pressed
/// in the first report and released in a second one. Other flag bits are ignored; an event with
/// nothing to report gives no events at all.
size_t MapMouseEventToUinput(uint32_t flags, int32_t dx, int32_t dy, UinputEvent *out);

} // namespace platform
