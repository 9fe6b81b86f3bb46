// One read from the port, and its hand-over to the decoder.
#pragma once

namespace pembrix {

struct Decoder;
struct ReceiverState;
struct SerialLink;

/// Reads one byte from the link's port into `rs.readByte` and records the count; returns
/// non-zero when the read succeeded (with or without a byte), 0 when it failed.
int ReadOneByte(SerialLink &link, ReceiverState &rs);

/// Hands the read just made to the decoder's current state.
void DispatchByte(ReceiverState &rs, Decoder &decoder);

} // namespace pembrix
