// SPDX-License-Identifier: MIT
// The loop of a helper application steered by lines on its standard input: it dispatches the
// message service's messages on this thread, as an application with a poll loop of its own
// does, and hands each line to the caller.
#pragma once

#include "platform/platform.h"

#include <poll.h>
#include <string>
#include <unistd.h>

namespace irrtest {

/// Waits for no more than -1 (no limit) milliseconds: the default of RunLineLoop.
inline int WaitWithoutLimit()
{
    return -1;
}

/// Polls standard input beside irr_thread_fd(), dispatching whenever messages wait and calling
/// `command` with each line read (without its newline), until the input ends. `beforeWait` runs
/// before each wait and returns its limit in milliseconds (-1: none), for helpers that act on a
/// schedule of their own.
template <typename Command, typename BeforeWait = int (*)()>
void RunLineLoop(Command command, BeforeWait beforeWait = WaitWithoutLimit)
{
    std::string pending;
    for (;;) {
        pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {irr_thread_fd(), POLLIN, 0}};
        if (poll(fds, 2, beforeWait()) < 0)
            continue;
        if (fds[1].revents)
            irr_dispatch(0);
        if (!fds[0].revents)
            continue;
        char buffer[256];
        const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0)
            return;
        pending.append(buffer, static_cast<size_t>(n));
        for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
            command(pending.substr(0, end));
            pending.erase(0, end + 1);
        }
    }
}

} // namespace irrtest
