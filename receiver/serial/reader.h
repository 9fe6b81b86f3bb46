// SPDX-License-Identifier: MIT
// One read from the port, and its hand-over to the decoder.
#pragma once

#include "platform/serial/serial_port.h"

namespace pembrix {

struct Decoder;
struct ReceiverState;
struct SerialLink;

/// Reads one byte from the link's port into `rs.readByte` and records the count; true when the
/// read succeeded (with or without a byte), false when it failed. `wake` may end the read early
/// (without a byte) or let it wait for a byte without the port's time-out.
bool ReadOneByte(SerialLink &link, ReceiverState &rs, const platform::ReadWake &wake = {});

/// Hands the read just made to the decoder's current state.
void DispatchByte(ReceiverState &rs, Decoder &decoder);

} // namespace pembrix
