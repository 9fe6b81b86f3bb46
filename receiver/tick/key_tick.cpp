// SPDX-License-Identifier: MIT
#include "receiver/tick/key_tick.h"

#include "receiver/decoding/code_class.h"
#include "receiver/receiver_state.h"

namespace pembrix {

namespace {
// Consecutive quiet ticks after which a pressed key counts as released.
constexpr uint32_t kReleaseAfterQuietTicks = 4;
} // namespace

void BuildKeyWord(KeyEvent &ke, uint8_t code)
{
    // Bits 11 to 14 keep their old value. For example, 0x0712 with code 0x25 becomes 0x0725, then
    // 0x8025.
    uint16_t word = static_cast<uint16_t>((ke.keyWord & 0xFF00) | code);
    word = static_cast<uint16_t>((word | kKeyPressedBit) & ~0x0700);
    ke.keyWord = word;
    ke.pending = 1;
}

void ReleaseKeyWord(KeyEvent &ke)
{
    // Leaving early keeps `pending` unset, so long silence does not queue the released word again.
    if ((ke.keyWord & kKeyPressedBit) == 0)
        return;
    ke.keyWord = static_cast<uint16_t>(ke.keyWord & ~kKeyPressedBit);
    ke.pending = 1;
}

void KeyTick(ReceiverState &rs)
{
    const AcceptedCode seen = LoadAcceptedCode(rs);
    if (seen.codeReady) {
        // Restarted before the code is classified, so motion, button and reserved codes also put
        // off the release of a held key.
        rs.keyQuietTicks = 0;
        if (seen.acceptedCode >= 64)
            return; // motion codes belong to the pointer half
        const CodeClass &cls = ClassOfCode(seen.acceptedCode);
        if (cls.isReserved || cls.isButton)
            return;
        BuildKeyWord(rs.keyEvent, seen.acceptedCode);
        return;
    }

    // Three quiet ticks leave the key pressed and the fourth releases it; a ready tick in between
    // starts the count again.
    if (++rs.keyQuietTicks >= kReleaseAfterQuietTicks) {
        rs.keyQuietTicks = 0;
        ReleaseKeyWord(rs.keyEvent);
    }
}

void EmitKeyEvent(KeyEvent &ke, ScanCodeSink *sink)
{
    if (!ke.pending)
        return;
    // A held key is marked pending on each ready tick, but its unchanged word is not posted again.
    if (ke.keyWord != ke.sentWord) {
        // Recorded even without a sink, so the bookkeeping does not depend on the output.
        ke.sentWord = ke.keyWord;
        if (sink != nullptr)
            sink->SendScanCode(0, ke.keyWord);
    }
    ke.pending = 0;
}

} // namespace pembrix
