// SPDX-License-Identifier: MIT
// The XTest backend against a real X server (Xvfb started by the fixture): what the sink
// injects is read back from the server, as the pointer position and as button events.
#include "platform/pointer/x11_pointer_sink.h"

#include "tests/support/xvfb_server.h"

#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <poll.h>
#include <thread>

// Last: Xlib's macros (None, Bool, Status) clash with names in the headers above.
#include <X11/Xlib.h>

namespace {

using namespace platform;
using Clock = std::chrono::steady_clock;

// Only to avoid hangs: the server normally answers in milliseconds.
constexpr auto kPatience = std::chrono::seconds(30);

struct Point {
    int x;
    int y;
    bool operator==(const Point &) const = default;
};

std::ostream &operator<<(std::ostream &os, const Point &p)
{
    return os << "(" << p.x << ", " << p.y << ")";
}

constexpr Point kStart{500, 400};

class X11PointerSinkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!test::XvfbServer::Installed())
            GTEST_SKIP() << "Xvfb is not installed";
        server_ = std::make_unique<test::XvfbServer>();
        ASSERT_TRUE(server_->started()) << server_->error();
        observer_ = XOpenDisplay(server_->display().c_str());
        ASSERT_NE(observer_, nullptr) << "cannot open " << server_->display();
        root_ = DefaultRootWindow(observer_);

        // The server's acceleration off, so the expected positions hold on any server. (Xvfb
        // 21 does not accelerate XTest's relative motion anyway; a server that did would.)
        XChangePointerControl(observer_, True, True, 1, 1, 0);

        // A window over the whole screen receives the button events the sink causes.
        XSetWindowAttributes attributes{};
        attributes.event_mask = ButtonPressMask | ButtonReleaseMask | StructureNotifyMask;
        window_ = XCreateWindow(observer_, root_, 0, 0, 1024, 768, 0, CopyFromParent, InputOutput,
                                CopyFromParent, CWEventMask, &attributes);
        XMapWindow(observer_, window_);
        XEvent event;
        ASSERT_TRUE(WaitForEvent(MapNotify, &event));
        XWarpPointer(observer_, None, root_, 0, 0, 0, 0, kStart.x, kStart.y);
        XSync(observer_, False);
        ASSERT_EQ(PointerPosition(), kStart);

        std::string why;
        sink_ = X11PointerSink::Open(server_->display(), &why);
        ASSERT_NE(sink_, nullptr) << why;
    }

    void TearDown() override
    {
        sink_.reset();
        if (observer_ != nullptr)
            XCloseDisplay(observer_);
    }

    Point PointerPosition(unsigned int *mask = nullptr)
    {
        Window rootReturn, childReturn;
        int rootX = 0, rootY = 0, winX = 0, winY = 0;
        unsigned int buttons = 0;
        XQueryPointer(observer_, root_, &rootReturn, &childReturn, &rootX, &rootY, &winX, &winY,
                      &buttons);
        if (mask != nullptr)
            *mask = buttons;
        return {rootX, rootY};
    }

    // The sink's requests travel on another connection: poll until the server has applied
    // them, then let the assertion compare.
    Point WaitForPointerAt(Point expected)
    {
        const auto deadline = Clock::now() + kPatience;
        Point now = PointerPosition();
        while (!(now == expected) && Clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            now = PointerPosition();
        }
        return now;
    }

    bool WaitForEvent(int type, XEvent *event)
    {
        const auto deadline = Clock::now() + kPatience;
        while (Clock::now() < deadline) {
            while (XPending(observer_) > 0) {
                XNextEvent(observer_, event);
                if (event->type == type)
                    return true;
            }
            pollfd pfd{ConnectionNumber(observer_), POLLIN, 0};
            poll(&pfd, 1, 50);
        }
        return false;
    }

    std::unique_ptr<test::XvfbServer> server_;
    Display *observer_ = nullptr;
    Window root_ = 0;
    Window window_ = 0;
    std::unique_ptr<X11PointerSink> sink_;
};

TEST_F(X11PointerSinkTest, RelativeMotionMovesTheServersPointer)
{
    struct Move {
        int32_t dx, dy;
    };
    const Move moves[] = {{37, -21}, {-5, 0}, {0, 12}, {-100, -100}, {1, 1}};
    Point expected = kStart;
    for (const Move &m : moves) {
        sink_->Inject({.dx = m.dx, .dy = m.dy});
        expected = {expected.x + m.dx, expected.y + m.dy};
        EXPECT_EQ(WaitForPointerAt(expected), expected) << "after (" << m.dx << ", " << m.dy << ")";
    }
}

TEST_F(X11PointerSinkTest, AnEventWithoutMotionLeavesThePointer)
{
    sink_->Inject({});
    sink_->Inject({.dx = 3}); // requests of one connection arrive in order
    const Point expected{kStart.x + 3, kStart.y};
    EXPECT_EQ(WaitForPointerAt(expected), expected);
}

TEST_F(X11PointerSinkTest, ButtonEdgesArriveAsPressesAndReleases)
{
    struct Case {
        const char *name;
        uint32_t bit;
        unsigned int button, mask;
    };
    const Case cases[] = {
        {"left", kLeftButton, Button1, Button1Mask},
        {"right", kRightButton, Button3, Button3Mask},
        {"middle", kMiddleButton, Button2, Button2Mask},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        XEvent event;
        sink_->Inject({.pressed = c.bit});
        ASSERT_TRUE(WaitForEvent(ButtonPress, &event));
        EXPECT_EQ(event.xbutton.button, c.button);
        unsigned int mask = 0;
        PointerPosition(&mask);
        EXPECT_EQ(mask & (Button1Mask | Button2Mask | Button3Mask), c.mask);

        sink_->Inject({.released = c.bit});
        ASSERT_TRUE(WaitForEvent(ButtonRelease, &event));
        EXPECT_EQ(event.xbutton.button, c.button);
        PointerPosition(&mask);
        EXPECT_EQ(mask & (Button1Mask | Button2Mask | Button3Mask), 0u);
    }
}

TEST_F(X11PointerSinkTest, ButtonsOfOneEventComeAfterItsMotion)
{
    XEvent event;
    sink_->Inject({.dx = 10, .dy = 5, .pressed = kLeftButton | kRightButton});
    ASSERT_TRUE(WaitForEvent(ButtonPress, &event));
    EXPECT_EQ(Point(event.xbutton.x_root, event.xbutton.y_root),
              Point(kStart.x + 10, kStart.y + 5));
    ASSERT_TRUE(WaitForEvent(ButtonPress, &event));

    // Releasing one and pressing another in one event, as the tick does on 0x3B -> 0x3C.
    sink_->Inject({.pressed = kMiddleButton, .released = kLeftButton | kRightButton});
    unsigned int mask = 0;
    const auto deadline = Clock::now() + kPatience;
    do {
        PointerPosition(&mask);
    } while ((mask & (Button1Mask | Button2Mask | Button3Mask)) != Button2Mask &&
             Clock::now() < deadline);
    EXPECT_EQ(mask & (Button1Mask | Button2Mask | Button3Mask), static_cast<unsigned>(Button2Mask));
}

TEST_F(X11PointerSinkTest, PressAndReleaseInOneEventIsAClick)
{
    XEvent event;
    sink_->Inject({.pressed = kLeftButton, .released = kLeftButton});
    ASSERT_TRUE(WaitForEvent(ButtonPress, &event));
    ASSERT_TRUE(WaitForEvent(ButtonRelease, &event));
    EXPECT_EQ(event.xbutton.button, static_cast<unsigned>(Button1));
}

TEST_F(X11PointerSinkTest, ServerGoingAwayDoesNotEndTheProcess)
{
    // Xlib's default reaction to a lost connection is to exit the application.
    XCloseDisplay(observer_);
    observer_ = nullptr;
    server_->Stop();
    const auto deadline = Clock::now() + kPatience;
    while (sink_->IsConnected() && Clock::now() < deadline) {
        sink_->Inject({.dx = 1, .dy = 1, .pressed = kLeftButton, .released = kLeftButton});
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_FALSE(sink_->IsConnected());
    sink_->Inject({.dx = 1, .dy = 1}); // dropped, harmlessly
}

TEST(X11PointerSinkOpenTest, UnreachableDisplayIsAReason)
{
    std::string why;
    EXPECT_EQ(X11PointerSink::Open(":4093", &why), nullptr);
    EXPECT_EQ(why, "cannot open X display :4093");
}

TEST(X11PointerSinkOpenTest, ServerWithoutXtestIsAReason)
{
    if (!test::XvfbServer::Installed())
        GTEST_SKIP() << "Xvfb is not installed";
    test::XvfbServer server({"-extension", "XTEST"});
    ASSERT_TRUE(server.started()) << server.error();
    std::string why;
    EXPECT_EQ(X11PointerSink::Open(server.display(), &why), nullptr);
    EXPECT_EQ(why, "X display " + server.display() + " has no XTEST extension");
}

} // namespace
