// A serial port on a terminal device: a real UART, a USB serial adapter or a pseudo-terminal.
#pragma once

#include "platform/serial/serial_port.h"

#include <memory>
#include <string>

namespace platform {

/// SerialPort over a terminal file descriptor, with reads bounded by poll().
class TtyPort final : public SerialPort {
public:
    /// Takes ownership of an open terminal descriptor; reads wait at most `readTimeoutMs`.
    TtyPort(int fd, uint32_t readTimeoutMs);
    ~TtyPort() override;
    TtyPort(const TtyPort &) = delete;
    TtyPort &operator=(const TtyPort &) = delete;

    /// Opens `path` for reading and writing in raw mode (no echo, no line editing, no signals,
    /// no translation), leaving the line speed as it is. Returns null with errno set on failure.
    static std::unique_ptr<TtyPort> OpenRaw(const std::string &path, uint32_t readTimeoutMs);

    bool Read(uint8_t *buffer, uint32_t length, uint32_t *got) override;
    bool TakeLineErrors(uint32_t *flags) override;
    bool ClearBreak() override;
    bool PurgeInput() override;

    /// The descriptor, for the port configuration that works on it directly.
    int fd() const { return fd_; }

private:
    void WaitOutFailure(long elapsedMs) const;

    int fd_;
    uint32_t readTimeoutMs_;
    // The kernel's error counters at the previous TakeLineErrors call.
    bool haveCounters_ = false;
    int lastFrame_ = 0, lastOverrun_ = 0, lastParity_ = 0, lastBreak_ = 0, lastBufOverrun_ = 0;
};

} // namespace platform
