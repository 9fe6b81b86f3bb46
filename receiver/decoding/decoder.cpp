// SPDX-License-Identifier: MIT
#include "receiver/decoding/decoder.h"

#include "receiver/decoding/comm_error.h"
#include "receiver/receiver_state.h"
#include "receiver/settings/driver_settings.h"

namespace pembrix {

namespace {

// The five kinds of read a state handler tells apart.
enum class Input {
    NoByte,
    Bad,
    StartMarker,
    EndMarker,
    Code
};

// Classifies a read that returned a byte: the line-error test comes first and is made for every
// received byte, so the port's pending errors are always read and cleared.
Input ClassifyReceived(uint8_t byte, Decoder &decoder)
{
    if (ClassifyCommError(decoder.port) != 0)
        return Input::Bad;
    if (byte == kStartMarker)
        return Input::StartMarker;
    if (byte == kEndMarker)
        return Input::EndMarker;
    if (byte == 0x00 || byte >= 0x80)
        return Input::Bad;
    return Input::Code;
}

Input Classify(const uint8_t *byte, const ReceiverState &rs, Decoder &decoder)
{
    return rs.noData ? Input::NoByte : ClassifyReceived(*byte, decoder);
}

uint32_t Limit(int32_t setting)
{
    return setting < 0 ? 0u : static_cast<uint32_t>(setting);
}

void TakeBackTwo(ReceiverState &rs)
{
    rs.matchCount = rs.matchCount > 2 ? rs.matchCount - 2 : 0;
}

// Raises the flag after the code has been stored, so a tick that sees the flag sees the code.
// Sequentially consistent, not merely release: the reader then looks whether the tick rests,
// and a tick that goes to rest looks at the flag afterwards, so one of them sees the other.
void RaiseReady(ReceiverState &rs)
{
    rs.codeReady.store(1, std::memory_order_seq_cst);
}

void Accept(ReceiverState &rs, uint8_t code)
{
    rs.acceptedCode.store(code, std::memory_order_relaxed);
    RaiseReady(rs);
}

void ClearReady(ReceiverState &rs)
{
    rs.codeReady.store(0, std::memory_order_relaxed);
}

// An end marker outside a frame confirms the candidate only when secure transmission asks for
// it and enough equal bytes were seen.
void EndMarkerOutsideFrame(ReceiverState &rs, const Decoder &decoder)
{
    if (decoder.settings->SecureTransmit != 0 &&
        rs.matchCount >= Limit(decoder.settings->NbOfPrevValidData))
        Accept(rs, rs.candidate);
    rs.matchCount = 0;
}

// One more equal code byte, or the start of a new run. Returns true when the run reached
// `limit` and the decoder has moved on to Locked, which must then handle the same byte.
bool CountCodeByte(uint8_t byte, ReceiverState &rs, Decoder &decoder, uint32_t limit)
{
    if (byte == rs.candidate && rs.matchCount > 0) {
        ++rs.matchCount;
        if (rs.matchCount >= limit) {
            rs.matchCount = 0;
            decoder.decoderState = Locked;
            return true;
        }
        return false;
    }
    rs.candidate = byte;
    rs.matchCount = 1;
    return false;
}

// Leaves the frame for `next`: the count of equal code bytes starts again there.
void LeaveFrame(ReceiverState &rs, Decoder &decoder, DecoderHandler next)
{
    rs.matchCount = 0;
    decoder.decoderState = next;
}

// Counts a bad byte inside a frame; the third in a row leaves the frame for `fallback`.
void CountBadByte(ReceiverState &rs, Decoder &decoder, DecoderHandler fallback)
{
    if (++rs.errorRun >= 3) {
        rs.errorRun = 0;
        LeaveFrame(rs, decoder, fallback);
    }
}

} // namespace

int Hunting(const uint8_t *byte, ReceiverState &rs, Decoder &decoder)
{
    ClearReady(rs);
    switch (Classify(byte, rs, decoder)) {
    case Input::NoByte:
        rs.matchCount = 0;
        break;
    case Input::Bad:
        TakeBackTwo(rs);
        break;
    case Input::StartMarker:
        rs.matchCount = 0;
        decoder.decoderState = Framed;
        break;
    case Input::EndMarker:
        EndMarkerOutsideFrame(rs, decoder);
        break;
    case Input::Code:
        if (decoder.settings->StartByte != 0)
            break;
        if (CountCodeByte(*byte, rs, decoder, Limit(decoder.settings->NbOfValidData)))
            return Locked(byte, rs, decoder);
        break;
    }
    return 1;
}

int Framed(const uint8_t *byte, ReceiverState &rs, Decoder &decoder)
{
    const Input input = Classify(byte, rs, decoder);
    if (input != Input::Bad)
        rs.errorRun = 0;

    switch (input) {
    case Input::NoByte:
        LeaveFrame(rs, decoder, Silent);
        break;
    case Input::Bad:
        TakeBackTwo(rs);
        CountBadByte(rs, decoder, Hunting);
        break;
    case Input::StartMarker:
        rs.matchCount = 0;
        break;
    case Input::EndMarker:
        LeaveFrame(rs, decoder, Hunting);
        break;
    case Input::Code:
        if (CountCodeByte(*byte, rs, decoder, Limit(decoder.settings->NbOfPrevValidData)))
            return Locked(byte, rs, decoder);
        break;
    }
    return 1;
}

int Locked(const uint8_t *byte, ReceiverState &rs, Decoder &decoder)
{
    ClearReady(rs);
    const Input input = Classify(byte, rs, decoder);
    if (input != Input::Bad)
        rs.errorRun = 0;

    switch (input) {
    case Input::NoByte:
        LeaveFrame(rs, decoder, Silent);
        break;
    case Input::Bad:
        CountBadByte(rs, decoder, Framed);
        break;
    case Input::StartMarker:
        LeaveFrame(rs, decoder, Framed);
        break;
    case Input::EndMarker:
        LeaveFrame(rs, decoder, Hunting);
        break;
    case Input::Code: {
        const uint8_t b = *byte;
        if (b < 0x40) {
            // A key or button code: only the confirmed one is accepted again.
            if (b == rs.candidate)
                Accept(rs, b);
        } else {
            // A motion code: a change of direction repeats the previous code once and becomes
            // the candidate; the next equal byte makes it the accepted code.
            if (b == rs.candidate)
                rs.acceptedCode.store(b, std::memory_order_relaxed);
            rs.candidate = b;
            RaiseReady(rs);
        }
        break;
    }
    }
    return 1;
}

int Silent(const uint8_t *byte, ReceiverState &rs, Decoder &decoder)
{
    if (rs.bytesGot == 0)
        return 1;
    switch (ClassifyReceived(*byte, decoder)) {
    case Input::StartMarker:
        rs.matchCount = 0;
        decoder.decoderState = Framed;
        break;
    case Input::EndMarker:
        EndMarkerOutsideFrame(rs, decoder);
        decoder.decoderState = Hunting;
        break;
    default: // bad bytes and code bytes wait for a marker
        break;
    }
    return 1;
}

bool DecoderSettled(const ReceiverState &rs, const Decoder &decoder)
{
    // Silent ignores a read without a byte. Hunting clears the flag and the count on one, which
    // changes nothing once both are 0. Framed and Locked go to Silent on one.
    if (decoder.decoderState == Silent)
        return true;
    return decoder.decoderState == Hunting && rs.matchCount == 0 &&
           rs.codeReady.load(std::memory_order_relaxed) == 0;
}

const char *DecoderStateName(DecoderHandler handler)
{
    if (handler == Hunting)
        return "Hunting";
    if (handler == Framed)
        return "Framed";
    if (handler == Locked)
        return "Locked";
    if (handler == Silent)
        return "Silent";
    return "?";
}

} // namespace pembrix
