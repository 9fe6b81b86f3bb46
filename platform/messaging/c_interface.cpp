// SPDX-License-Identifier: MIT
// The C interface of platform/platform.h over the message service.
#include "platform/platform.h"

#include "platform/messaging/window_messages.h"

extern "C" {

// Gives C callers plain functions that forward to the C++ message service and keep no state
// themselves. Yes-or-no results become 1 or 0, while other results are passed through as they are.
// Null names are replaced by empty strings here, before the service sees them.
uint32_t irr_create_window(const char *class_name, const char *title, irr_window_proc proc,
                           void *user)
{
    return platform::CreateMessageWindow(class_name != nullptr ? class_name : "",
                                         title != nullptr ? title : "", proc, user);
}

int irr_destroy_window(uint32_t window)
{
    return platform::DestroyMessageWindow(window) ? 1 : 0;
}

int32_t irr_default_proc(uint32_t window, uint32_t message, uint32_t wparam, int32_t lparam)
{
    return platform::DefaultWindowProcedure(window, message, wparam, lparam);
}

int irr_post(uint32_t window, uint32_t message, uint32_t wparam, int32_t lparam)
{
    return platform::PostWindowMessage(window, message, wparam, lparam) ? 1 : 0;
}

int32_t irr_send(uint32_t window, uint32_t message, uint32_t wparam, int32_t lparam)
{
    // This is the service's own result, not a success flag like the one irr_post returns, so 0
    // alone does not tell a caller that sending failed.
    return platform::SendWindowMessage(window, message, wparam, lparam);
}

uint32_t irr_find_window(const char *class_name, const char *title)
{
    // Unlike in irr_create_window, null pointers are passed on unchanged, so the service can tell
    // null from an empty string.
    return platform::FindMessageWindow(class_name, title);
}

int irr_is_window(uint32_t window)
{
    return platform::IsLiveWindow(window) ? 1 : 0;
}

int irr_set_timer(uint32_t window, uint32_t id, uint32_t period_ms)
{
    return platform::SetWindowTimer(window, id, period_ms) ? 1 : 0;
}

int irr_kill_timer(uint32_t window, uint32_t id)
{
    return platform::KillWindowTimer(window, id) ? 1 : 0;
}

int irr_thread_fd(void)
{
    return platform::ThreadMessageFd();
}

int irr_dispatch(int timeout_ms)
{
    return platform::DispatchMessages(timeout_ms);
}

int irr_run(void)
{
    return platform::RunMessageLoop();
}

void irr_quit(int code)
{
    platform::QuitMessageLoop(code);
}

} // extern "C"
