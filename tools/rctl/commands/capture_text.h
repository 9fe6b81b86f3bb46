// SPDX-License-Identifier: MIT
// What `rctl capture` prints about each read of the port: pure, so tests need no port.
#pragma once

#include <cstdint>

namespace rctl {

/// The line-error kind ClassifyCommError gives (1 to 5), in words; "" for 0.
const char *LineErrorWords(uint32_t kind);

/// Follows the reads of the port to find the silences the decoder acts on: a read that returns
/// no byte (a whole read time-out without one) after a byte has arrived.
class SilenceWatch {
public:
    /// Takes one successful read; true when it opens a silence (the first empty read after a
    /// byte), which is then reported once however long it lasts.
    bool OnRead(bool gotByte)
    {
        const bool opens = !gotByte && afterByte_;
        afterByte_ = gotByte;
        return opens;
    }

private:
    bool afterByte_ = false;
};

} // namespace rctl
