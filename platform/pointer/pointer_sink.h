// SPDX-License-Identifier: MIT
// Where injected pointer events go: the system's pointer, or a recorder.
#pragma once

#include <cstdint>

namespace platform {

/// The pointer's buttons as bits of a button set.
inline constexpr uint32_t kLeftButton = 1u << 0;
inline constexpr uint32_t kRightButton = 1u << 1;
inline constexpr uint32_t kMiddleButton = 1u << 2;
/// Every button a set may hold; other bits are ignored.
inline constexpr uint32_t kPointerButtons = kLeftButton | kRightButton | kMiddleButton;

/// One relative pointer event: motion, then the buttons that go down, then those that come up.
/// A button both pressed and released in one event is clicked.
struct PointerInput {
    int32_t dx = 0;        ///< rightwards, in pixels before the system's own acceleration
    int32_t dy = 0;        ///< downwards
    uint32_t pressed = 0;  ///< buttons that go down
    uint32_t released = 0; ///< buttons that come up

    bool operator==(const PointerInput &) const = default;
};

/// A destination for relative pointer events: one call is one event, whose motion and button
/// edges reach the system together.
class PointerSink {
public:
    virtual ~PointerSink() = default;
    /// Injects one event. Must not block for long: it runs on the tick.
    virtual void Inject(const PointerInput &input) = 0;
};

} // namespace platform
