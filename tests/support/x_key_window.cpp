// SPDX-License-Identifier: MIT
#include "tests/support/x_key_window.h"

#include <poll.h>

#include <X11/Xlib.h>

namespace irrtest {

namespace {

Display *AsDisplay(void *display)
{
    return static_cast<Display *>(display);
}

} // namespace

XKeyWindow::XKeyWindow(const std::string &display)
{
    Display *d = XOpenDisplay(display.c_str());
    if (d == nullptr) {
        error_ = "cannot open X display " + display;
        return;
    }
    display_ = d;
    XSetWindowAttributes attributes{};
    // StructureNotifyMask is there for the MapNotify wait below; Next() later discards the
    // structure events it brings.
    attributes.event_mask = KeyPressMask | KeyReleaseMask | StructureNotifyMask;
    window_ = XCreateWindow(d, DefaultRootWindow(d), 0, 0, 200, 200, 0, CopyFromParent, InputOutput,
                            CopyFromParent, CWEventMask, &attributes);
    XMapWindow(d, window_);
    XEvent event;
    // The server refuses focus for a window that is not yet viewable, so XSetInputFocus has to
    // wait for MapNotify.
    do {
        XWindowEvent(d, window_, StructureNotifyMask, &event);
    } while (event.type != MapNotify);
    XSetInputFocus(d, window_, RevertToParent, CurrentTime);
    // XSync returns once the server has handled the focus request, so keys injected after the
    // constructor go to this window.
    XSync(d, False);
}

XKeyWindow::~XKeyWindow()
{
    if (display_ != nullptr)
        XCloseDisplay(AsDisplay(display_));
}

uint32_t XKeyWindow::KeysymOf(uint8_t keycode)
{
    int perKeycode = 0;
    KeySym *keysyms = XGetKeyboardMapping(AsDisplay(display_), keycode, 1, &perKeycode);
    const uint32_t keysym =
        keysyms != nullptr && perKeycode > 0 ? static_cast<uint32_t>(keysyms[0]) : 0;
    XFree(keysyms);
    return keysym;
}

std::optional<XKeyWindow::KeyEvent> XKeyWindow::Next(std::chrono::milliseconds timeout)
{
    Display *d = AsDisplay(display_);
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Xlib may already hold events it read from the socket, which poll() cannot see, so its
        // queue is emptied before each wait. A zero timeout still returns a key that is already
        // queued.
        while (XPending(d) > 0) {
            XEvent event;
            XNextEvent(d, &event);
            if (event.type != KeyPress && event.type != KeyRelease)
                continue;
            KeyEvent key;
            // Taken before KeysymOf(), whose round trip to the server would otherwise be counted
            // in the arrival time.
            key.at = std::chrono::steady_clock::now();
            key.pressed = event.type == KeyPress;
            key.keycode = static_cast<uint8_t>(event.xkey.keycode);
            key.keysym = KeysymOf(key.keycode);
            return key;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        // The cast drops fractions, so less than a whole millisecond left counts as expired.
        if (left.count() <= 0)
            return std::nullopt;
        pollfd fd{ConnectionNumber(d), POLLIN, 0};
        poll(&fd, 1, static_cast<int>(left.count()));
    }
}

} // namespace irrtest
