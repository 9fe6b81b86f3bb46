// SPDX-License-Identifier: MIT
// What the kernel says about another process or thread: whether it runs or is stopped, and
// which process a thread belongs to. For messages that name who holds something up.
#pragma once

#include <cstdint>

namespace platform {

/// The scheduling state of a process or thread, as far as it matters to whoever waits for it.
enum class RunState {
    Running, ///< runs, sleeps or waits for a disk: it will get on by itself
    Stopped, ///< stopped by a signal (SIGSTOP, SIGTSTP, ...) or a debugger: waits for SIGCONT
    Gone,    ///< no such process (or it is a zombie), or /proc does not show it
};

/// The state of process or thread `id`, from /proc/ID/stat. Reads into a buffer on the stack.
RunState ReadRunState(int32_t id);

/// The process (thread group) that thread `tid` belongs to, from /proc/TID/status; 0 when the
/// thread is gone or cannot be looked at.
int32_t ProcessOfThread(int32_t tid);

} // namespace platform
