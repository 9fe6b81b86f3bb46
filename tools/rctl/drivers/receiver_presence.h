// SPDX-License-Identifier: MIT
// Whether the receiver is there, as the commands that run for long tell it: "lost" when its
// device goes away, "back" when it returns, from the receiver driver's shared data. A thread
// sleeps on the words the driver's keeper changes, so nothing wakes while nothing changes.
#pragma once

#include "platform/core/futex_wait.h"
#include "tools/rctl/drivers/presence_judge.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace pembrix {
struct PembrixShared;
}

namespace rctl {

/// One change of the receiver's presence, with the port it was (or is again) on.
struct PresenceChange {
    bool back = false;      ///< false: lost, waiting for it
    std::string portName;   ///< "COM1"
    std::string devicePath; ///< "/dev/ttyUSB0"
};

using PresenceChanges = std::vector<PresenceChange>;

/// "receiver on COM1 (/dev/ttyUSB0) lost; waiting for it", or "... back".
std::string DescribePresenceChange(const PresenceChange &change);

/// Watches the receiver driver's shared data on a thread of its own and keeps each change for
/// the command's thread, which learns of them through fd().
class ReceiverPresence {
public:
    /// Starts watching `shared`. Check ok().
    explicit ReceiverPresence(pembrix::PembrixShared &shared);
    /// Stops the thread.
    ~ReceiverPresence();
    ReceiverPresence(const ReceiverPresence &) = delete;
    ReceiverPresence &operator=(const ReceiverPresence &) = delete;

    /// False when the thread or its descriptor could not be made.
    bool ok() const { return fd_ >= 0 && thread_.joinable(); }
    /// Readable while changes wait to be taken.
    int fd() const { return fd_; }
    /// The changes since the last call, oldest first.
    PresenceChanges Take();

private:
    void Run();

    pembrix::PembrixShared &shared_;
    int fd_ = -1;
    platform::WakeWord stop_;
    std::atomic<bool> stopping_{false}; // set before stop_ is woken
    std::mutex mutex_;
    PresenceChanges changes_;
    std::thread thread_;
};

class WorkWait;

/// Watches the receiver driver of this process (open it first), the watch's descriptor added
/// to `work`. Null when its shared data or a thread cannot be had: the command goes on without.
std::unique_ptr<ReceiverPresence> WatchReceiverPresence(WorkWait &work);

} // namespace rctl
