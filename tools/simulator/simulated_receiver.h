// SPDX-License-Identifier: MIT
// A simulated infrared receiver: plays key presses, pointer motion and button presses as the byte
// stream a real receiver sends, paced as the serial line would carry it.
#pragma once

#include <chrono>
#include <cstdint>

namespace platform {
class PtyMaster;
}

namespace simulator {

/// Writes a receiver's byte stream into the master side of a pseudo-terminal, or into any
/// open line, one byte per character time of the line (11 bits at 1200 baud: about 9.17 ms).
class SimulatedReceiver {
public:
    /// Time one byte takes on the line.
    static constexpr std::chrono::microseconds kByteTime{11'000'000 / 1200};

    /// Plays into the master side of a pseudo-terminal.
    explicit SimulatedReceiver(platform::PtyMaster &line);
    /// Plays into an open descriptor (a terminal device the caller has configured), which the
    /// caller keeps owning.
    explicit SimulatedReceiver(int fd) : fd_(fd) {}

    /// Whether each press begins with a start marker (on by default). After a pause the decoder
    /// ignores code bytes until a marker comes, so without markers only the first press after
    /// the start is recognised; a frame also confirms after two bytes instead of five.
    void SetMarkers(bool on) { markers_ = on; }

    /// A key held for `hold`: its code byte repeated for as long as the key is down.
    bool PressKey(uint8_t code, std::chrono::milliseconds hold);
    /// Pointer motion: a motion code (0x40-0x7F: direction and level) repeated for `duration`.
    bool Move(uint8_t motionCode, std::chrono::milliseconds duration);
    /// A mouse button code (0x38-0x3F: the three button bits) held for `hold`.
    bool PressButton(uint8_t buttonCode, std::chrono::milliseconds hold);
    /// Nothing on the line for `duration`.
    void Pause(std::chrono::milliseconds duration);
    /// One byte, paced.
    bool SendByte(uint8_t byte);

private:
    bool Repeat(uint8_t code, std::chrono::milliseconds duration);

    int fd_;
    bool markers_ = true;
    std::chrono::steady_clock::time_point next_{};
};

} // namespace simulator
