// SPDX-License-Identifier: MIT
// Drives the pointer half one tick at a time, the way the receiver's tick does: PointerTick,
// then EmitPointerEvent, with a recording sink and a fake standby window.
#pragma once

#include "receiver/pointer/pointer_emit.h"
#include "receiver/pointer/pointer_tick.h"
#include "receiver/receiver_state.h"
#include "receiver/settings/driver_settings.h"
#include "tests/receiver/pointer/pointer_fakes.h"

#include <cstdint>

namespace testing_support {

/// Motion of the event built by one tick, as PointerTick left it.
struct Delta {
    int32_t x;
    int32_t y;
    bool operator==(const Delta &) const = default;
};

/// A fresh receiver start with the default settings: all pointer fields 0, factors at their
/// defaults, and a phase of its own starting at 0 (the library's `vectorPhase` is never reset,
/// so the harness does not use it).
struct PointerHarness {
    pembrix::ReceiverState rs;
    pembrix::DriverSettings settings;
    uint32_t phase = 0;
    RecordingSink sink;
    FakeStandbyWindows windows;
    uint32_t standbyWindow = windows.CreateWindow("IStandby", "Standby");

    /// A ready tick carrying `code`: returns the motion PointerTick built.
    Delta Ready(uint8_t code)
    {
        rs.acceptedCode.store(code);
        rs.codeReady.store(1);
        return Run();
    }
    /// A quiet tick.
    void Quiet()
    {
        rs.codeReady.store(0);
        Run();
    }

private:
    Delta Run()
    {
        pembrix::PointerTick(rs, settings, phase);
        const Delta built{rs.pointerEvent.deltaX, rs.pointerEvent.deltaY};
        pembrix::EmitPointerEvent(rs.pointerEvent, {&sink, &windows, standbyWindow});
        return built;
    }
};

} // namespace testing_support
