// SPDX-License-Identifier: MIT
// Threads with the scheduling class the receiver asks for.
#pragma once

#include <thread>

namespace platform {

/// The highest SCHED_FIFO priority the driver's time-critical threads ask for: below the
/// kernel's threaded interrupt handlers (50) and its own real-time threads, so that the reader
/// and the tick never hold those up.
inline constexpr int kMaxRealtimePriority = 49;

/// The SCHED_FIFO priority they ask for unless a setting chooses another: above every thread of
/// the default scheduler, well below audio servers and the kernel.
inline constexpr int kDefaultRealtimePriority = 10;

/// Asks for SCHED_FIFO at `priority` for the thread, limited to kMaxRealtimePriority; 0 (or
/// less) asks for the default scheduler. Where the system refuses (no privilege, no real-time
/// budget) the thread stays in the default scheduler. True when the thread got what was asked.
bool SetRealtimePriority(std::thread &thread, int priority);

/// The same for the calling thread.
bool SetCurrentRealtimePriority(int priority);

} // namespace platform
