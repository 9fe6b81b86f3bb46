// SPDX-License-Identifier: MIT
// How the watching subcommands (capture, scancodes) run: they end on SIGINT or SIGTERM, or by
// themselves after a number of items or seconds, and stamp each line with the time since the
// start.
#pragma once

#include "tools/rctl/cli/command_line.h"

#include <chrono>
#include <cstdint>
#include <string>

namespace rctl {

/// What a stop handler does with a SIGINT the process was started ignoring.
enum class IgnoredInterrupt {
    Catch, ///< catch it all the same: Ctrl-C ends the command
    Keep,  ///< leave it ignored, as a shell leaves a background job of a script
};

/// Installs handlers that note SIGINT and SIGTERM instead of ending the process, so the
/// subcommand can put things back (the port, the driver) before it exits.
void CatchStopSignals(IgnoredInterrupt ignored = IgnoredInterrupt::Catch);

/// True once SIGINT or SIGTERM arrived after CatchStopSignals.
bool StopSignalled();

/// A descriptor that becomes readable, and stays so, once SIGINT or SIGTERM arrived after
/// CatchStopSignals; -1 before it (or when no descriptor could be made).
int StopSignalFd();

/// The limits given with --count N and --seconds S; zero means none.
struct StopLimits {
    uint64_t count = 0;
    std::chrono::milliseconds duration{0};
};

/// Reads --count N and --seconds S (S may have a fraction, e.g. 1.5) from a parsed command
/// line. False, with a message in `error`, when a value is not a positive number.
bool ReadStopLimits(const CommandLine &line, StopLimits *limits, std::string *error);

/// Whether a watch that began at `start` and has seen `seen` items must end now.
bool LimitReached(const StopLimits &limits, uint64_t seen,
                  std::chrono::steady_clock::time_point start);

/// The time since the watch began as printed at the start of each line, in seconds with
/// milliseconds: "   12.345".
std::string WatchTime(std::chrono::steady_clock::duration sinceStart);

} // namespace rctl
