// SPDX-License-Identifier: MIT
#include "receiver/driver/message_windows.h"

#include "platform/messaging/window_messages.h"

namespace pembrix {

// Hands back the platform's result unchanged, including whatever it gives for no match.
uint32_t MessageServiceWindows::FindWindow(const char *className, const char *title)
{
    return platform::FindMessageWindow(className, title);
}

// Holds only for the moment of the call; the window may close before a later PostMessage.
bool MessageServiceWindows::IsWindow(uint32_t window)
{
    return platform::IsLiveWindow(window);
}

// Drops the post's result, so callers never learn whether it succeeded.
void MessageServiceWindows::PostMessage(uint32_t window, uint32_t message, uint32_t wParam,
                                        int32_t lParam)
{
    (void)platform::PostWindowMessage(window, message, wParam, lParam);
}

} // namespace pembrix
