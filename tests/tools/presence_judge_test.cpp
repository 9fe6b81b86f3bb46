// SPDX-License-Identifier: MIT
// When the long-running commands say the receiver was lost or is back: successive looks at who
// runs the receiver and whether it waits for its device, as a device unplug, a takeover by
// another process and both together give them.
#include "tools/rctl/drivers/presence_judge.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using rctl::PresenceJudge;

// One look: the owner, whether it waits, the milliseconds since the first look, and what is told
// ("lost", "back" or "").
struct Look {
    int32_t owner;
    bool waiting;
    int atMs;
    const char *told;
};

struct Case {
    const char *name;
    std::vector<Look> looks;
};

TEST(PresenceJudgeTest, TellsLossesAndReturnsButNotATakeoverThatFindsTheDevice)
{
    const Case cases[] = {
        {"unplugged and plugged back",
         {{10, false, 0, ""},
          {10, true, 5, "lost"},
          {10, true, 300, ""},
          {10, false, 900, "back"}}},
        {"waiting when the watch began", {{10, true, 0, "lost"}, {10, false, 50, "back"}}},
        {"a takeover that finds the device",
         {{10, false, 0, ""},
          {0, false, 1, ""},
          {20, true, 2, ""},
          {20, false, 200, ""},
          {20, true, 300, "lost"}}},
        {"a takeover that does not find it within the grace",
         {{10, false, 0, ""},
          {20, true, 1, ""},
          {20, true, 1001, "lost"},
          {20, false, 1500, "back"}}},
        {"the owner died while the device was away",
         {{10, false, 0, ""}, {10, true, 5, "lost"}, {20, true, 10, ""}, {20, false, 20, "back"}}},
        {"nobody runs it", {{0, false, 0, ""}, {0, true, 5, ""}, {0, false, 10, ""}}},
    };
    for (const Case &c : cases) {
        PresenceJudge judge;
        const auto start = std::chrono::steady_clock::now();
        for (const Look &look : c.looks) {
            std::optional<PresenceJudge::TimePoint> lookAgain;
            const std::optional<bool> told = judge.Look(
                look.owner, look.waiting, start + std::chrono::milliseconds(look.atMs), &lookAgain);
            const std::string said = !told ? "" : *told ? "back" : "lost";
            EXPECT_EQ(said, look.told) << c.name << ", at " << look.atMs << " ms";
        }
    }
}

TEST(PresenceJudgeTest, AGraceAsksForALookAtItsEnd)
{
    PresenceJudge judge;
    const auto start = std::chrono::steady_clock::now();
    std::optional<PresenceJudge::TimePoint> lookAgain;
    EXPECT_FALSE(judge.Look(10, false, start, &lookAgain));
    EXPECT_FALSE(lookAgain);
    EXPECT_FALSE(judge.Look(20, true, start + 10ms, &lookAgain));
    ASSERT_TRUE(lookAgain);
    EXPECT_EQ(*lookAgain, start + 10ms + PresenceJudge::kTakeoverGrace);
    EXPECT_EQ(judge.Look(20, true, *lookAgain, &lookAgain), std::optional<bool>(false));
    EXPECT_FALSE(lookAgain);
}

} // namespace
