#include "platform/serial/tty_port.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace platform {

TtyPort::TtyPort(int fd, uint32_t readTimeoutMs) : fd_(fd), readTimeoutMs_(readTimeoutMs)
{
    uint32_t ignored = 0;
    TakeLineErrors(&ignored); // start counting from now
}

TtyPort::~TtyPort()
{
    if (fd_ >= 0)
        close(fd_);
}

std::unique_ptr<TtyPort> TtyPort::OpenRaw(const std::string &path, uint32_t readTimeoutMs)
{
    int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    termios tio{};
    if (tcgetattr(fd, &tio) != 0) {
        int saved = errno;
        close(fd);
        errno = saved;
        return nullptr;
    }
    cfmakeraw(&tio);
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    if (tcsetattr(fd, TCSANOW, &tio) != 0) {
        int saved = errno;
        close(fd);
        errno = saved;
        return nullptr;
    }
    return std::make_unique<TtyPort>(fd, readTimeoutMs);
}

bool TtyPort::Read(uint8_t *buffer, uint32_t length, uint32_t *got)
{
    *got = 0;
    const auto start = std::chrono::steady_clock::now();
    pollfd pfd{fd_, POLLIN, 0};
    int n;
    do {
        n = poll(&pfd, 1, static_cast<int>(readTimeoutMs_));
    } while (n < 0 && errno == EINTR);

    if (n == 0)
        return true; // the time-out passed without a byte
    if (n > 0 && (pfd.revents & POLLIN)) {
        ssize_t r;
        do {
            r = read(fd_, buffer, length);
        } while (r < 0 && errno == EINTR);
        if (r > 0) {
            *got = static_cast<uint32_t>(r);
            return true;
        }
        if (r < 0 && errno == EAGAIN)
            return true;
    }

    // A hung-up or vanished device fails every read at once. Spending the rest of the time-out
    // here keeps a time-critical reader from spinning on it, and a stop is still noticed in time.
    auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    WaitOutFailure(static_cast<long>(elapsed.count()));
    return false;
}

void TtyPort::WaitOutFailure(long elapsedMs) const
{
    long rest = static_cast<long>(readTimeoutMs_) - elapsedMs;
    if (rest > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(rest));
}

bool TtyPort::TakeLineErrors(uint32_t *flags)
{
    *flags = 0;
    serial_icounter_struct counters{};
    if (ioctl(fd_, TIOCGICOUNT, &counters) != 0)
        return false; // pseudo-terminals and some adapters keep no counters

    if (haveCounters_) {
        if (counters.frame != lastFrame_)
            *flags |= kFrame;
        if (counters.overrun != lastOverrun_)
            *flags |= kOverrun;
        if (counters.parity != lastParity_)
            *flags |= kRxParity;
        if (counters.brk != lastBreak_)
            *flags |= kBreak;
        if (counters.buf_overrun != lastBufOverrun_)
            *flags |= kRxOver;
    }
    haveCounters_ = true;
    lastFrame_ = counters.frame;
    lastOverrun_ = counters.overrun;
    lastParity_ = counters.parity;
    lastBreak_ = counters.brk;
    lastBufOverrun_ = counters.buf_overrun;
    return true;
}

bool TtyPort::ClearBreak()
{
    return ioctl(fd_, TIOCCBRK) == 0;
}

bool TtyPort::PurgeInput()
{
    return tcflush(fd_, TCIFLUSH) == 0;
}

} // namespace platform
