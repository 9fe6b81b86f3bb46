// SPDX-License-Identifier: MIT
// The constant tables of pointer synthesis: directions, ramps and resolution factors.
#pragma once

#include <array>
#include <cstdint>

namespace pembrix {

/// A motion in pointer units; right and down are positive.
struct Vector {
    int32_t x;
    int32_t y;
};

/// One direction: `vectorA` is used when `vectorPhase` is 1, `vectorB` when it is 0. Odd
/// directions alternate between no motion and a (1, 2)-shaped step, moving half of it on average.
struct DirectionEntry {
    Vector vectorA;
    Vector vectorB;
};

/// The 16 directions of a motion code (its bits 0-3), clockwise from up.
// clang-format off
inline constexpr std::array<DirectionEntry, 16> DirectionTable{{
    {{0, -1}, {0, -1}},   // up
    {{0, 0}, {1, -2}},
    {{1, -1}, {1, -1}},   // up-right
    {{0, 0}, {2, -1}},
    {{1, 0}, {1, 0}},     // right
    {{0, 0}, {2, 1}},
    {{1, 1}, {1, 1}},     // down-right
    {{0, 0}, {1, 2}},
    {{0, 1}, {0, 1}},     // down
    {{0, 0}, {-1, 2}},
    {{-1, 1}, {-1, 1}},   // down-left
    {{0, 0}, {-2, 1}},
    {{-1, 0}, {-1, 0}},   // left
    {{0, 0}, {-2, -1}},
    {{-1, -1}, {-1, -1}}, // up-left
    {{0, 0}, {-1, -2}},
}};
// clang-format on

/// One step of the acceleration ramp: from `threshold` held codes on, multiply by `factor`/8.
struct RampRow {
    uint32_t threshold;
    int32_t factor; ///< eighths
};

/// The ramp when the system's `MouseSpeed` setting is 0.
// clang-format off
inline constexpr std::array<RampRow, 10> RampTableSteep{{
    {0, 3}, {5, 4}, {10, 5}, {15, 6}, {20, 8}, {25, 10}, {30, 12}, {35, 14}, {40, 19}, {45, 25},
}};

/// The ramp when `MouseSpeed` is not 0.
inline constexpr std::array<RampRow, 10> RampTableGentle{{
    {0, 3}, {5, 4}, {10, 5}, {15, 6}, {20, 7}, {25, 8}, {30, 10}, {35, 13}, {40, 16}, {45, 20},
}};
// clang-format on

/// Multiplier in eighths per `Resolution` index: 640x480, 800x600, 1024x768, 1280x1024.
inline constexpr std::array<int32_t, 4> ResolutionFactors{8, 10, 13, 16};

} // namespace pembrix
