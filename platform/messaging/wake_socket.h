// The wake-up channel of a message queue: a datagram socket in the runtime directory. Messages
// travel in the queue's shared ring; a datagram only tells a sleeping owner to look.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

/// What a wake-up datagram holds; anything else is malformed.
struct WakePacket {
    uint32_t magic;
    uint32_t queue;
};

/// The magic of a wake-up datagram.
inline constexpr uint32_t kWakeMagic = 0x4952574B; // "IRWK"

/// Binds the receiving socket of a queue at `path` (non-blocking, close-on-exec, passing the
/// sender's credentials). Returns the descriptor or -1.
int OpenWakeReceiver(const std::string &path);
/// Opens the unbound socket from which this process sends wake-ups, or -1.
int OpenWakeSender();

/// Outcome of a wake-up.
enum class WakeResult {
    Sent, ///< sent, or the receiver already has wake-ups pending
    Gone, ///< nobody receives at that path any more
};

/// Wakes the queue `queue` whose socket is at `path`; never blocks.
WakeResult SendWake(int senderFd, const std::string &path, uint32_t queue);

/// Reads every pending datagram of a receiving socket. Wake-ups for `queue` from this user are
/// consumed; others are dropped and counted as malformed or refused. Returns the number of
/// good wake-ups.
uint32_t DrainWakes(int receiverFd, uint32_t queue);

} // namespace platform
