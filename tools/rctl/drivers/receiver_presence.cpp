// SPDX-License-Identifier: MIT
#include "tools/rctl/drivers/receiver_presence.h"

#include "tools/rctl/cli/work_wait.h"
#include "tools/rctl/drivers/status_snapshot.h"

#include "receiver/driver/shared_data.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <utility>

namespace rctl {

namespace {

using Clock = std::chrono::steady_clock;

// When a stopped process holds the shared data: how long until the next look.
constexpr std::chrono::seconds kBusyLookAgain{1};

} // namespace

// An empty name or path is left out of the text: with both empty and back true it reads "receiver
// on its port back".
std::string DescribePresenceChange(const PresenceChange &change)
{
    std::string where = change.portName.empty() ? "its port" : change.portName;
    if (!change.devicePath.empty())
        where += " (" + change.devicePath + ")";
    return "receiver on " + where + (change.back ? " back" : " lost; waiting for it");
}

ReceiverPresence::ReceiverPresence(pembrix::PembrixShared &shared) : shared_(shared)
{
    // The descriptor comes first because Run writes to it. Without one no thread starts, and ok()
    // is false.
    fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (fd_ >= 0)
        thread_ = std::thread([this] { Run(); });
}

ReceiverPresence::~ReceiverPresence()
{
    // The flag is set before the wake, and Run reads the stop word before the flag. So Run either
    // sees the flag or finds the word changed and does not sleep through the stop.
    stopping_.store(true, std::memory_order_release);
    stop_.Wake();
    if (thread_.joinable())
        thread_.join();
    // Closed only after the join, since Run may still write to it until then.
    if (fd_ >= 0)
        close(fd_);
}

PresenceChanges ReceiverPresence::Take()
{
    uint64_t count = 0;
    (void)!read(fd_, &count, sizeof count); // first, so that a change kept after it wakes again
    std::lock_guard lock(mutex_);
    // Can be empty although fd() was readable: Run adds a change before it writes to the
    // descriptor, so a call in between takes the change and the write then announces nothing new.
    return std::exchange(changes_, {});
}

void ReceiverPresence::Run()
{
    PresenceJudge judge;
    for (;;) {
        // The words' values before the look: a change made after it ends the wait at once.
        const uint32_t stopSeen = stop_.Seen();
        if (stopping_.load(std::memory_order_acquire))
            return;
        const uint32_t waitingSeen = shared_.ReceiverWaiting.load(std::memory_order_acquire);
        const auto ownerSeen =
            static_cast<uint32_t>(shared_.ReceiverOwner.load(std::memory_order_acquire));
        const DriverSnapshot snapshot = TakeDriverSnapshot(shared_);
        std::optional<Clock::time_point> lookAgain;
        // A busy snapshot has only its busy text filled in. Its owner of 0 says nothing about the
        // receiver, so the judge is not asked and the look is repeated a second later.
        if (!snapshot.busy.empty()) {
            lookAgain = Clock::now() + kBusyLookAgain;
        } else if (const std::optional<bool> back =
                       judge.Look(snapshot.receiverOwner, snapshot.receiverWaiting, Clock::now(),
                                  &lookAgain)) {
            {
                // The change is stored before the descriptor is written, so a reader woken by the
                // write finds it. The lock covers only the list, not the write.
                std::lock_guard lock(mutex_);
                changes_.push_back({*back, snapshot.portName, snapshot.devicePath});
            }
            const uint64_t one = 1;
            (void)!write(fd_, &one, sizeof one);
        }
        const platform::WordWait words[] = {{&shared_.ReceiverWaiting, waitingSeen},
                                            {&shared_.ReceiverOwner, ownerSeen},
                                            stop_.Waiting(stopSeen)};
        platform::WaitForWords(words, lookAgain);
    }
}

std::unique_ptr<ReceiverPresence> WatchReceiverPresence(WorkWait &work)
{
    pembrix::PembrixShared *shared = pembrix::ProcessShared();
    if (shared == nullptr)
        return nullptr;
    auto presence = std::make_unique<ReceiverPresence>(*shared);
    // Returning here destroys the watcher, which stops and joins its thread.
    if (!presence->ok() || !work.Add(presence->fd()))
        return nullptr;
    return presence;
}

} // namespace rctl
