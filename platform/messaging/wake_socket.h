// SPDX-License-Identifier: MIT
// The wake-up channel of a message queue: a datagram socket in the runtime directory. Messages
// travel in the queue's shared ring; a datagram only tells a sleeping owner to look. A poster
// asks for the owner's wake descriptor (an eventfd) with its first wake-up; the owner sends it
// back over the socket, and from then on that poster wakes the owner with a write to it, which
// costs less than a datagram.
#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>

namespace platform {

/// What a wake-up datagram holds; anything else is malformed.
struct WakePacket {
    uint32_t magic;
    uint32_t queue;
};

/// The magic of a wake-up datagram.
inline constexpr uint32_t kWakeMagic = 0x4952574B; // "IRWK"
/// The magic of a wake-up that also asks for the owner's wake descriptor.
inline constexpr uint32_t kWakeAskMagic = 0x49525741; // "IRWA"
/// The magic of the owner's answer, which carries the descriptor.
inline constexpr uint32_t kWakeAnswerMagic = 0x49525744; // "IRWD"

/// Binds the receiving socket of a queue at `path` with mode 0600 (non-blocking, close-on-exec,
/// passing the sender's credentials). A stale socket file in the way (nobody receives there)
/// is replaced; a live one is not. Returns the descriptor or -1.
int OpenWakeReceiver(const std::string &path);

/// A socket connected to the queue socket at `path` (non-blocking, close-on-exec), or -1. It
/// keeps reaching that socket after its file is removed, and has an address of its own (an
/// abstract one the kernel chooses) where the owner can answer; it takes datagrams from that
/// socket alone.
int ConnectWakeSender(const std::string &path);

/// Outcome of a wake-up.
enum class WakeResult {
    Sent, ///< sent, or the receiver already has wake-ups pending
    Gone, ///< the socket it was connected to is closed
};

/// Wakes the queue `queue` through a socket made by ConnectWakeSender; never blocks. With
/// `ask`, the wake-up also asks for the owner's wake descriptor (see TakeWakeDescriptor).
WakeResult SendWake(int senderFd, uint32_t queue, bool ask = false);

/// The wake descriptor of queue `queue` if its owner has answered on `senderFd` since it was
/// asked: a non-blocking eventfd, which the caller owns; -1 when no such answer has come.
/// Anything else that came is dropped, its descriptors closed, and counted as malformed when it
/// is no answer at all. Never blocks.
int TakeWakeDescriptor(int senderFd, uint32_t queue);

/// Wakes through a descriptor taken with TakeWakeDescriptor; never blocks. False when the write
/// failed.
bool WriteWake(int wakeFd);

/// True when nobody receives at `path` (a socket file left by a queue that is gone, or no
/// socket at all).
bool IsStaleWakeSocket(const std::string &path);

/// Reads the pending datagrams of a receiving socket. Wake-ups for `queue` from this user are
/// consumed, and those that ask for the wake descriptor are answered with `answerFd` (when it is
/// not -1); others are dropped and counted as malformed or refused. Returns the number of good
/// wake-ups.
uint32_t DrainWakes(int receiverFd, uint32_t queue, int answerFd = -1);

} // namespace platform
