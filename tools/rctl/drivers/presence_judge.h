// SPDX-License-Identifier: MIT
// When a change in the receiver driver's shared data is the receiver lost or back, for the
// commands that tell a person (see receiver_presence.h): a takeover by another process that finds
// the device at once is neither.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace rctl {

/// Decides from successive looks at the process running the receiver and whether it waits for its
/// device; keeps what it needs between looks.
class PresenceJudge {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    /// How long a receiver restarted in another process (its owner went away) may wait for its
    /// device before that is told as lost.
    static constexpr std::chrono::milliseconds kTakeoverGrace{1000};

    /// One look: `owner` the process running the receiver (0: none), `waiting` whether it waits
    /// for its device, at `now`. True: back; false: lost; nothing: nothing to tell. `*lookAgain`
    /// is set when the judge wants another look then even if nothing changes (a takeover's grace).
    std::optional<bool> Look(int32_t owner, bool waiting, TimePoint now,
                             std::optional<TimePoint> *lookAgain);

private:
    int32_t runningOwner_ = -1; // the process the receiver last ran in; -1 before the first look
    bool told_ = false;         // "lost" was told and "back" was not yet
    std::optional<TimePoint> graceEnd_;
};

} // namespace rctl
