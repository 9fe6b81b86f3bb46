// SPDX-License-Identifier: MIT
// Windows, messages and window timers between threads and processes of one user: the message
// service both drivers and their applications use. A window belongs to the thread that creates
// it; its procedure runs on that thread, one message at a time, while the thread dispatches.
#pragma once

#include "platform/messaging/message_counters.h"
#include "platform/messaging/window_procedure.h"

#include <cstdint>
#include <span>
#include <string_view>

namespace platform {

/// Creates a window of the calling thread with a class name and a title (each at most 63
/// bytes) and delivers WM_CREATE to `procedure` before returning. Returns the window's handle,
/// valid in every process of the user, or 0 on failure or when WM_CREATE returned -1.
uint32_t CreateMessageWindow(std::string_view className, std::string_view title,
                             WindowProcedure procedure, void *user = nullptr);

/// Destroys a window of the calling thread with its timers; messages still queued for it are
/// dropped. False when the calling thread does not own the window.
bool DestroyMessageWindow(uint32_t window);

/// Destroys a window of any thread of the calling process, with its timers, and returns once
/// its procedure is not running and will never be called again: for a library unloaded on
/// another thread than the one its window belongs to. From the owning thread it is
/// DestroyMessageWindow. The caller must hold nothing that the procedure may wait for. False
/// when the window is not a window of this process.
bool DestroyMessageWindowFromAnyThread(uint32_t window);

/// What a procedure returns for a message it leaves alone: WM_CLOSE destroys the window, every
/// other message gives 0.
int32_t DefaultWindowProcedure(uint32_t window, uint32_t message, uint32_t wParam, int32_t lParam);

/// Queues a message for the window's thread, in any process, and returns at once. Messages
/// posted by one thread to one window arrive in order. False when the window is gone or its
/// queue is full.
bool PostWindowMessage(uint32_t window, uint32_t message, uint32_t wParam, int32_t lParam);

/// What became of a post.
enum class PostResult {
    Queued, ///< queued for the window's thread
    Full,   ///< not queued: the window's queue holds all it may (its thread does not dispatch)
    Failed, ///< not queued: the window or its thread is gone, or its queue is damaged
};

/// PostWindowMessage, telling why a post failed: for senders that count what a window lost.
PostResult PostWindowMessageResult(uint32_t window, uint32_t message, uint32_t wParam,
                                   int32_t lParam);

/// Runs the window's procedure on its thread and returns the result; from that thread itself
/// it is a direct call. While waiting, the calling thread answers messages sent to its own
/// windows. Returns 0 when the window is gone, its queue is full, or its thread or process ends
/// before answering.
int32_t SendWindowMessage(uint32_t window, uint32_t message, uint32_t wParam, int32_t lParam);

/// What became of one message of SendWindowMessages.
enum class SendOutcome {
    Answered,   ///< the window's procedure ran; `result` holds what it returned
    Gone,       ///< the window or its thread is gone, or it ended before answering
    NotQueued,  ///< the window's queue is full (its thread does not dispatch)
    Unanswered, ///< no answer in time: its thread does not dispatch (its process may be
                ///< stopped). The message stays queued and is handled if it dispatches again.
};

/// One message of SendWindowMessages, with what became of it.
struct WindowSend {
    uint32_t window = 0;
    uint32_t message = 0;
    uint32_t wParam = 0;
    int32_t lParam = 0;
    SendOutcome outcome = SendOutcome::Gone; ///< out
    int32_t result = 0;                      ///< out: the procedure's result when Answered
};

/// Sends each message to its window at once, then waits at most `timeoutMs` in all for their
/// answers (negative: no limit), answering messages sent to this thread's windows meanwhile. So
/// one window whose thread does not dispatch holds the others up no longer than the limit. A
/// window of the calling thread is called directly, first.
void SendWindowMessages(std::span<WindowSend> sends, int timeoutMs);

/// The oldest live window with that class name and title (null matches any), or 0.
uint32_t FindMessageWindow(const char *className, const char *title);

/// True while `window` names an existing window whose thread is alive.
bool IsLiveWindow(uint32_t window);

/// The process id of `window`'s owner, also when that owner has died and no call of the
/// service has cleared the window away yet (IsLiveWindow, a post or a find do); 0 for a
/// handle that names no window. For tools that show who holds a window.
int32_t WindowOwnerProcess(uint32_t window);

/// Starts timer `id` of a window of the calling thread: WM_TIMER with the id in wParam after
/// `periodMs` and then every period. Setting a running id restarts it. False for a window of
/// another thread.
bool SetWindowTimer(uint32_t window, uint32_t id, uint32_t periodMs);

/// Stops a timer. A WM_TIMER is never delivered after this returns. False when not running.
bool KillWindowTimer(uint32_t window, uint32_t id);

/// The calling thread's pollable descriptor: readable while messages or timers wait for it
/// (then call DispatchMessages). Made on first use; -1 when the service is unavailable.
int ThreadMessageFd();

/// Waits up to `timeoutMs` (0: do not wait; negative: no limit) for the calling thread's
/// messages or timers and dispatches everything pending. Returns the number dispatched, or -1
/// when the service is unavailable.
int DispatchMessages(int timeoutMs);

/// Dispatches the calling thread's messages until QuitMessageLoop is called on this thread;
/// returns the code given to it (-1 when the service is unavailable).
int RunMessageLoop();

/// Makes the calling thread's RunMessageLoop return `code` after the current message.
void QuitMessageLoop(int code);

} // namespace platform
