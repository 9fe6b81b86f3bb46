// SPDX-License-Identifier: MIT
#include "receiver/driver/driver.h"

#include "pembrix/pembrix.h"
#include "platform/core/futex_wait.h"
#include "platform/messaging/window_messages.h"
#include "platform/shared/robust_mutex.h"
#include "receiver/driver/client_table.h"
#include "receiver/driver/shared_data.h"
#include "receiver/driver/stop_handover.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <unistd.h>

namespace pembrix {

namespace {

using Clock = std::chrono::steady_clock;

// How long a close waits for the receiver to let go of its port. Its reader notices within one
// read time-out (at most 200 ms).
constexpr std::chrono::milliseconds kStopWait{2000};
// How long an open goes on finding the run lock held without a receiver (another process is
// starting or stopping one) before it gives up, and how long it waits between looks.
constexpr std::chrono::milliseconds kBusyWait{5000};
constexpr std::chrono::milliseconds kBusyPause{5};
// How long an open after a rebuild of the shared data waits for the process that ran the
// receiver to name it again.
constexpr std::chrono::milliseconds kRebuildOwnerWait{300};

int32_t ThisProcess()
{
    return static_cast<int32_t>(getpid());
}

// The shared data of a driver that has none: every open fails before the keeper could use it.
PembrixShared &Unshared()
{
    static PembrixShared none{};
    return none;
}

} // namespace

int32_t OpenResultForStatus(int32_t openStatus)
{
    switch (openStatus) {
    case OPEN_NORECEIVER:
        return WMD_ERR_NODEVICE;
    case OPEN_PORTFAILED:
        return WMD_ERR_PORT;
    default:
        return WMD_ERR_INVALID;
    }
}

Driver::Driver(PembrixShared *shared, PortOpener openPort)
    : shared_(shared), keeper_(shared ? *shared : Unshared(), std::move(openPort)),
      rebuiltAtAttach_(shared != nullptr && ProcessSharedWasRebuilt(*shared))
{
    keeper_.SetSharedRepair([this] { LookAfterShared(); });
}

bool Driver::LookAfterShared()
{
    if (shared_ == nullptr || CheckShared(*shared_) != platform::SectionCheck::Rebuilt)
        return false;
    // The keeper first: if the receiver runs here, it takes the fresh run lock before the
    // other processes' keepers are woken below.
    keeper_.SharedRebuilt();
    {
        // A holder stopped while holding the fresh lock: the windows go back at the next look.
        platform::RobustLock lock(shared_->lock, platform::kSharedLockTimeoutMs);
        if (!lock.Taken())
            return false;
        std::lock_guard own(openMutex_);
        for (uint32_t window : open_) {
            if (SlotOf(*shared_, window) != nullptr || !platform::IsLiveWindow(window))
                continue;
            if (std::atomic<uint32_t> *slot = FreeSlot(*shared_))
                slot->store(window, std::memory_order_relaxed);
        }
        RecountClients(*shared_);
    }
    // Keepers asleep on the old words are woken to look too.
    RaiseEpoch(*shared_);
    shared_->runLock.WakeWaiters();
    return true;
}

void Driver::AwaitOwnerAfterRebuild()
{
    // The process that ran the receiver names it again as soon as its keeper has seen the
    // rebuild; a start here before that would find the port taken.
    const auto deadline = Clock::now() + kRebuildOwnerWait;
    while (shared_->ReceiverOwner.load(std::memory_order_acquire) == 0 && Clock::now() < deadline) {
        const platform::WordWait words[] = {{&shared_->ReceiverOwner, 0u}};
        platform::WaitForWords(words,
                               std::min(deadline, Clock::now() + std::chrono::milliseconds(10)));
    }
}

Driver::~Driver()
{
    RemoveStopHandover(keeper_);
    keeper_.Shutdown();
}

int32_t Driver::OpenDriver(uint32_t window)
{
    if (window == 0 || shared_ == nullptr)
        return WMD_ERR_INVALID;

    if (LookAfterShared() || rebuiltAtAttach_.exchange(false))
        AwaitOwnerAfterRebuild();
    const int32_t result = Register(window);
    if (result == WMD_OK) {
        std::lock_guard own(openMutex_);
        open_.push_back(window);
    }
    return result;
}

int32_t Driver::Register(uint32_t window)
{
    const auto giveUp = Clock::now() + kBusyWait;
    for (;;) {
        {
            platform::RobustLock lock(shared_->lock, platform::kSharedLockTimeoutMs);
            if (!lock.Taken())
                return WMD_ERR_BUSY;
            RepairClientTable(*shared_);
            std::atomic<uint32_t> *slot = FreeSlot(*shared_);
            if (slot == nullptr)
                return WMD_ERR_TABLE;
            if (shared_->ReceiverOwner.load(std::memory_order_acquire) != 0) {
                // A receiver runs (or waits for its device): only register. This process's
                // keeper stands ready to take over should the receiver's process end.
                slot->store(window, std::memory_order_relaxed);
                RecountClients(*shared_);
                keeper_.Watch();
                InstallStopHandover(keeper_);
                return WMD_OK;
            }
        }
        // No receiver runs anywhere: it starts here, on the keeper's thread, which holds the
        // run lock for as long as it runs here.
        const int32_t result = keeper_.StartFor(window);
        if (result == WMD_OK)
            InstallStopHandover(keeper_);
        if (result != ReceiverKeeper::kBusy)
            return result;
        if (Clock::now() > giveUp)
            return WMD_ERR_PORT; // another process holds the receiver's start and never ends it
        std::this_thread::sleep_for(kBusyPause);
    }
}

int32_t Driver::CloseDriver(uint32_t window)
{
    if (window == 0 || shared_ == nullptr)
        return WMD_ERR_INVALID;

    LookAfterShared();
    {
        std::lock_guard own(openMutex_);
        auto it = std::find(open_.begin(), open_.end(), window);
        if (it != open_.end())
            open_.erase(it);
    }
    int32_t owner = 0;
    bool await = false;
    {
        // A close that gives up changes nothing: the window stays registered until it is
        // destroyed, and then the next open or close gives its slot back.
        platform::RobustLock lock(shared_->lock, platform::kSharedLockTimeoutMs);
        if (!lock.Taken())
            return WMD_ERR_BUSY;
        std::atomic<uint32_t> *slot = SlotOf(*shared_, window);
        if (slot == nullptr)
            return WMD_ERR_TABLE;
        slot->store(0, std::memory_order_relaxed);
        RepairClientTable(*shared_);
        // The receiver's owner looks whether clients remain in its process.
        RaiseEpoch(*shared_);
        keeper_.Unwatch();
        owner = shared_->ReceiverOwner.load(std::memory_order_acquire);
        const bool closed = shared_->OpenCount.load(std::memory_order_relaxed) == 0;
        await = owner != 0 &&
                (closed || (owner == ThisProcess() && LiveClientsOf(*shared_, owner) == 0));
    }
    if (await)
        AwaitOwnerChange(owner);
    return WMD_OK;
}

void Driver::AwaitOwnerChange(int32_t owner)
{
    // Without the shared lock: the owner's keeper needs it to stop the receiver.
    const auto deadline = Clock::now() + kStopWait;
    while (Clock::now() < deadline) {
        if (shared_->ReceiverOwner.load(std::memory_order_acquire) != owner)
            return;
        if (!shared_->runLock.IsHeld())
            return; // its keeper is gone, and the port with its process
        const platform::WordWait words[] = {
            {&shared_->ReceiverOwner, static_cast<uint32_t>(owner)}};
        platform::WaitForWords(words,
                               std::min(deadline, Clock::now() + std::chrono::milliseconds(50)));
    }
}

Driver &ProcessDriver()
{
    // Created on the heap and deleted at exit (or unload) only by the process that created it:
    // a child made by fork alone has a copy of it but none of its threads, and must not wait for
    // them.
    static Driver *driver = new Driver(ProcessShared(), nullptr);
    static const int32_t creator = ThisProcess();
    struct Deleter {
        ~Deleter()
        {
            if (ThisProcess() == creator)
                delete driver;
        }
    };
    static Deleter deleter;
    return *driver;
}

} // namespace pembrix
