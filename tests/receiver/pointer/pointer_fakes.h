// SPDX-License-Identifier: MIT
// Test stand-ins for the pointer half's outside world: a sink that records injected events and
// a fake window service for the standby program.
#pragma once

#include "platform/pointer/pointer_sink.h"
#include "receiver/pointer/pointer_standby.h"

#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

/// Keeps every injected event, in order.
class RecordingSink : public platform::PointerSink {
public:
    void Inject(const platform::PointerInput &input) override { calls.push_back(input); }
    std::vector<platform::PointerInput> calls;
};

/// One posted message.
struct PostedMessage {
    uint32_t window;
    uint32_t message;
    uint32_t wParam;
    int32_t lParam;
    bool operator==(const PostedMessage &) const = default;
};

/// Stands in for the window service: the standby window belongs to a program outside this
/// system, which this machine does not have, so windows here are entries in a list that a test
/// creates and destroys.
class FakeStandbyWindows : public pembrix::StandbyWindows {
public:
    /// Creates a window and returns its handle.
    uint32_t CreateWindow(std::string className, std::string title)
    {
        windows_.push_back({nextHandle_, std::move(className), std::move(title), true});
        return nextHandle_++;
    }
    /// Destroys the window `handle`; it is then no longer live and no longer found.
    void DestroyWindow(uint32_t handle)
    {
        for (Window &w : windows_) {
            if (w.handle == handle)
                w.live = false;
        }
    }

    uint32_t FindWindow(const char *className, const char *title) override
    {
        for (const Window &w : windows_) {
            if (w.live && w.className == className && w.title == title)
                return w.handle;
        }
        return 0;
    }
    bool IsWindow(uint32_t window) override
    {
        for (const Window &w : windows_) {
            if (w.handle == window)
                return w.live;
        }
        return false;
    }
    /// Records every post, also to a window that is gone, so that a test sees the attempt.
    void PostMessage(uint32_t window, uint32_t message, uint32_t wParam, int32_t lParam) override
    {
        posts.push_back({window, message, wParam, lParam});
    }

    std::vector<PostedMessage> posts;

private:
    struct Window {
        uint32_t handle;
        std::string className;
        std::string title;
        bool live;
    };
    std::vector<Window> windows_;
    uint32_t nextHandle_ = 0x10010;
};

} // namespace testing_support
