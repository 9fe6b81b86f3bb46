// SPDX-License-Identifier: MIT
// A descriptor one thread polls beside others and any thread can make readable: how a wait
// without a time-out is ended from outside.
#pragma once

namespace platform {

/// An eventfd: readable from Signal() until Clear(). Not copyable.
class WakeFd {
public:
    /// Makes the descriptor; IsValid() tells whether that worked.
    WakeFd();
    ~WakeFd();
    WakeFd(const WakeFd &) = delete;
    WakeFd &operator=(const WakeFd &) = delete;

    /// False when no descriptor could be made (every other call then does nothing).
    bool IsValid() const { return fd_ >= 0; }
    /// The descriptor to poll for reading; -1 when none.
    int fd() const { return fd_; }
    /// Makes the descriptor readable. Any thread; never blocks, allocates nothing.
    void Signal();
    /// Makes it unreadable again.
    void Clear();

private:
    int fd_;
};

} // namespace platform
