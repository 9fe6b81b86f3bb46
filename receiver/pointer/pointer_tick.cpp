// SPDX-License-Identifier: MIT
#include "receiver/pointer/pointer_tick.h"

#include "receiver/decoding/code_class.h"
#include "receiver/receiver_state.h"

namespace pembrix {

// The top two bits of the code choose the path: 0x45 shifts down to 1 and is taken as motion,
// while 0x80 shifts down to 2 and does no more than reset the motion state.
void PointerTick(ReceiverState &rs, const DriverSettings &settings, uint32_t &phase)
{
    const AcceptedCode seen = LoadAcceptedCode(rs);
    // Returning here leaves the record and `phase` untouched, so a tick without a code does not
    // itself reset a motion.
    if (seen.codeReady == 0)
        return;

    const uint8_t code = seen.acceptedCode;
    switch (code >> 6) {
    case 0:
        ResetPointerMotion(rs);
        if (ClassOfCode(code).isButton) {
            rs.pointerEvent.buttons = code & 7u;
            rs.pointerEvent.pending = 1;
        }
        break;
    case 1:
        // Remainders carry over from the previous motion code: no reset here.
        LookupDirection(rs, code, phase);
        ScaleMotion(rs, code, settings);
        ApplySpeed(rs);
        rs.pointerEvent.pending = 1;
        break;
    default:
        ResetPointerMotion(rs);
        break;
    }
}

} // namespace pembrix
