// SPDX-License-Identifier: MIT
#include "receiver/pointer/pointer_motion.h"

#include "receiver/pointer/pointer_scale.h"
#include "receiver/pointer/pointer_tables.h"
#include "receiver/receiver_state.h"
#include "receiver/settings/driver_settings.h"

namespace pembrix {

uint32_t vectorPhase = 0;

namespace {

constexpr uint32_t SpeedLevel(uint8_t code)
{
    // Bits 4 and 5 hold the level, 0 to 3: code 0x25 gives 2.
    return (code >> 4) & 3u;
}

// The settings reader keeps the index in range; anything else falls back to the first size
// rather than reading past the table.
int32_t ResolutionFactor(int32_t resolution)
{
    // The cast turns a negative index into a very large one, so the single upper bound check
    // catches both ends.
    const auto index = static_cast<uint32_t>(resolution);
    return ResolutionFactors[index < ResolutionFactors.size() ? index : 0];
}

} // namespace

// The remainders go together with the deltas, so a fraction left from one motion cannot leak into
// the next.
void ResetPointerMotion(ReceiverState &rs)
{
    PointerEvent &pe = rs.pointerEvent;
    pe.deltaX = 0;
    pe.deltaY = 0;
    pe.rampRemX = 0;
    pe.rampRemY = 0;
    rs.repeatCount = 0;
    rs.speedRemX = 0;
    rs.speedRemY = 0;
    rs.resRemX = 0;
    rs.resRemY = 0;
    rs.levelRemX = 0;
    rs.levelRemY = 0;
}

void LookupDirection(ReceiverState &rs, uint8_t code, uint32_t &phase)
{
    const DirectionEntry &entry = DirectionTable[code & 0x0F];
    const Vector &v = phase == 1 ? entry.vectorA : entry.vectorB;
    rs.pointerEvent.deltaX = v.x;
    rs.pointerEvent.deltaY = v.y;
    phase = phase == 1 ? 0 : 1;
}

int32_t RampFactor(uint32_t repeatCount, int32_t mouseSpeed)
{
    const auto &table = mouseSpeed != 0 ? RampTableGentle : RampTableSteep;
    if (repeatCount == 0)
        return table[0].factor;
    // Searches from the last row down, so the first match is the highest threshold reached,
    // provided the rows ascend. Row 0 is the fallback and its threshold is not consulted.
    for (size_t row = table.size() - 1; row >= 1; --row) {
        if (table[row].threshold <= repeatCount)
            return table[row].factor;
    }
    return table[0].factor;
}

void ScaleMotion(ReceiverState &rs, uint8_t code, const DriverSettings &settings)
{
    PointerEvent &pe = rs.pointerEvent;
    const uint32_t level = SpeedLevel(code);

    // A level 0 code ends up with count 0 and so takes the first ramp row; other codes are counted
    // before the lookup, so the first one after a reset looks up count 1.
    ++rs.repeatCount;
    if (level == 0)
        rs.repeatCount = 0;

    // Each step truncates on its own: merging two would change where motion comes out.
    const int32_t ramp = RampFactor(rs.repeatCount, settings.MouseSpeed);
    // For example, a delta of 3 with factor 4 makes 12 eighths: 1 comes out and 4 stay. The next 3
    // makes 12 + 4 = 16, so 2 come out and nothing stays.
    ScaleEighths(pe.deltaX, pe.rampRemX, ramp);
    ScaleEighths(pe.deltaY, pe.rampRemY, ramp);

    const auto levelFactor = static_cast<int32_t>(rs.levelFactors[level]);
    ScaleEighths(pe.deltaX, rs.levelRemX, levelFactor);
    ScaleEighths(pe.deltaY, rs.levelRemY, levelFactor);

    const int32_t resolution = ResolutionFactor(settings.Resolution);
    ScaleEighths(pe.deltaX, rs.resRemX, resolution);
    ScaleEighths(pe.deltaY, rs.resRemY, resolution);
}

void ApplySpeed(ReceiverState &rs)
{
    // With factor 25, a delta of 1 gives 0 and keeps 25 fiftieths; the next delta of 1 reaches 50
    // and moves by 1.
    ScaleFiftieths(rs.pointerEvent.deltaX, rs.speedRemX, static_cast<int32_t>(rs.speedFactorX));
    ScaleFiftieths(rs.pointerEvent.deltaY, rs.speedRemY, static_cast<int32_t>(rs.speedFactorY));
}

} // namespace pembrix
