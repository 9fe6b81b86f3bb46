// SPDX-License-Identifier: MIT
// An X client that sees key events: a window of its own that has the keyboard focus, for tests
// and benchmarks of what is injected into an X server.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace irrtest {

/// A focused window on an X display, reading its KeyPress and KeyRelease events.
class XKeyWindow {
public:
    /// One key event, with the keysym the server's mapping gives its keycode at that moment.
    struct KeyEvent {
        bool pressed = false;
        uint32_t keysym = 0;
        uint8_t keycode = 0;
        std::chrono::steady_clock::time_point at; ///< when this client received it
    };

    /// Opens `display`, maps a window and gives it the focus. Check ok(); error() says why not.
    explicit XKeyWindow(const std::string &display);
    ~XKeyWindow();
    XKeyWindow(const XKeyWindow &) = delete;
    XKeyWindow &operator=(const XKeyWindow &) = delete;

    bool ok() const { return display_ != nullptr && error_.empty(); }
    const std::string &error() const { return error_; }

    /// The next key event, or nothing after `timeout`.
    std::optional<KeyEvent> Next(std::chrono::milliseconds timeout);

    /// The keysym column 0 of `keycode` has now.
    uint32_t KeysymOf(uint8_t keycode);

private:
    void *display_ = nullptr; // Display *
    unsigned long window_ = 0;
    std::string error_;
};

} // namespace irrtest
