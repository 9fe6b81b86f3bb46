// Threads with the scheduling class the receiver asks for.
#pragma once

#include <thread>

namespace platform {

/// Asks for real-time (time-critical) scheduling of the thread. Where the system refuses
/// (no privilege, no real-time budget), the thread keeps its priority and nothing is reported.
void RaiseToTimeCritical(std::thread &thread);

/// The same for the calling thread.
void RaiseCurrentToTimeCritical();

} // namespace platform
