// SPDX-License-Identifier: MIT
// A serial port on a terminal device: a real UART, a USB serial adapter or a pseudo-terminal.
#pragma once

#include "platform/serial/serial_port.h"

#include <chrono>
#include <memory>
#include <string>

namespace platform {

/// SerialPort over a terminal file descriptor, with reads bounded by poll(). Each read from the
/// kernel takes everything it holds (up to kInputBytes); Read() then hands it out from there, so
/// a port that delivers bytes faster than its line could carry them (a flood) costs one kernel
/// read per batch rather than one per byte.
class TtyPort final : public SerialPort {
public:
    /// Takes ownership of an open terminal descriptor; a read waits at most `readTimeout` for a
    /// byte.
    TtyPort(int fd, std::chrono::milliseconds readTimeout);
    ~TtyPort() override;
    TtyPort(const TtyPort &) = delete;
    TtyPort &operator=(const TtyPort &) = delete;

    /// Opens `path` for reading and writing in raw mode (no echo, no line editing, no signals,
    /// no translation), leaving the line speed as it is. Returns null with errno set on failure.
    static std::unique_ptr<TtyPort> OpenRaw(const std::string &path, uint32_t readTimeoutMs);

    /// Opens the terminal device `path` for this port alone, leaving its settings as they are:
    /// no other open succeeds until this port is closed, in this process or another (TIOCEXCL
    /// for everyone without CAP_SYS_ADMIN, an exclusive flock for everyone who asks for one,
    /// such as a second TtyPort). On a pseudo-terminal only the flock: its TIOCEXCL mark would
    /// outlive a holder that was killed and refuse every later open. Does not wait for carrier.
    /// Reads return at once until SetReadTimeout. Null with errno set on failure (EBUSY when the
    /// port is taken).
    static std::unique_ptr<TtyPort> OpenExclusive(const std::string &path);

    /// Bytes one read from the kernel takes at most.
    static constexpr uint32_t kInputBytes = 256;

    bool Read(uint8_t *buffer, uint32_t length, uint32_t *got) override;
    bool ReadOrWake(uint8_t *buffer, uint32_t length, uint32_t *got, const ReadWake &wake) override;
    bool TakeLineErrors(uint32_t *flags) override;
    bool ClearBreak() override;
    bool PurgeInput() override;
    bool GetLineSettings(LineSettings *settings) override;
    bool SetLineSettings(const LineSettings &settings) override;
    bool GetReadTimeout(std::chrono::milliseconds *readTimeout) override;
    bool SetReadTimeout(std::chrono::milliseconds readTimeout) override;
    bool SetModemLine(ModemLine line, bool raised) override;
    bool GetModemStatus(uint32_t *status) override;
    bool IsGone() const override { return gone_; }

    /// The descriptor, for the port configuration that works on it directly.
    int fd() const { return fd_; }

private:
    bool Refill(int waitMs, int wakeFd);
    void RestAfterLastRefill() const;
    void WaitOutFailure(long elapsedMs, int waitMs, int wakeFd) const;
    bool ApplyModemControls(const LineSettings &settings);

    int fd_;
    std::chrono::milliseconds readTimeout_;
    bool exclusive_ = false;
    bool gone_ = false;

    // What the last kernel read took and Read() has not handed out yet.
    uint8_t input_[kInputBytes] = {};
    uint32_t inputPos_ = 0;
    uint32_t inputEnd_ = 0;
    // The line's character time at its configured speed (0: not configured here), and when the
    // last kernel read took bytes: the kernel is read at most once per character time.
    std::chrono::microseconds characterTime_{0};
    std::chrono::steady_clock::time_point lastRefill_{};

    // The kernel's error counters at the previous TakeLineErrors call; they are read again only
    // after a kernel read took new bytes, and never again once the device said it keeps none.
    bool haveCounters_ = false;
    bool countersUnsupported_ = false;
    bool freshInput_ = false;
    int lastFrame_ = 0, lastOverrun_ = 0, lastParity_ = 0, lastBreak_ = 0, lastBufOverrun_ = 0;
};

} // namespace platform
