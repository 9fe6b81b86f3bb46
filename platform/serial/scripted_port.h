// SPDX-License-Identifier: MIT
// A serial port whose reads are played from a script: for line conditions a pseudo-terminal
// cannot produce (parity, framing and overrun errors, failed reads, modem lines) and for
// deterministic replay.
#pragma once

#include "platform/serial/serial_port.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

/// SerialPort that answers each read with the next step of its script, and simulates a line's
/// configuration and modem lines: DSR is on while a receiver is attached and DTR (which powers
/// it) is raised. Not thread-safe: fill the script before the reader starts and inspect it
/// after the reader has ended.
class ScriptedPort final : public SerialPort {
public:
    /// Control operations a test can make fail.
    enum class Operation {
        GetLineSettings,
        SetLineSettings,
        GetReadTimeout,
        SetReadTimeout,
        SetModemLine,
        GetModemStatus,
    };

    /// One scripted read.
    struct Step {
        enum class Kind {
            Byte,
            Silence,
            Fail
        } kind;
        uint8_t value = 0;   ///< the byte read, for Kind::Byte
        uint32_t errors = 0; ///< LineErrorFlag bits reported with that byte
    };

    /// `idleMs`: how long a read waits once the script is used up (0: returns at once).
    explicit ScriptedPort(uint32_t idleMs = 0);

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
    bool GetLineSettings(LineSettings *settings) override;
    bool SetLineSettings(const LineSettings &settings) override;
    bool GetReadTimeout(std::chrono::milliseconds *readTimeout) override;
    bool SetReadTimeout(std::chrono::milliseconds readTimeout) override;
    bool SetModemLine(ModemLine line, bool raised) override;
    bool GetModemStatus(uint32_t *status) override;

    /// Attaches or detaches the simulated receiver that answers on DSR.
    void AttachReceiver(bool attached) { receiverAttached_ = attached; }
    /// Sets DTR and RTS as some earlier user of the port left them, without logging.
    void PresetLines(bool dtr, bool rts);
    /// Makes every later call of `operation` fail.
    void Fail(Operation operation);

    /// The line configuration as last applied (initially 9600 baud, 8 data bits, no parity).
    const LineSettings &lineSettings() const { return line_; }
    /// The read time-out as last set (it bounds no scripted read).
    std::chrono::milliseconds readTimeout() const { return readTimeout_; }
    /// True while DTR is raised.
    bool dtr() const { return dtr_; }
    /// True while RTS is raised.
    bool rts() const { return rts_; }
    /// Every control call in order: "line", "timeouts", "DTR+", "DTR-", "RTS+", "RTS-", "DSR?"
    /// (line-setting reads are not logged).
    const std::vector<std::string> &controlLog() const { return log_; }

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

    bool Fails(Operation operation) const;

    LineSettings line_;
    std::chrono::milliseconds readTimeout_{0};
    bool dtr_ = false;
    bool rts_ = false;
    bool receiverAttached_ = false;
    uint32_t failing_ = 0; // bit per Operation
    std::vector<std::string> log_;
};

} // namespace platform
