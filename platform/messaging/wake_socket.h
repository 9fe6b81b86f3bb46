// The wake-up channel of a message queue: a datagram socket in the runtime directory. Messages
// travel in the queue's shared ring; a datagram only tells a sleeping owner to look.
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

/// Binds the receiving socket of a queue at `path` with mode 0600 (non-blocking, close-on-exec,
/// passing the sender's credentials). A stale socket file in the way (nobody receives there)
/// is replaced; a live one is not. Returns the descriptor or -1.
int OpenWakeReceiver(const std::string &path);

/// A socket connected to the queue socket at `path` (non-blocking, close-on-exec), or -1. It
/// keeps reaching that socket after its file is removed.
int ConnectWakeSender(const std::string &path);

/// Outcome of a wake-up.
enum class WakeResult {
    Sent, ///< sent, or the receiver already has wake-ups pending
    Gone, ///< the socket it was connected to is closed
};

/// Wakes the queue `queue` through a socket made by ConnectWakeSender; never blocks.
WakeResult SendWake(int senderFd, uint32_t queue);

/// True when nobody receives at `path` (a socket file left by a queue that is gone, or no
/// socket at all).
bool IsStaleWakeSocket(const std::string &path);

/// Reads the pending datagrams of a receiving socket. Wake-ups for `queue` from this user are
/// consumed; others are dropped and counted as malformed or refused. Returns the number of
/// good wake-ups.
uint32_t DrainWakes(int receiverFd, uint32_t queue);

} // namespace platform
