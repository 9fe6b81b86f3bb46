// SPDX-License-Identifier: MIT
#include "receiver/driver/keeper.h"

#include "pembrix/pembrix.h"
#include "platform/shared/robust_mutex.h"
#include "receiver/driver/client_table.h"
#include "receiver/driver/driver.h"
#include "receiver/driver/shared_data.h"
#include "receiver/pointer/pointer_setting.h"
#include "receiver/pointer/pointer_standby.h"

#include <algorithm>
#include <csignal>
#include <cstring>
#include <string>
#include <system_error>
#include <unistd.h>

namespace pembrix {

namespace {

// How soon a keeper whose receiver cannot start tries again: soon at first (a killed owner's
// process lets go of the port only as it finishes dying, a little after the takeover began),
// then less often, while a device that went away stays away.
constexpr std::chrono::milliseconds kFirstRetry{5};
constexpr std::chrono::milliseconds kRetryEvery{250};
// How often a first open that waits for its keeper looks whether a receiver was named meanwhile.
constexpr std::chrono::milliseconds kLoanLook{10};
// After a takeover from a process that died: how often, and how long at most, the table is
// repaired again until that process's windows have gone too.
constexpr std::chrono::milliseconds kDeadOwnerLook{10};
constexpr std::chrono::milliseconds kDeadOwnerWait{2000};
// A hand-over for a stop: asked by the signal handler, taken on by the keeper, done (the process
// is stopped, or about to be, without the receiver) or declined (nobody else to take it).
enum StopHandover : uint32_t {
    kNoHandover = 0,
    kHandoverAsked,
    kHandingOver,
    kHandedOver,
    kHandoverDeclined,
};
// How long the handler waits for the keeper to take a hand-over on, and then for it to finish.
constexpr std::chrono::milliseconds kHandoverAnswer{1500};
constexpr std::chrono::milliseconds kHandoverFinish{2500};

// How soon a keeper that found the shared lock held for a whole wait (its holder is stopped)
// looks again.
constexpr std::chrono::milliseconds kBusyLook{250};

int32_t ThisProcess()
{
    return static_cast<int32_t>(getpid());
}

void SetOwner(PembrixShared &shared, int32_t pid)
{
    shared.ReceiverOwner.store(pid, std::memory_order_release);
    platform::WakeWordWaiters(&shared.ReceiverOwner); // closes that wait for the receiver's stop
}

// Release order: whoever sees the receiver no longer waiting sees it started. Its waiters are
// the tools that tell a person when the receiver's device goes and comes back: woken on a
// change only, not on each retry of a start while the device is away.
void SetWaiting(PembrixShared &shared, bool waiting)
{
    if (shared.ReceiverWaiting.exchange(waiting ? 1 : 0, std::memory_order_acq_rel) !=
        (waiting ? 1u : 0u))
        platform::WakeWordWaiters(&shared.ReceiverWaiting);
}

} // namespace

ReceiverKeeper::ReceiverKeeper(PembrixShared &shared, PortOpener openPort)
    : shared_(shared), receiver_(std::move(openPort)), keys_(shared, &wake_), buttons_(shared)
{
}

ReceiverKeeper::~ReceiverKeeper()
{
    Shutdown();
}

// ---- The process's other threads ----------------------------------------------------------

bool ReceiverKeeper::EnsureThread(std::unique_lock<std::mutex> &lock)
{
    if (shutdown_)
        return false;
    if (running_)
        return true;
    if (thread_.joinable()) {
        // It decided to end; wait for it outside the lock, then look again.
        std::thread ended = std::move(thread_);
        lock.unlock();
        ended.join();
        lock.lock();
        if (running_ || shutdown_)
            return running_;
    }
    try {
        thread_ = std::thread(&ReceiverKeeper::Run, this);
    } catch (const std::system_error &) {
        return false;
    }
    running_ = true;
    return true;
}

int32_t ReceiverKeeper::StartFor(uint32_t window)
{
    std::lock_guard one(startMutex_);
    {
        std::unique_lock lock(mutex_);
        if (!EnsureThread(lock))
            return WMD_ERR_INVALID;
        loan_ = Loan::Asked;
    }
    wake_.Wake();
    if (!Borrow())
        return kBusy;

    // The run lock is held for this thread: start here, exactly as a first open does.
    int32_t result = WMD_OK;
    {
        platform::RobustLock lock(shared_.lock, platform::kSharedLockTimeoutMs);
        if (!lock.Taken()) {
            ReturnLoan(Loan::Failed);
            return WMD_ERR_BUSY;
        }
        RepairClientTable(shared_);
        // Whoever the data names as running the receiver no longer holds the run lock.
        SetWaiting(shared_, false);
        SetOwner(shared_, 0);
        const bool survivors = shared_.OpenCount.load(std::memory_order_relaxed) > 0;
        std::atomic<uint32_t> *slot = FreeSlot(shared_);
        if (slot == nullptr) {
            result = WMD_ERR_TABLE;
        } else {
            slot->store(window, std::memory_order_relaxed);
            RecountClients(shared_);
            BeginRun(survivors);
            result = StartReceiverHere();
            if (result == WMD_OK) {
                Publish();
            } else {
                // A failed first open registers nothing.
                slot->store(0, std::memory_order_relaxed);
                RecountClients(shared_);
            }
        }
    }
    ReturnLoan(result == WMD_OK ? Loan::Started : Loan::Failed);
    return result;
}

bool ReceiverKeeper::Borrow()
{
    std::unique_lock lock(mutex_);
    while (loan_ == Loan::Asked) {
        // A receiver named meanwhile (maybe a takeover here, whose keeper may be loading a
        // library that this thread's caller is loading too): register with it instead.
        if (shared_.ReceiverOwner.load(std::memory_order_acquire) != 0) {
            loan_ = Loan::None;
            return false;
        }
        answered_.wait_for(lock, kLoanLook);
    }
    const bool lent = loan_ == Loan::Lent;
    if (!lent)
        loan_ = Loan::None;
    return lent;
}

void ReceiverKeeper::ReturnLoan(Loan outcome)
{
    {
        std::lock_guard lock(mutex_);
        loan_ = outcome;
    }
    wake_.Wake();
    // Until the keeper has taken the receiver over (or let the lock go), the next first open
    // of this process must not ask again.
    std::unique_lock lock(mutex_);
    answered_.wait(lock, [this] { return loan_ == Loan::None || !running_; });
}

void ReceiverKeeper::Watch()
{
    std::unique_lock lock(mutex_);
    ++localClients_;
    EnsureThread(lock);
    lock.unlock();
    wake_.Wake(); // a keeper about to end sees it and stays
}

void ReceiverKeeper::Unwatch()
{
    {
        std::lock_guard lock(mutex_);
        if (localClients_ > 0)
            --localClients_;
    }
    wake_.Wake();
}

void ReceiverKeeper::SharedRebuilt()
{
    rebuilt_.store(true, std::memory_order_release);
    wake_.Wake();
}

void ReceiverKeeper::Shutdown()
{
    std::thread thread;
    {
        std::lock_guard lock(mutex_);
        shutdown_ = true;
        thread = std::move(thread_);
    }
    wake_.Wake();
    if (thread.joinable())
        thread.join();
}

void ReceiverKeeper::SetLocalClients(int count)
{
    std::lock_guard lock(mutex_);
    localClients_ = count;
}

// ---- The keeper thread ----------------------------------------------------------------------

void ReceiverKeeper::Run()
{
    // A job-control stop is handled on another thread, which waits for this one.
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGTSTP);
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);
    keeperThread_.store(static_cast<int32_t>(gettid()), std::memory_order_release);
    for (;;) {
        // Taken before the look: whatever changes after it wakes the waits below at once.
        const uint32_t seen = wake_.Seen();
        const uint32_t epoch = shared_.ReceiverEpoch.load(std::memory_order_acquire);
        Loan loan;
        {
            std::lock_guard lock(mutex_);
            if (shutdown_)
                break;
            loan = loan_;
        }
        Settle(loan);
        // Damage found by the tick (which woke this thread), or a rebuild by another process
        // (which raised the epoch): the driver rebuilds or adopts the data and registers this
        // process's windows again; the keeper takes back what it held.
        if (sharedRepair_ && !SharedLooksIntact(shared_))
            sharedRepair_();
        if (rebuilt_.exchange(false, std::memory_order_acq_rel))
            Reclaim();
        if (handover_.load(std::memory_order_acquire) == kHandoverAsked)
            HandOverHere();
        // Handed over for a stop: the run lock is not taken back before the process is
        // continued, or this keeper would take the receiver back at once.
        const bool suspended = handover_.load(std::memory_order_acquire) == kHandedOver;
        bool stay = true;
        if (suspended)
            stay = true;
        else if (mode_ == Mode::Idle)
            stay = LookWhileIdle();
        else if (mode_ == Mode::Running)
            stay = LookWhileRunning();
        if (!stay) {
            std::lock_guard lock(mutex_);
            // Nothing here needs the receiver: end, unless something came in since the look (a
            // loan or a registration is in place before its wake-up).
            if (!shutdown_ && wake_.Seen() == seen && loan_ == Loan::None && localClients_ == 0) {
                running_ = false;
                break;
            }
            continue;
        }
        if (suspended) {
            const platform::WordWait words[] = {wake_.Waiting(seen)};
            platform::WaitForWords(words, std::nullopt);
        } else if (mode_ == Mode::Idle) {
            const platform::WordWait words[] = {wake_.Waiting(seen)};
            shared_.runLock.WaitWhileHeld(words, std::nullopt);
        } else {
            const platform::WordWait words[] = {wake_.Waiting(seen),
                                                {&shared_.ReceiverEpoch, epoch}};
            platform::WaitForWords(words, mode_ == Mode::Running ? NextLook() : std::nullopt);
        }
    }

    if (mode_ != Mode::Idle) {
        // The process leaves. Only the stop here: the message service may already be gone, and
        // the keeper that takes over repairs the table. Leaving never waits for a stopped
        // holder of the shared lock: without it the receiver stops all the same, and the
        // next holder of the run lock clears the owner this process leaves named.
        {
            platform::RobustLock lock(shared_.lock, platform::kSharedLockTimeoutMs);
            if (lock.Taken())
                StopHere();
            else
                receiver_.StopReceiver();
        }
        LetGo();
    } else {
        // A wake-up this keeper took may have been meant for the run lock's next holder.
        shared_.runLock.WakeWaiters();
    }
    {
        std::lock_guard lock(mutex_);
        running_ = false;
        // Nobody answers from now on.
        if (loan_ == Loan::Asked)
            loan_ = Loan::Refused;
        else if (loan_ != Loan::Refused)
            loan_ = Loan::None;
    }
    answered_.notify_all();
}

void ReceiverKeeper::Settle(Loan loan)
{
    if (loan != Loan::Asked && loan != Loan::Started && loan != Loan::Failed)
        return;
    std::unique_lock lock(mutex_);
    // Under the lock throughout: an open that withdraws its request does so under it too, so a
    // loan is never made to a thread that has gone.
    if (loan_ != loan)
        return;
    switch (loan) {
    case Loan::Asked:
        if (mode_ == Mode::Running) {
            loan_ = Loan::Refused; // a receiver runs here: the open registers with it
        } else if (mode_ == Mode::Lent || shared_.runLock.TryLockAmongWaiters()) {
            mode_ = Mode::Lent;
            loan_ = Loan::Lent;
        } else {
            loan_ = Loan::Refused;
        }
        break;
    case Loan::Started:
        mode_ = Mode::Running;
        loan_ = Loan::None;
        break;
    default: // Failed
        LetGo();
        loan_ = Loan::None;
        break;
    }
    lock.unlock();
    answered_.notify_all();
}

void ReceiverKeeper::Reclaim()
{
    if (mode_ != Mode::Running)
        return; // an idle keeper sleeps on the fresh run lock from now on; a lent one is
                // answered by the open that borrowed it
    if (shared_.runLock.TryLockAmongWaiters()) {
        // With a stopped holder of the lock the status waits for the next look while running.
        platform::RobustLock lock(shared_.lock, platform::kSharedLockTimeoutMs);
        if (lock.Taken() && receiver_.IsRunning())
            Publish();
        else if (lock.Taken())
            SetWaiting(shared_, true);
        SetOwner(shared_, ThisProcess());
        return;
    }
    // Another process took the fresh lock first and starts the receiver as soon as this one
    // has let go of the port. The lock is not ours to release.
    receiver_.StopReceiver();
    retryAt_.reset();
    deadOwner_ = 0;
    mode_ = Mode::Idle;
}

bool ReceiverKeeper::LookWhileIdle()
{
    {
        std::lock_guard lock(mutex_);
        if (localClients_ == 0)
            return false; // nobody here to take over for
    }
    bool ownerDied = false;
    if (!shared_.runLock.TryLockAmongWaiters(&ownerDied))
        return true; // another process runs the receiver, or is starting or stopping it
    mode_ = Mode::Running;
    return TakeCharge(ownerDied);
}

bool ReceiverKeeper::TakeCharge(bool ownerDied)
{
    bool survivors = false;
    int here = 0;
    {
        platform::RobustLock lock(shared_.lock, platform::kSharedLockTimeoutMs);
        if (!lock.Taken()) {
            // The run lock stays here; the takeover is tried again shortly (LookWhileRunning).
            chargePending_ = true;
            chargeOwnerDied_ = chargeOwnerDied_ || ownerDied;
            lookAgainAt_ = std::chrono::steady_clock::now() + kBusyLook;
            return true;
        }
        chargePending_ = false;
        ownerDied = ownerDied || chargeOwnerDied_;
        chargeOwnerDied_ = false;
        // A process that died is finished off thread by thread: its windows may still live
        // for a moment after the holder of the run lock is gone. They are looked at again
        // shortly (LookWhileRunning) until they have gone too.
        deadOwner_ = ownerDied ? shared_.ReceiverOwner.load(std::memory_order_acquire) : 0;
        repairUntil_ = std::chrono::steady_clock::now() + kDeadOwnerWait;
        RepairClientTable(shared_);
        here = LiveClientsOf(shared_, ThisProcess());
        SetLocalClients(here);
        survivors = shared_.OpenCount.load(std::memory_order_relaxed) > 0;
        // Whoever the data named no longer holds the run lock: it stopped, or its process died.
        // The receiver is named here at once, so that opens anywhere register from now on,
        // while the pointer backend and the port are opened outside the shared lock.
        SetWaiting(shared_, here > 0);
        SetOwner(shared_, here > 0 ? ThisProcess() : 0);
    }
    if (here == 0) {
        LetGo(); // nobody here needs it
        return false;
    }
    BeginRun(survivors);
    retryDelay_ = std::chrono::milliseconds(0);
    TryStart();
    return true;
}

bool ReceiverKeeper::LookWhileRunning()
{
    if (chargePending_)
        return TakeCharge(false);
    bool stop = false;
    bool gone = false;
    {
        platform::RobustLock lock(shared_.lock, platform::kSharedLockTimeoutMs);
        if (!lock.Taken()) {
            lookAgainAt_ = std::chrono::steady_clock::now() + kBusyLook;
            return true; // nothing is decided while a stopped process holds the shared data
        }
        lookAgainAt_.reset();
        RepairClientTable(shared_);
        const int here = LiveClientsOf(shared_, ThisProcess());
        SetLocalClients(here);
        if (deadOwner_ != 0 && (LiveClientsOf(shared_, deadOwner_) == 0 ||
                                std::chrono::steady_clock::now() > repairUntil_))
            deadOwner_ = 0; // its windows have gone, and the table with them
        stop = here == 0;
        if (stop) {
            // No client of this process remains: the receiver goes where clients are.
            StopHere();
        } else if (receiver_.IsRunning() && receiver_.ReaderEnded()) {
            gone = true;
            SetWaiting(shared_, true);
        }
    }
    if (stop) {
        LetGo();
        return false;
    }
    if (gone) {
        // The device went away. What the receiver held is let go of now, not when the device
        // returns; then the receiver starts again as soon as it can.
        receiver_.StopReceiver();
        BeginRun(true);
        ScheduleRetry(std::chrono::milliseconds(0));
    }
    if (!receiver_.IsRunning() && retryAt_ && std::chrono::steady_clock::now() >= *retryAt_)
        TryStart();
    return true;
}

void ReceiverKeeper::BeginRun(bool survivors)
{
    // The pointer backend is chosen afresh, like every other setting of a start.
    pointer_ = platform::OpenPointerBackend(PointerBackendSetting(),
                                            platform::PointerEnvironment::FromProcess());
    buttons_.SetTarget(pointer_.sink.get());
    if (survivors) {
        ReleaseHeldInput(shared_, pointer_.sink.get());
    } else {
        // Nobody saw the key pressed; the buttons, though, are held down in the system.
        ReleaseHeldButtons(shared_, pointer_.sink.get());
        ForgetHeldInput(shared_);
    }
}

int32_t ReceiverKeeper::StartReceiverHere()
{
    TickOutputs outputs;
    outputs.pointer = &buttons_;
    outputs.windows = &windows_;
    outputs.standbyWindow = &shared_.StandbyWindow;
    outputs.keys = &keys_;
    receiver_.SetTickOutputs(outputs);
    receiver_.SetReaderEndWake(&wake_);
    if (!receiver_.StartReceiver())
        return OpenResultForStatus(receiver_.OpenStatus());
    return WMD_OK;
}

void ReceiverKeeper::Publish()
{
    shared_.StandbyWindow.store(FindStandbyWindow(windows_), std::memory_order_relaxed);
    WriteTextField(shared_.ReceiverPortName, receiver_.portName());
    WriteTextField(shared_.ReceiverDevicePath, receiver_.devicePath());
    WriteTextField(shared_.PointerBackendName, platform::PointerBackendName(pointer_.backend));
    WriteTextField(shared_.PointerReason, pointer_.reason);
    SetOwner(shared_, ThisProcess());
    SetWaiting(shared_, false); // last: whoever sees it no longer waiting sees it started
}

void ReceiverKeeper::TryStart()
{
    // Outside the shared lock: the port search may take a while, and nobody else starts a
    // receiver while this keeper holds the run lock.
    const int32_t result = StartReceiverHere();
    platform::RobustLock lock(shared_.lock, platform::kSharedLockTimeoutMs);
    if (!lock.Taken()) {
        // Not published, so not running: started again once the shared data is free.
        receiver_.StopReceiver();
        ScheduleRetry(kRetryEvery);
        return;
    }
    if (result == WMD_OK) {
        Publish();
        retryAt_.reset();
        return;
    }
    SetWaiting(shared_, true);
    ScheduleRetry(std::clamp(retryDelay_ * 2, kFirstRetry, kRetryEvery));
}

platform::WaitDeadline ReceiverKeeper::NextLook() const
{
    platform::WaitDeadline at = retryAt_;
    if (lookAgainAt_ && (!at || *lookAgainAt_ < *at))
        at = lookAgainAt_;
    if (deadOwner_ != 0) {
        const auto repair = std::chrono::steady_clock::now() + kDeadOwnerLook;
        if (!at || repair < *at)
            at = repair;
    }
    return at;
}

void ReceiverKeeper::ScheduleRetry(std::chrono::milliseconds delay)
{
    retryDelay_ = delay;
    retryAt_ = std::chrono::steady_clock::now() + delay;
}

void ReceiverKeeper::StopHere()
{
    receiver_.StopReceiver();
    retryAt_.reset();
    lookAgainAt_.reset();
    deadOwner_ = 0;
    SetWaiting(shared_, false);
    if (shared_.OpenCount.load(std::memory_order_relaxed) == 0) {
        // The driver is closed: nobody remains to be told about a key left pressed.
        shared_.StandbyWindow.store(0, std::memory_order_relaxed);
        ForgetHeldInput(shared_);
    }
    SetOwner(shared_, 0); // last: a close waiting for the stop returns once it sees this
}

// ---- A job-control stop -----------------------------------------------------------------------

void ReceiverKeeper::HandOverForStop()
{
    if (shared_.ReceiverOwner.load(std::memory_order_acquire) != ThisProcess() ||
        keeperThread_.load(std::memory_order_acquire) == static_cast<int32_t>(gettid()))
        return;
    uint32_t state = kNoHandover;
    if (!handover_.compare_exchange_strong(state, kHandoverAsked, std::memory_order_acq_rel))
        return;
    wake_.Wake();
    const auto asked = std::chrono::steady_clock::now();
    for (;;) {
        state = handover_.load(std::memory_order_acquire);
        if (state == kHandedOver || state == kHandoverDeclined)
            return;
        const auto now = std::chrono::steady_clock::now();
        if (state == kHandoverAsked && now >= asked + kHandoverAnswer) {
            // The keeper does not get to it (it waits for the shared lock, or it is the thread
            // this handler interrupted): withdrawn, and the process stops with the receiver.
            if (handover_.compare_exchange_strong(state, kNoHandover, std::memory_order_acq_rel))
                return;
            continue;
        }
        if (now >= asked + kHandoverFinish)
            return;
        const platform::WordWait words[] = {{&handover_, state}};
        platform::WaitForWords(words, now + std::chrono::milliseconds(50));
    }
}

void ReceiverKeeper::ResumeAfterStop()
{
    handover_.store(kNoHandover, std::memory_order_release);
    platform::WakeWordWaiters(&handover_);
    wake_.Wake();
}

bool ReceiverKeeper::OthersHaveClients() const
{
    return shared_.OpenCount.load(std::memory_order_relaxed) >
           LiveClientsOf(shared_, ThisProcess());
}

void ReceiverKeeper::HandOverHere()
{
    bool handed = false;
    if (mode_ == Mode::Running) {
        platform::RobustLock lock(shared_.lock, platform::kSharedLockTimeoutMs);
        uint32_t asked = kHandoverAsked;
        if (lock.Taken()) {
            RepairClientTable(shared_);
            // Taken on only while the handler still waits for it.
            if (OthersHaveClients() &&
                handover_.compare_exchange_strong(asked, kHandingOver, std::memory_order_acq_rel)) {
                StopHere();
                handed = true;
            }
        }
    }
    if (handed) {
        // The release wakes a keeper of another process, which takes over as after an exit.
        LetGo();
        uint32_t handing = kHandingOver;
        handover_.compare_exchange_strong(handing, kHandedOver, std::memory_order_acq_rel);
    } else {
        uint32_t asked = kHandoverAsked;
        handover_.compare_exchange_strong(asked, kHandoverDeclined, std::memory_order_acq_rel);
    }
    platform::WakeWordWaiters(&handover_);
}

void ReceiverKeeper::LetGo()
{
    mode_ = Mode::Idle;
    shared_.runLock.Unlock(); // wakes a keeper sleeping on it, which takes over if it has clients
}

} // namespace pembrix
