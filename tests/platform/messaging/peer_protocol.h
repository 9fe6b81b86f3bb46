// SPDX-License-Identifier: MIT
// Message numbers and commands shared by the messaging tests and their helper process.
#pragma once

#include <cstdint>

namespace irrtest {

/// Sent: the result is wParam + lParam.
inline constexpr uint32_t kMsgEcho = 1100;
/// Posted: wParam a sender number, lParam that sender's sequence number (1, 2, ...).
inline constexpr uint32_t kMsgNumbered = 1101;
/// Sent: returns the number of numbered messages seen, negative if any came out of order.
inline constexpr uint32_t kMsgReport = 1102;
/// Sent: the receiving process kills itself instead of answering.
inline constexpr uint32_t kMsgDie = 1103;
/// Sent: the receiver sends kMsgEcho (lParam, 1) to window wParam and returns that result.
inline constexpr uint32_t kMsgSendBack = 1104;
/// Sent: the receiver prints "stalling" and never answers.
inline constexpr uint32_t kMsgStall = 1105;
/// Sent: the receiver prints "holding" and answers 7 once "answer" arrives on its input.
inline constexpr uint32_t kMsgHold = 1106;
/// Sent: returns the last sequence number seen from sender wParam.
inline constexpr uint32_t kMsgLast = 1107;
/// Sent: returns one of the receiver's message counters: wParam 0 malformed, 1 corrupt,
/// 2 abandoned, 3 overflow.
inline constexpr uint32_t kMsgCounter = 1108;

/// Checks numbered messages per sender: counts them and notes any out of order.
class OrderCheck {
public:
    /// Records message `sequence` of `sender` (below 16).
    void Record(uint32_t sender, int32_t sequence)
    {
        if (sender >= 16 || sequence != last_[sender] + 1)
            ordered_ = false;
        if (sender < 16)
            last_[sender] = sequence;
        ++count_;
    }
    /// Number recorded, negated when any was out of order.
    int32_t Report() const { return ordered_ ? count_ : -count_; }
    /// Last sequence number seen from `sender`.
    int32_t Last(uint32_t sender) const { return last_[sender]; }

private:
    int32_t last_[16] = {};
    int32_t count_ = 0;
    bool ordered_ = true;
};

} // namespace irrtest
