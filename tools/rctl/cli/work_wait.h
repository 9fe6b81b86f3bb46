// SPDX-License-Identifier: MIT
// How the long-running commands (monitor, scancodes, keys, lircd) sleep between pieces of work:
// on one descriptor that turns readable for a message of the thread, a stop signal, the end of
// --seconds or a descriptor of the command's own, so that at rest they never wake at all.
#pragma once

#include "tools/rctl/cli/watch_run.h"

#include <chrono>
#include <string>

namespace rctl {

/// An epoll descriptor over the calling thread's messages, the stop signals (CatchStopSignals
/// first) and a timer for the --seconds limit of a watch that began at `start`.
class WorkWait {
public:
    WorkWait(const StopLimits &limits, std::chrono::steady_clock::time_point start);
    ~WorkWait();
    WorkWait(const WorkWait &) = delete;
    WorkWait &operator=(const WorkWait &) = delete;

    /// False, with the cause in `error`, when the descriptors could not be made.
    bool ok(std::string *error) const;
    /// Also wakes when `fd` turns readable; its owner reads it. False when it cannot be added.
    bool Add(int fd);
    /// Readable whenever one of the above is: for a command that polls descriptors of its own.
    int fd() const { return epoll_; }
    /// Sleeps until one of them is readable (or a signal comes), then dispatches every message
    /// of the thread that waits.
    void WaitAndDispatch();
    /// Dispatches the messages that wait, without sleeping: after a poll of fd() woke.
    static void Dispatch();

private:
    int epoll_ = -1;
    int timer_ = -1;
    std::string error_;
};

} // namespace rctl
