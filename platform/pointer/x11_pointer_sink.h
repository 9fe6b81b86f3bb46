// SPDX-License-Identifier: MIT
// Pointer events injected into an X server through the XTest extension.
#pragma once

#include "platform/pointer/pointer_sink.h"

#include <atomic>
#include <memory>
#include <string>

struct xcb_connection_t;

namespace platform {

struct X11Library;

/// Fakes relative motion and button presses on an X server's core pointer through XTest, on a
/// connection of its own (XCB), so it shares nothing with the application's own use of X. The
/// server applies its pointer acceleration to the motion, as for a real mouse.
class X11PointerSink final : public PointerSink {
public:
    /// Connects to `displayName` (e.g. ":0") and checks that the server offers XTest. On
    /// failure returns null and sets `*why`, e.g. "cannot open X display :5".
    static std::unique_ptr<X11PointerSink> Open(const std::string &displayName, std::string *why);
    ~X11PointerSink() override;
    X11PointerSink(const X11PointerSink &) = delete;
    X11PointerSink &operator=(const X11PointerSink &) = delete;

    /// Sends the motion, then each button's press and release, and flushes them together.
    /// Motion beyond the protocol's 16-bit range is clamped.
    void Inject(const PointerInput &input) override;

    /// False once the connection to the server broke; events are then dropped.
    bool IsConnected() const { return !lost_.load(std::memory_order_relaxed); }

private:
    X11PointerSink(const X11Library *x, xcb_connection_t *connection)
        : x_(x), connection_(connection)
    {
    }

    const X11Library *x_;
    xcb_connection_t *connection_;
    std::atomic<bool> lost_{false};
};

} // namespace platform
