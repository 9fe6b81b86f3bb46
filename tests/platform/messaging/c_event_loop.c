// SPDX-License-Identifier: MIT
/* An application's own event loop over the platform's C interface, written in C so that the
 * header is checked as C. */
#include "tests/platform/messaging/c_event_loop.h"

#include "platform/platform.h"

#include <poll.h>

struct LoopState {
    int numbered;
    int ticks;
    int quitOnClose; /* only a loop that uses irr_run asks it to quit */
};

static int32_t AppProc(uint32_t window, uint32_t message, uint32_t wparam, int32_t lparam,
                       void *user)
{
    struct LoopState *state = (struct LoopState *)user;
    if (message == IRR_WM_USER + 1) {
        state->numbered += lparam;
        return 0;
    }
    if (message == IRR_WM_TIMER && wparam == 5) {
        if (++state->ticks == 3) {
            irr_kill_timer(window, 5);
            irr_post(window, IRR_WM_CLOSE, 0, 0);
        }
        return 0;
    }
    if (message == IRR_WM_CLOSE) {
        irr_destroy_window(window);
        if (state->quitOnClose)
            irr_quit(state->numbered + state->ticks);
        return 0;
    }
    return irr_default_proc(window, message, wparam, lparam);
}

int RunPollLoopExample(void)
{
    struct LoopState state = {0, 0, 0};
    uint32_t window = irr_create_window("CApp", "Example", AppProc, &state);
    if (window == 0 || irr_find_window("CApp", "Example") != window)
        return -1;
    irr_post(window, IRR_WM_USER + 1, 0, 10);
    irr_post(window, IRR_WM_USER + 1, 0, 20);
    irr_set_timer(window, 5, 10);
    /* The application's loop: poll the thread's descriptor with its own, then dispatch. */
    while (irr_is_window(window)) {
        struct pollfd pfd = {irr_thread_fd(), POLLIN, 0};
        if (poll(&pfd, 1, 5000) <= 0)
            return -2;
        irr_dispatch(0);
    }
    return state.numbered + state.ticks;
}

int RunQuitLoopExample(void)
{
    struct LoopState state = {0, 0, 1};
    uint32_t window = irr_create_window("CApp", "Run", AppProc, &state);
    if (window == 0)
        return -1;
    irr_post(window, IRR_WM_USER + 1, 0, 4);
    irr_set_timer(window, 5, 10);
    return irr_run();
}
