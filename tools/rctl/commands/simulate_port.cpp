// SPDX-License-Identifier: MIT
#include "tools/rctl/commands/simulate_port.h"

#include "platform/registry/com_ports.h"
#include "tools/rctl/cli/permission_hint.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace rctl {

// Turns a port name into an open descriptor set up as the receiver's line. A name with a slash is
// used as a path, any other is looked up as a COM name. The device is opened without blocking,
// switched to raw mode at 1200 baud and then set back to blocking; a failure after the open closes
// the descriptor. One byte takes 11 bits (start, 8 data, parity, stop), about 9.2 ms.
int OpenSimulatorPort(const std::string &name, std::string *devicePath, std::string *error)
{
    std::string path = name;
    if (name.find('/') == std::string::npos && !platform::ComPortDevicePath(name, &path)) {
        *error = "'" + name +
                 "' is neither a device path nor a COM name (COM1 to COM9, or "
                 "one set with 'rctl settings set')";
        return -1;
    }
    *devicePath = path;
    // Not blocking on the open: a serial device may otherwise wait for carrier.
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // Kept at once, because building the message may change errno.
        const int openErrno = errno;
        const std::string detail = "cannot open " + path + ": " + std::strerror(openErrno);
        // Where a permission stands in the way, the fix leads and the detail follows.
        *error = openErrno == EACCES || openErrno == EPERM ? SerialAccessFix(path) + "\n  " + detail
                                                           : detail;
        return -1;
    }
    termios tio{};
    if (tcgetattr(fd, &tio) != 0) {
        *error = path + " is not a terminal device: " + std::strerror(errno);
        close(fd);
        return -1;
    }
    cfmakeraw(&tio);
    tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | CSTOPB | CRTSCTS);
    // Has to follow cfmakeraw, which turns parity off. CLOCAL ignores the modem control lines.
    tio.c_cflag |= CS8 | PARENB | PARODD | CLOCAL | CREAD;
    tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF);
    cfsetispeed(&tio, B1200);
    cfsetospeed(&tio, B1200);
    // Without O_NONBLOCK a write waits for room instead of failing with EAGAIN.
    const int flags = fcntl(fd, F_GETFL);
    if (tcsetattr(fd, TCSANOW, &tio) != 0 || flags < 0 ||
        fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        *error = "cannot configure " + path + ": " + std::strerror(errno);
        close(fd);
        return -1;
    }
    return fd;
}

} // namespace rctl
