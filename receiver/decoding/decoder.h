// SPDX-License-Identifier: MIT
// The byte-stream decoder: a four-state machine that confirms a code byte only after seeing it
// repeated, optionally inside a frame of marker bytes.
#pragma once

#include <cstdint>

namespace platform {
class SerialPort;
}

namespace pembrix {

struct DriverSettings;
struct ReceiverState;
struct Decoder;

/// A decoder state: handles one read (`byte` is valid when the read returned one) and may store
/// another handler in `decoder.decoderState`. Always returns 1.
using DecoderHandler = int (*)(const uint8_t *byte, ReceiverState &rs, Decoder &decoder);

/// Hunts for a run of equal code bytes without a frame.
int Hunting(const uint8_t *byte, ReceiverState &rs, Decoder &decoder);
/// Inside a frame opened by a start marker: a shorter run confirms a code.
int Framed(const uint8_t *byte, ReceiverState &rs, Decoder &decoder);
/// A code is confirmed: every equal byte is accepted again.
int Locked(const uint8_t *byte, ReceiverState &rs, Decoder &decoder);
/// After a gap in the stream: waits for a marker, ignoring code bytes.
int Silent(const uint8_t *byte, ReceiverState &rs, Decoder &decoder);

/// The decoder of one receiver: its current state, the settings it was started with and the
/// port whose line errors mark bytes as bad. Only the reader thread touches it while running.
struct Decoder {
    DecoderHandler decoderState = Hunting;
    const DriverSettings *settings = nullptr;
    platform::SerialPort *port = nullptr; ///< null: no line errors are ever reported
};

/// The first code byte of a frame.
inline constexpr uint8_t kStartMarker = 0xA0;
/// The closing byte of a frame.
inline constexpr uint8_t kEndMarker = 0xAA;

/// True when a read that returns no byte would change nothing the decoder keeps (beyond the
/// read fields, which the next read sets anew): the decoder is in Silent, or in Hunting with no
/// equal bytes counted and no code ready. Only then may the reader wait for a byte without the
/// port's time-out: the reads without a byte it skips are exactly the ones that do nothing.
bool DecoderSettled(const ReceiverState &rs, const Decoder &decoder);

/// Name of a decoder state ("Hunting", ...), or "?" for anything else; for tools and tests.
const char *DecoderStateName(DecoderHandler handler);

} // namespace pembrix
