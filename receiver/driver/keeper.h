// SPDX-License-Identifier: MIT
// The keeper: the thread of one client process that runs the receiver for the whole system when
// the receiver falls to this process, and hands it on when this process leaves.
#pragma once

#include "platform/core/futex_wait.h"
#include "platform/pointer/pointer_backend.h"
#include "receiver/driver/held_input.h"
#include "receiver/driver/message_windows.h"
#include "receiver/receiver.h"
#include "receiver/tick/scan_code.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace pembrix {

struct PembrixShared;

/// One per process that has the driver open, started at its first open. The receiver runs in
/// the process whose keeper holds the shared run lock, and only while that keeper holds it: it
/// takes the lock before the receiver starts and lets it go only after the receiver has let go
/// of its port. The keepers of the other client processes sleep on the lock, so whenever its
/// holder lets go or dies (a clean exit, a kill at any moment), one of them is woken and starts
/// the receiver in its own process, exactly as a first open does, and first lets go of the key
/// and buttons the old receiver left held. A keeper whose process has no clients left stops the
/// receiver and lets the lock go, so the receiver always runs where a client lives. It also
/// restarts the receiver when its device went away, trying again until the device returns.
///
/// A first open starts the receiver on the opening thread, as it always did: that thread may
/// be running a library's constructor, and starting may load libraries (the pointer backend),
/// which a keeper thread could not do until that constructor returns. The keeper holds the run
/// lock for it meanwhile (it lends the lock). A takeover loads them on the keeper thread, with
/// the receiver already named, so that an open in this process never waits for that.
class ReceiverKeeper {
public:
    /// What StartFor returns when another process holds the run lock (it is starting, stopping
    /// or running the receiver): the caller looks again.
    static constexpr int32_t kBusy = 1;

    /// A keeper over `shared`, whose receiver opens its port with `openPort` (see Receiver).
    ReceiverKeeper(PembrixShared &shared, PortOpener openPort);
    /// Shuts down.
    ~ReceiverKeeper();
    ReceiverKeeper(const ReceiverKeeper &) = delete;
    ReceiverKeeper &operator=(const ReceiverKeeper &) = delete;

    /// When no receiver runs anywhere: registers `window` and starts the receiver in this
    /// process, on the calling thread, as the first open does. The open's result, or kBusy.
    int32_t StartFor(uint32_t window);
    /// This process registered a window: from now on the keeper is ready to take over. Under
    /// the shared lock.
    void Watch();
    /// This process closed a window: when none of its clients remain, the keeper stops the
    /// receiver here (letting another process take it over) and ends. Under the shared lock.
    void Unwatch();
    /// Sets what the keeper calls, on its thread, when it finds the shared data damaged or
    /// rebuilt by another process (the driver looks after it: Driver::LookAfterShared). Set
    /// once, before the first open.
    void SetSharedRepair(std::function<void()> repair) { sharedRepair_ = std::move(repair); }
    /// The shared data was rebuilt: what the keeper held in it is gone. A keeper that runs the
    /// receiver takes the fresh run lock and names the receiver again, or, should another
    /// process have taken the lock first, stops the receiver here. Any thread.
    void SharedRebuilt();

    /// This process leaves: stops the receiver if it runs here, lets the run lock go and ends
    /// the thread. Returns once it has; never waits for another process beyond the shared lock.
    void Shutdown();

    /// From the handler of a job-control stop, on any thread but the keeper's, before the
    /// process stops: when the receiver runs here and another process has clients, asks the
    /// keeper to stop it here and let the run lock go (so that a keeper there takes over), and
    /// waits until it has, a second or two at most. Async-signal-safe.
    void HandOverForStop();
    /// From the same handler once the process is continued: the keeper looks at the run lock
    /// again, finds it held by the process that took over, and stays a client. Async-signal-safe.
    void ResumeAfterStop();

    /// The receiver of this process (it runs only while this keeper holds the run lock).
    Receiver &receiver() { return receiver_; }
    /// The pointer backend opened by the last start here, with the reason it was chosen.
    const platform::OpenedPointer &pointer() const { return pointer_; }

private:
    /// The keeper's part in the run lock.
    enum class Mode {
        Idle,    ///< not holding it
        Lent,    ///< holding it for a thread of this process that starts the receiver
        Running, ///< holding it: the receiver runs here, or waits here for its device
    };
    /// A first open's loan of the run lock, as far as it got.
    enum class Loan {
        None,
        Asked,
        Lent,
        Refused,
        Started,
        Failed
    };

    bool EnsureThread(std::unique_lock<std::mutex> &lock);
    bool Borrow();
    void Run();
    void Settle(Loan loan);
    bool LookWhileIdle();
    bool LookWhileRunning();
    bool TakeCharge(bool ownerDied);
    void BeginRun(bool survivors);
    int32_t StartReceiverHere();
    void Publish();
    void TryStart();
    platform::WaitDeadline NextLook() const;
    void ScheduleRetry(std::chrono::milliseconds delay);
    void StopHere();
    void LetGo();
    void ReturnLoan(Loan outcome);
    void SetLocalClients(int count);
    void HandOverHere();
    bool OthersHaveClients() const;
    void Reclaim();

    PembrixShared &shared_;
    std::function<void()> sharedRepair_;
    std::atomic<bool> rebuilt_{false}; // SharedRebuilt() came; the keeper thread answers it
    Receiver receiver_;
    ClientBroadcast keys_;
    ButtonNotingSink buttons_;
    MessageServiceWindows windows_;
    platform::OpenedPointer pointer_;
    platform::WakeWord wake_; // bumped for the keeper: loans, opens, closes, the reader's end

    /// A hand-over for a stop, as far as it got (StopHandover); a futex word.
    std::atomic<uint32_t> handover_{0};
    std::atomic<int32_t> keeperThread_{0}; // the keeper thread's id while it runs

    // Only on the keeper thread (and, while the lock is lent, on the borrowing thread).
    Mode mode_ = Mode::Idle;
    std::optional<std::chrono::steady_clock::time_point> retryAt_; // next start while waiting
    std::chrono::milliseconds retryDelay_{0};                      // the wait before it
    int32_t deadOwner_ = 0; // the owner that died before this takeover, while its windows live
    std::chrono::steady_clock::time_point repairUntil_; // how long to wait for them
    // The shared lock stayed held (a stopped process holds it): when to look again, and a
    // takeover that waits for it, holding the run lock meanwhile.
    std::optional<std::chrono::steady_clock::time_point> lookAgainAt_;
    bool chargePending_ = false;
    bool chargeOwnerDied_ = false;

    std::mutex startMutex_; // one StartFor at a time
    std::mutex mutex_;      // guards what follows
    std::condition_variable answered_;
    std::thread thread_;
    bool running_ = false;
    bool shutdown_ = false;
    int localClients_ = 0; // windows this process has registered, as far as it knows
    Loan loan_ = Loan::None;
};

} // namespace pembrix
