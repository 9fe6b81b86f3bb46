/* SPDX-License-Identifier: MIT */
/*
 * The platform library's C interface for applications: windows, messages and window timers
 * shared by every process of the user. It is how applications receive the remote control
 * driver's notices (as posted messages to a window they registered) and how they can talk to
 * each other the same way.
 *
 * Model. A window belongs to the thread that creates it. Its procedure runs on that thread,
 * one message at a time, and only while the thread dispatches (irr_dispatch or irr_run). Each
 * such thread has one queue and one pollable descriptor (irr_thread_fd) to put in its own event
 * loop (poll, epoll, GLib, Qt). Window handles are 32-bit, valid in every process of the same
 * user, and a stale handle never names a newer window.
 *
 * Everything lives in the per-user runtime directory ($XDG_RUNTIME_DIR/irremote, else
 * /tmp/irremote-<uid>, mode 0700), which the environment variable IRR_RUNTIME_DIR overrides.
 * All functions may be called from any thread unless said otherwise.
 */
#ifndef IRR_PLATFORM_H
#define IRR_PLATFORM_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/** Delivered before irr_create_window returns; returning -1 refuses the window. */
#define IRR_WM_CREATE 1u
/** Asks a window to close; irr_default_proc destroys the window. */
#define IRR_WM_CLOSE 16u
/** A window timer is due; wParam holds the timer's id. */
#define IRR_WM_TIMER 275u
/** First message number free for applications and the drivers (which use 1025 and above). */
#define IRR_WM_USER 1024u

/** A window procedure: returns the message's result; user is the pointer given at creation. */
typedef int32_t (*irr_window_proc)(uint32_t window, uint32_t message, uint32_t wparam,
                                   int32_t lparam, void *user);

/** Creates a window of the calling thread (class name and title of at most 63 bytes each).
 *  Returns its handle, or 0 on failure or when the procedure refused IRR_WM_CREATE. */
uint32_t irr_create_window(const char *class_name, const char *title, irr_window_proc proc,
                           void *user);

/** Destroys a window of the calling thread with its timers. Returns 1, or 0 when the calling
 *  thread does not own it. */
int irr_destroy_window(uint32_t window);

/** The default handling of a message: IRR_WM_CLOSE destroys the window; returns 0. */
int32_t irr_default_proc(uint32_t window, uint32_t message, uint32_t wparam, int32_t lparam);

/** Queues a message for the window's thread (any process) and returns at once: 1 when queued,
 *  0 when the window is gone or its queue is full. One thread's posts to one window arrive in
 *  order. A queue holds at least 10,000 messages. */
int irr_post(uint32_t window, uint32_t message, uint32_t wparam, int32_t lparam);

/** Runs the window's procedure on its thread and returns the result; waits for it. Messages
 *  sent to the caller's own windows meanwhile are answered. Returns 0 when the window is gone
 *  or its thread or process ends before answering. */
int32_t irr_send(uint32_t window, uint32_t message, uint32_t wparam, int32_t lparam);

/** The oldest live window with that class and title (NULL matches any), or 0. */
uint32_t irr_find_window(const char *class_name, const char *title);

/** 1 while the handle names an existing window whose thread is alive, else 0. */
int irr_is_window(uint32_t window);

/** Starts (or restarts) timer id of a window of the calling thread: IRR_WM_TIMER with the id
 *  in wparam every period_ms milliseconds. Returns 1, or 0 for a window of another thread. */
int irr_set_timer(uint32_t window, uint32_t id, uint32_t period_ms);

/** Stops a timer; none of its IRR_WM_TIMER messages arrives afterwards. Returns 1, or 0 when
 *  it was not running. Calling thread only. */
int irr_kill_timer(uint32_t window, uint32_t id);

/** The calling thread's descriptor: it polls readable while messages or timers wait; then
 *  call irr_dispatch(0). Do not read it or close it. -1 when the service is unavailable. */
int irr_thread_fd(void);

/** Waits up to timeout_ms (0: no wait, negative: no limit) and dispatches every pending
 *  message and timer of the calling thread. Returns how many were dispatched, -1 on error. */
int irr_dispatch(int timeout_ms);

/** Dispatches until irr_quit is called on this thread; returns the code given to it. */
int irr_run(void);

/** Makes the calling thread's irr_run return code after the current message. */
void irr_quit(int code);

/** Levels of the drivers' log messages, most severe first. */
#define IRR_LOG_ERROR 1
#define IRR_LOG_WARNING 2
#define IRR_LOG_INFO 3
#define IRR_LOG_DEBUG 4

/** Receives one log message of the drivers: its level (IRR_LOG_*), its category ("serial",
 *  "receiver", "pointer", "keyboard", "settings", "messaging" or "remote") and its text, one
 *  line without a line end. Runs on the thread that logs, never on two threads at once; it must
 *  not call irr_set_log_handler. */
typedef void (*irr_log_handler)(int level, const char *category, const char *text, void *user);

/** Hands every log message of `level` or more severe, of every category, to `handler` (NULL:
 *  to nobody), replacing the handler set before, which is not called once this returns. The
 *  log is silent by default; standard error gets what the environment variable IRR_LOG asks
 *  for (e.g. IRR_LOG=debug, IRR_LOG=serial:debug,settings:info), whatever the handler. */
void irr_set_log_handler(irr_log_handler handler, int level, void *user);

#ifdef __cplusplus
}
#endif

#endif /* IRR_PLATFORM_H */
