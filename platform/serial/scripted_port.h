// A serial port whose reads are played from a script: for line conditions a pseudo-terminal
// cannot produce (parity, framing and overrun errors, failed reads) and for deterministic replay.
#pragma once

#include "platform/serial/serial_port.h"

#include <cstdint>
#include <cstddef>
#include <vector>

namespace platform {

/// SerialPort that answers each read with the next step of its script. Not thread-safe: fill
/// the script before the reader starts and inspect it after the reader has ended.
class ScriptedPort final : public SerialPort {
public:
    /// One scripted read.
    struct Step {
        enum class Kind { Byte, Silence, Fail } kind;
        uint8_t value = 0;   ///< the byte read, for Kind::Byte
        uint32_t errors = 0; ///< LineErrorFlag bits reported with that byte
    };

    /// `idleMs`: how long a read waits once the script is used up (0: returns at once).
    explicit ScriptedPort(uint32_t idleMs = 0) : idleMs_(idleMs) {}

    /// Appends one read returning `value`, with line errors `errors`.
    void AddByte(uint8_t value, uint32_t errors = 0);
    /// Appends one read that returns no byte.
    void AddSilence();
    /// Appends one read that fails.
    void AddFailure();

    bool Read(uint8_t *buffer, uint32_t length, uint32_t *got) override;
    bool TakeLineErrors(uint32_t *flags) override;
    bool ClearBreak() override;
    bool PurgeInput() override;

    /// Reads answered so far, the script's own and the idle ones after it.
    uint32_t reads() const { return reads_; }
    /// True once every step of the script has been read.
    bool finished() const { return next_ >= steps_.size(); }
    /// How often the input was purged.
    uint32_t purges() const { return purges_; }

private:
    std::vector<Step> steps_;
    size_t next_ = 0;
    uint32_t idleMs_;
    uint32_t pendingErrors_ = 0;
    uint32_t reads_ = 0;
    uint32_t purges_ = 0;
};

} // namespace platform
