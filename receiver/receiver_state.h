// SPDX-License-Identifier: MIT
// ReceiverState: the one working record of a running receiver.
#pragma once

#include "receiver/decoding/key_event.h"
#include "receiver/pointer/pointer_event.h"

#include <array>
#include <atomic>
#include <cstdint>

namespace pembrix {

/// The receiver's working record, created zeroed at each start and freed at stop. The reader
/// thread alone writes the decoder and read fields; the tick reads `acceptedCode` and
/// `codeReady`, which is why those two are atomics: the decoder stores the code, then raises
/// the flag with release order, and the tick loads the flag with acquire order before the code.
struct ReceiverState {
    // Decoder fields.
    uint8_t candidate = 0;                ///< code byte being confirmed; survives state changes
    std::atomic<uint8_t> acceptedCode{0}; ///< code most recently accepted; read by the tick
    uint32_t noData = 0;                  ///< the read being handled returned no byte
    uint32_t bytesGot = 0;                ///< bytes the read being handled returned (0 or 1)
    uint32_t errorRun = 0;                ///< consecutive bad bytes in Framed and Locked
    uint32_t matchCount = 0;              ///< equal code bytes counted toward `candidate`
    std::atomic<uint32_t> codeReady{0};   ///< 1 while `acceptedCode` came from the latest read

    // Read fields.
    uint8_t readByte = 0;    ///< buffer of the one-byte read
    uint32_t readLength = 1; ///< bytes asked for per read; never changes
    uint32_t readCount = 0;  ///< bytes the latest read returned
    uint32_t readShort = 0;  ///< the latest read returned fewer than `readLength` bytes

    // Pointer fields, written only by the tick once the reader has set the factors. The factors
    // start at the settings' defaults so that a record nobody configured still moves sensibly.
    PointerEvent pointerEvent;                           ///< the event being built
    uint32_t repeatCount = 0;                            ///< motion codes of levels 1-3 in a row
    std::array<uint32_t, 4> levelFactors{8, 14, 24, 30}; ///< eighths, per speed level 0-3
    uint32_t speedFactorX = 50;                          ///< fiftieths
    uint32_t speedFactorY = 50;                          ///< fiftieths
    int32_t speedRemX = 0;                               ///< remainder of the speed step, fiftieths
    int32_t speedRemY = 0;
    int32_t resRemX = 0; ///< remainder of the resolution step, eighths
    int32_t resRemY = 0;
    int32_t levelRemX = 0; ///< remainder of the level step, eighths
    int32_t levelRemY = 0;

    // Key fields, written only by the tick.
    KeyEvent keyEvent;          ///< the key code word being built and the one last posted
    uint32_t keyQuietTicks = 0; ///< consecutive quiet ticks, counted by the key half
};

/// What a tick sees of the decoder's output: the flag, then (only when it is set) the code.
struct AcceptedCode {
    uint32_t codeReady;
    uint8_t acceptedCode;
};

/// Reads the decoder's output the way the tick must: flag first (acquire), code second.
inline AcceptedCode LoadAcceptedCode(const ReceiverState &rs)
{
    AcceptedCode seen{rs.codeReady.load(std::memory_order_acquire), 0};
    if (seen.codeReady)
        seen.acceptedCode = rs.acceptedCode.load(std::memory_order_relaxed);
    return seen;
}

} // namespace pembrix
