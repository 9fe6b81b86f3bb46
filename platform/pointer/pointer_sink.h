// Where injected pointer events go: the system's pointer, or a recorder.
#pragma once

#include <cstdint>

namespace platform {

/// Flags of one injected pointer event (combinable; motion is always relative).
enum MouseEventFlag : uint32_t {
    MOUSEEVENTF_MOVE = 0x0001,
    MOUSEEVENTF_LEFTDOWN = 0x0002,
    MOUSEEVENTF_LEFTUP = 0x0004,
    MOUSEEVENTF_RIGHTDOWN = 0x0008,
    MOUSEEVENTF_RIGHTUP = 0x0010,
    MOUSEEVENTF_MIDDLEDOWN = 0x0020,
    MOUSEEVENTF_MIDDLEUP = 0x0040,
};

/// A destination for relative pointer events: one call is one event, whose motion and button
/// edges reach the system together.
class PointerSink {
public:
    virtual ~PointerSink() = default;
    /// Injects one event: `flags` of MouseEventFlag, relative motion `dx`, `dy` in pixels
    /// before the system's own acceleration. Must not block for long: it runs on the tick.
    virtual void MouseEvent(uint32_t flags, int32_t dx, int32_t dy) = 0;
};

} // namespace platform
