// SPDX-License-Identifier: MIT
#include "tools/rctl/drivers/presence_judge.h"

namespace rctl {

std::optional<bool> PresenceJudge::Look(int32_t owner, bool waiting, TimePoint now,
                                        std::optional<TimePoint> *lookAgain)
{
    lookAgain->reset();
    if (owner == 0)
        return std::nullopt; // between two processes: the next one decides
    if (!waiting) {
        graceEnd_.reset();
        runningOwner_ = owner;
        if (!told_)
            return std::nullopt;
        told_ = false;
        return true;
    }
    if (told_)
        return std::nullopt;
    // The process that ran it lost its device, or it was waiting when the watch began.
    if (runningOwner_ < 0 || owner == runningOwner_) {
        told_ = true;
        return false;
    }
    if (!graceEnd_)
        graceEnd_ = now + kTakeoverGrace;
    if (now < *graceEnd_) {
        *lookAgain = graceEnd_;
        return std::nullopt;
    }
    graceEnd_.reset();
    told_ = true;
    return false;
}

} // namespace rctl
