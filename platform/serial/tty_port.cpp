// SPDX-License-Identifier: MIT
#include "platform/serial/tty_port.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <linux/major.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace platform {

namespace {

// How long a failed read pauses when its time-outs set no limit.
constexpr long kUnlimitedFailurePauseMs = 100;

// Closes `fd` keeping the errno of the failure that made us give it up.
void CloseKeepingErrno(int fd)
{
    const int saved = errno;
    close(fd);
    errno = saved;
}

// True for the errors of a device that has no modem lines (a pseudo-terminal).
bool NoModemLines(int error)
{
    return error == ENOTTY || error == EINVAL;
}

// The time one character takes on a line with these settings: a start bit, the data bits, the
// parity bit if any and the stop bits. Zero for a speed of 0.
std::chrono::microseconds CharacterTime(const LineSettings &settings)
{
    if (settings.speed == 0)
        return std::chrono::microseconds(0);
    const uint32_t bits = 1 + settings.dataBits + (settings.parity != Parity::None ? 1 : 0) +
                          (settings.stopBits == StopBits::One ? 1 : 2);
    return std::chrono::microseconds(uint64_t{bits} * 1'000'000 / settings.speed);
}

// True for the peer end of a pseudo-terminal, which has no line of its own.
bool IsPseudoTerminal(int fd)
{
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode))
        return false;
    const unsigned int devMajor = major(st.st_rdev);
    return devMajor == PTY_SLAVE_MAJOR ||
           (devMajor >= UNIX98_PTY_SLAVE_MAJOR &&
            devMajor < UNIX98_PTY_SLAVE_MAJOR + UNIX98_PTY_MAJOR_COUNT);
}

} // namespace

TtyPort::TtyPort(int fd, std::chrono::milliseconds readTimeout) : fd_(fd), readTimeout_(readTimeout)
{
    uint32_t ignored = 0;
    TakeLineErrors(&ignored); // start counting from now
}

TtyPort::~TtyPort()
{
    if (fd_ < 0)
        return;
    // The exclusive mark belongs to the device, not to this descriptor: a pseudo-terminal whose
    // other end stays open would otherwise refuse every later open.
    if (exclusive_)
        ioctl(fd_, TIOCNXCL);
    close(fd_);
}

std::unique_ptr<TtyPort> TtyPort::OpenExclusive(const std::string &path)
{
    // Without O_NONBLOCK the open of a modem port waits for carrier.
    int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    if (!isatty(fd)) {
        CloseKeepingErrno(fd);
        return nullptr;
    }
    // TIOCEXCL alone does not stop a privileged opener; the lock stops every opener that asks.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK)
            errno = EBUSY;
        CloseKeepingErrno(fd);
        return nullptr;
    }
    // The mark belongs to the device. A real line forgets it at its last close, however its
    // holder ended; a pseudo-terminal keeps it while its other end is open, so that a holder
    // that was killed would leave it refusing every unprivileged open. There the lock does.
    const bool mark = !IsPseudoTerminal(fd);
    if (mark && ioctl(fd, TIOCEXCL) != 0) {
        CloseKeepingErrno(fd);
        return nullptr;
    }
    auto port = std::make_unique<TtyPort>(fd, std::chrono::milliseconds(0));
    port->exclusive_ = mark;
    return port;
}

std::unique_ptr<TtyPort> TtyPort::OpenRaw(const std::string &path, uint32_t readTimeoutMs)
{
    int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    termios tio{};
    if (tcgetattr(fd, &tio) != 0) {
        CloseKeepingErrno(fd);
        return nullptr;
    }
    cfmakeraw(&tio);
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    if (tcsetattr(fd, TCSANOW, &tio) != 0) {
        CloseKeepingErrno(fd);
        return nullptr;
    }
    return std::make_unique<TtyPort>(fd, std::chrono::milliseconds(readTimeoutMs));
}

bool TtyPort::Read(uint8_t *buffer, uint32_t length, uint32_t *got)
{
    return ReadOrWake(buffer, length, got, ReadWake{});
}

bool TtyPort::ReadOrWake(uint8_t *buffer, uint32_t length, uint32_t *got, const ReadWake &wake)
{
    *got = 0;
    const int waitMs = wake.untilByte ? -1 : ReadWaitMs(readTimeout_);
    if (inputPos_ == inputEnd_ && !Refill(waitMs, wake.fd))
        return false;
    const uint32_t count = std::min(length, inputEnd_ - inputPos_);
    std::memcpy(buffer, input_ + inputPos_, count);
    inputPos_ += count;
    *got = count;
    return true;
}

bool TtyPort::Refill(int waitMs, int wakeFd)
{
    const auto start = std::chrono::steady_clock::now();
    if (!gone_) {
        pollfd fds[2] = {{fd_, POLLIN, 0}, {wakeFd, POLLIN, 0}};
        pollfd &pfd = fds[0];
        int n;
        do {
            n = poll(fds, wakeFd >= 0 ? 2 : 1, waitMs);
        } while (n < 0 && errno == EINTR);

        if (n == 0)
            return true; // the time-out passed without a byte
        if (n > 0 && pfd.revents == 0)
            return true; // woken, without a byte
        if (n > 0 && (pfd.revents & POLLIN)) {
            RestAfterLastRefill();
            ssize_t r;
            do {
                r = read(fd_, input_, sizeof input_);
            } while (r < 0 && errno == EINTR);
            if (r > 0) {
                inputPos_ = 0;
                inputEnd_ = static_cast<uint32_t>(r);
                lastRefill_ = std::chrono::steady_clock::now();
                freshInput_ = true;
                return true;
            }
            if (r < 0 && errno == EAGAIN)
                return true;
            // End of file on a terminal is a hang-up; these errors are a device that went away.
            gone_ = r == 0 || errno == EIO || errno == ENXIO || errno == ENODEV;
        } else if (n > 0) {
            gone_ = (pfd.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
        }
    }

    // A hung-up or vanished device fails every read at once. Spending the rest of the time-out
    // here keeps a time-critical reader from spinning on it, and a stop is still noticed in time.
    auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    WaitOutFailure(static_cast<long>(elapsed.count()), waitMs, wakeFd);
    return false;
}

void TtyPort::RestAfterLastRefill() const
{
    // A line carries one character per character time. Bytes that come faster (a device at the
    // wrong speed, an adapter that ignores it) are a flood: waiting out the rest of a character
    // time lets them gather, so that one kernel read takes a batch. Bytes at the line's own pace
    // arrive a character time apart and are never held back.
    if (characterTime_.count() == 0)
        return;
    const auto due = lastRefill_ + characterTime_;
    const auto now = std::chrono::steady_clock::now();
    if (now < due)
        std::this_thread::sleep_for(due - now);
}

void TtyPort::WaitOutFailure(long elapsedMs, int waitMs, int wakeFd) const
{
    const long limit = waitMs < 0 ? kUnlimitedFailurePauseMs : waitMs;
    long rest = limit - elapsedMs;
    if (rest <= 0)
        return;
    if (wakeFd < 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(rest));
        return;
    }
    // A wake ends the pause too, as it would have ended the read.
    pollfd wake{wakeFd, POLLIN, 0};
    poll(&wake, 1, static_cast<int>(rest));
}

bool TtyPort::TakeLineErrors(uint32_t *flags)
{
    *flags = 0;
    if (countersUnsupported_)
        return false;
    // The counters move only as the kernel takes bytes in, and every byte of a batch was read
    // together: one look per kernel read sees every error.
    if (haveCounters_ && !freshInput_)
        return true;
    freshInput_ = false;
    serial_icounter_struct counters{};
    if (ioctl(fd_, TIOCGICOUNT, &counters) != 0) {
        // Pseudo-terminals and some adapters keep no counters.
        countersUnsupported_ = errno == ENOTTY || errno == EINVAL;
        return false;
    }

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
    inputPos_ = inputEnd_; // what was read from the kernel but not handed out goes too
    return tcflush(fd_, TCIFLUSH) == 0;
}

bool TtyPort::GetLineSettings(LineSettings *settings)
{
    termios tio{};
    if (tcgetattr(fd_, &tio) != 0)
        return false;
    int lines = 0;
    if (ioctl(fd_, TIOCMGET, &lines) != 0)
        lines = kNoModemLines;
    *settings = LineSettingsFromTermios(tio, lines);
    return true;
}

bool TtyPort::SetLineSettings(const LineSettings &settings)
{
    termios wanted{};
    if (!TermiosFromLineSettings(settings, &wanted)) {
        errno = EINVAL;
        return false;
    }
    // A pseudo-terminal has no line; its kernel side always keeps 8 bits without parity. It is
    // asked for nothing else: the C library reports a request whose only change the kernel
    // dropped as EINVAL, which is what asking again for a pty's own settings would be.
    const bool pty = IsPseudoTerminal(fd_);
    if (pty)
        wanted.c_cflag = (wanted.c_cflag & ~(CSIZE | PARENB)) | CS8;
    if (tcsetattr(fd_, TCSANOW, &wanted) != 0)
        return false;
    // tcsetattr succeeds when any part took effect: the line itself must be as asked.
    termios now{};
    if (tcgetattr(fd_, &now) != 0)
        return false;
    tcflag_t line = CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS;
    if (pty)
        line &= ~(CSIZE | PARENB);
    if ((now.c_cflag & line) != (wanted.c_cflag & line) ||
        cfgetospeed(&now) != cfgetospeed(&wanted)) {
        errno = EINVAL;
        return false;
    }
    characterTime_ = CharacterTime(settings);
    return ApplyModemControls(settings);
}

bool TtyPort::ApplyModemControls(const LineSettings &settings)
{
    if (!SetModemLine(ModemLine::Dtr, settings.dtr) && !NoModemLines(errno))
        return false;
    if (!SetModemLine(ModemLine::Rts, settings.rts) && !NoModemLines(errno))
        return false;
    return true;
}

bool TtyPort::GetReadTimeout(std::chrono::milliseconds *readTimeout)
{
    *readTimeout = readTimeout_;
    return true;
}

bool TtyPort::SetReadTimeout(std::chrono::milliseconds readTimeout)
{
    readTimeout_ = readTimeout;
    return true;
}

bool TtyPort::SetModemLine(ModemLine line, bool raised)
{
    int bit = line == ModemLine::Dtr ? TIOCM_DTR : TIOCM_RTS;
    return ioctl(fd_, raised ? TIOCMBIS : TIOCMBIC, &bit) == 0;
}

bool TtyPort::GetModemStatus(uint32_t *status)
{
    *status = 0;
    int lines = 0;
    if (ioctl(fd_, TIOCMGET, &lines) != 0)
        return false;
    if (lines & TIOCM_CTS)
        *status |= kCtsOn;
    if (lines & TIOCM_DSR)
        *status |= kDsrOn;
    if (lines & TIOCM_RI)
        *status |= kRingOn;
    if (lines & TIOCM_CD)
        *status |= kRlsdOn;
    return true;
}

} // namespace platform
