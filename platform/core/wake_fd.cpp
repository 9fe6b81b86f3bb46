// SPDX-License-Identifier: MIT
#include "platform/core/wake_fd.h"

#include <cstdint>
#include <sys/eventfd.h>
#include <unistd.h>

namespace platform {

// Wraps an eventfd whose counter gathers signals until one read takes them all; non-blocking mode
// keeps both the write and the read from waiting.
WakeFd::WakeFd() : fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

WakeFd::~WakeFd()
{
    if (fd_ >= 0)
        close(fd_);
}

void WakeFd::Signal()
{
    if (fd_ < 0)
        return;
    const uint64_t one = 1;
    (void)!write(fd_, &one, sizeof one);
}

void WakeFd::Clear()
{
    if (fd_ < 0)
        return;
    // After three signals the count is 3; one read resets it to 0.
    uint64_t count = 0;
    (void)!read(fd_, &count, sizeof count);
}

} // namespace platform
