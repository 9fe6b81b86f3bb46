// SPDX-License-Identifier: MIT
#include "platform/pointer/x11_pointer_sink.h"

#include "platform/pointer/x11_library.h"

#include <algorithm>

namespace platform {

namespace {

struct ButtonNumber {
    uint32_t bit;
    uint8_t button; // X core button number
};

constexpr ButtonNumber kButtons[] = {
    {kLeftButton, 1},
    {kRightButton, 3},
    {kMiddleButton, 2},
};

// In a fake MotionNotify, detail 1 makes the position relative to the pointer.
constexpr uint8_t kRelativeMotion = 1;

int16_t ClampToProtocol(int32_t value)
{
    return static_cast<int16_t>(std::clamp<int32_t>(value, INT16_MIN, INT16_MAX));
}

} // namespace

std::unique_ptr<X11PointerSink> X11PointerSink::Open(const std::string &displayName,
                                                     std::string *why)
{
    const X11Library *x = nullptr;
    xcb_connection_t *connection = ConnectForXTest(displayName, &x, why);
    if (connection == nullptr)
        return nullptr;
    return std::unique_ptr<X11PointerSink>(new X11PointerSink(x, connection));
}

X11PointerSink::~X11PointerSink()
{
    x_->Disconnect(connection_);
}

void X11PointerSink::Inject(const PointerInput &input)
{
    if (lost_.load(std::memory_order_relaxed))
        return;
    bool sent = false;
    if (input.dx != 0 || input.dy != 0) {
        x_->TestFakeInput(connection_, XCB_MOTION_NOTIFY, kRelativeMotion, XCB_CURRENT_TIME,
                          XCB_NONE, ClampToProtocol(input.dx), ClampToProtocol(input.dy), 0);
        sent = true;
    }
    // A press and a release of one button in one event make a click: press first.
    for (const ButtonNumber &b : kButtons) {
        if (input.pressed & b.bit) {
            x_->TestFakeInput(connection_, XCB_BUTTON_PRESS, b.button, XCB_CURRENT_TIME, XCB_NONE,
                              0, 0, 0);
            sent = true;
        }
        if (input.released & b.bit) {
            x_->TestFakeInput(connection_, XCB_BUTTON_RELEASE, b.button, XCB_CURRENT_TIME, XCB_NONE,
                              0, 0, 0);
            sent = true;
        }
    }
    // A broken connection fails quietly in XCB (never ends the process); note it once.
    if (sent && (x_->Flush(connection_) <= 0 || x_->ConnectionHasError(connection_)))
        lost_.store(true, std::memory_order_relaxed);
}

} // namespace platform
