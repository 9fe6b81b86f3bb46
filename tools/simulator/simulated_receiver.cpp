// SPDX-License-Identifier: MIT
#include "tools/simulator/simulated_receiver.h"

#include "platform/serial/pty.h"

#include <cerrno>
#include <thread>
#include <unistd.h>

namespace simulator {

namespace {
constexpr uint8_t kStartMarker = 0xA0;
}

// Keeps only the descriptor, so the line must stay open for as long as bytes are sent.
SimulatedReceiver::SimulatedReceiver(platform::PtyMaster &line) : fd_(line.fd()) {}

bool SimulatedReceiver::SendByte(uint8_t byte)
{
    // Absolute deadlines keep the pace of the line however long each write took.
    auto now = std::chrono::steady_clock::now();
    // A deadline already past, as before the first byte or after an idle spell, moves up to now,
    // so missed time is not made up with a burst.
    if (next_ < now)
        next_ = now;
    std::this_thread::sleep_until(next_);
    next_ += kByteTime;
    ssize_t written;
    do {
        written = write(fd_, &byte, 1);
    } while (written < 0 && errno == EINTR);
    return written == 1;
}

bool SimulatedReceiver::Repeat(uint8_t code, std::chrono::milliseconds duration)
{
    if (markers_ && !SendByte(kStartMarker))
        return false;
    // Taken after the marker, so the duration covers code bytes only. At about 9.17 ms a byte, 100
    // ms sends about 11 of them; a zero duration still sends one.
    const auto end = std::chrono::steady_clock::now() + duration;
    do {
        if (!SendByte(code))
            return false;
    } while (std::chrono::steady_clock::now() < end);
    return true;
}

bool SimulatedReceiver::PressKey(uint8_t code, std::chrono::milliseconds hold)
{
    return Repeat(code, hold);
}

bool SimulatedReceiver::Move(uint8_t motionCode, std::chrono::milliseconds duration)
{
    return Repeat(motionCode, duration);
}

bool SimulatedReceiver::PressButton(uint8_t buttonCode, std::chrono::milliseconds hold)
{
    return Repeat(buttonCode, hold);
}

void SimulatedReceiver::Pause(std::chrono::milliseconds duration)
{
    std::this_thread::sleep_for(duration);
    // Drops any deadline left from before the pause, so the next byte goes out at once.
    next_ = std::chrono::steady_clock::now();
}

} // namespace simulator
