// SPDX-License-Identifier: MIT
#include "platform/serial/pty.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace platform {

// Creates a pseudo-terminal pair and holds its master side open for the object's life. The
// descriptor and peer path are stored only once the pair is unlocked and named, so an earlier
// failure leaves fd_ at -1 and the destructor with nothing to close.
PtyMaster::PtyMaster()
{
    int fd = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return;
    char name[128];
    if (grantpt(fd) != 0 || unlockpt(fd) != 0 || ptsname_r(fd, name, sizeof name) != 0) {
        close(fd);
        return;
    }
    // Raw on the master side too, so that every byte written reaches the peer unchanged.
    termios tio{};
    if (tcgetattr(fd, &tio) == 0) {
        cfmakeraw(&tio);
        tcsetattr(fd, TCSANOW, &tio);
    }
    fd_ = fd;
    peerPath_ = name;
}

PtyMaster::~PtyMaster()
{
    if (fd_ >= 0)
        close(fd_);
}

bool PtyMaster::Write(const void *data, size_t length)
{
    const auto *p = static_cast<const unsigned char *>(data);
    while (length > 0) {
        // write() may take only part: 4 of 10 bytes leaves 6 for the next turn.
        ssize_t n = write(fd_, p, length);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

} // namespace platform
