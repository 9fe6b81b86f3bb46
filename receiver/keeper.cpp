#include "receiver/keeper.h"

#include "pembrix/pembrix.h"
#include "platform/shared/robust_mutex.h"
#include "receiver/client_table.h"
#include "receiver/driver.h"
#include "receiver/pointer_setting.h"
#include "receiver/pointer_standby.h"
#include "receiver/shared_data.h"

#include <algorithm>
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

int32_t ThisProcess()
{
    return static_cast<int32_t>(getpid());
}

// Copies `text` into a fixed field of the shared data, cut short to fit, always terminated.
template <size_t N> void CopyField(char (&field)[N], const std::string &text)
{
    const size_t length = std::min(text.size(), N - 1);
    std::memcpy(field, text.data(), length);
    std::memset(field + length, 0, N - length);
}

void SetOwner(PembrixShared &shared, int32_t pid)
{
    shared.ReceiverOwner.store(pid, std::memory_order_release);
    platform::WakeWordWaiters(&shared.ReceiverOwner); // closes that wait for the receiver's stop
}

} // namespace

ReceiverKeeper::ReceiverKeeper(PembrixShared &shared, PortOpener openPort)
    : shared_(shared), receiver_(std::move(openPort)), keys_(shared), buttons_(shared)
{
}

ReceiverKeeper::~ReceiverKeeper()
{
    Shutdown();
}

// ---- Requests from the process's other threads --------------------------------------------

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
    std::unique_lock lock(mutex_);
    if (!EnsureThread(lock))
        return WMD_ERR_INVALID;
    request_ = Request{window, false, 0};
    lock.unlock();
    wake_.Wake();
    lock.lock();
    answered_.wait(lock, [this] { return request_.answered; });
    const int32_t result = request_.result;
    request_ = Request{};
    return result;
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

void ReceiverKeeper::Answer(int32_t result)
{
    {
        std::lock_guard lock(mutex_);
        request_.answered = true;
        request_.result = result;
    }
    answered_.notify_all();
}

void ReceiverKeeper::SetLocalClients(int count)
{
    std::lock_guard lock(mutex_);
    localClients_ = count;
}

// ---- The keeper thread ----------------------------------------------------------------------

void ReceiverKeeper::Run()
{
    for (;;) {
        // Taken before the look: whatever changes after it wakes the waits below at once.
        const uint32_t seen = wake_.Seen();
        const uint32_t epoch = shared_.ReceiverEpoch.load(std::memory_order_acquire);
        Request request;
        {
            std::lock_guard lock(mutex_);
            if (shutdown_)
                break;
            if (request_.window != 0 && !request_.answered)
                request = request_;
        }
        const bool stay = holding_ ? LookWhileHolding(request) : LookWhileWaiting(request);
        if (!stay) {
            std::lock_guard lock(mutex_);
            // Nothing here needs the receiver: end, unless something came in since the look.
            if (!shutdown_ && wake_.Seen() == seen) {
                running_ = false;
                break;
            }
            continue;
        }
        if (holding_) {
            const platform::WordWait words[] = {wake_.Waiting(seen),
                                                {&shared_.ReceiverEpoch, epoch}};
            platform::WaitForWords(words, retryAt_);
        } else {
            const platform::WordWait words[] = {wake_.Waiting(seen)};
            shared_.runLock.WaitWhileHeld(words, std::nullopt);
        }
    }

    if (holding_) {
        // The process leaves. Only the stop here: the message service may already be gone, and
        // the keeper that takes over repairs the table.
        {
            platform::RobustLock lock(shared_.lock);
            StopHere();
        }
        LetGo();
    } else {
        // A wake-up this keeper took may have been meant for the run lock's next holder.
        shared_.runLock.WakeWaiters();
    }
    std::lock_guard lock(mutex_);
    running_ = false;
    if (request_.window != 0 && !request_.answered) {
        request_.answered = true;
        request_.result = WMD_ERR_INVALID;
        answered_.notify_all();
    }
}

bool ReceiverKeeper::LookWhileWaiting(const Request &request)
{
    if (!shared_.runLock.TryLockAmongWaiters()) {
        // Another process runs the receiver, or is starting or stopping it.
        if (request.window != 0)
            Answer(kBusy);
        std::lock_guard lock(mutex_);
        return localClients_ > 0;
    }
    holding_ = true;
    return TakeCharge(request);
}

bool ReceiverKeeper::TakeCharge(const Request &request)
{
    {
        platform::RobustLock lock(shared_.lock);
        RepairClientTable(shared_);
        // Whoever the data names as running the receiver no longer holds the run lock: it
        // stopped, or its process died.
        shared_.ReceiverWaiting.store(0, std::memory_order_relaxed);
        SetOwner(shared_, 0);
        const bool survivors = shared_.OpenCount.load(std::memory_order_relaxed) > 0;
        std::atomic<uint32_t> *slot = RegisterRequest(request);
        int here = LiveClientsOf(shared_, ThisProcess());
        SetLocalClients(here);
        if (here > 0 || slot != nullptr) {
            BeginRun(survivors);
            const int32_t result = StartHere();
            if (result == WMD_OK) {
                if (slot != nullptr)
                    Answer(WMD_OK);
                return true;
            }
            if (slot != nullptr) {
                // A failed first open registers nothing.
                slot->store(0, std::memory_order_relaxed);
                RecountClients(shared_);
                Answer(result);
                here = LiveClientsOf(shared_, ThisProcess());
            }
            if (here > 0) {
                // The receiver fell to this process and cannot start yet: try again shortly,
                // named as its owner so that opens elsewhere go on registering.
                SetOwner(shared_, ThisProcess());
                shared_.ReceiverWaiting.store(1, std::memory_order_relaxed);
                ScheduleRetry(kFirstRetry);
                return true;
            }
        }
    }
    LetGo();
    return false;
}

bool ReceiverKeeper::LookWhileHolding(const Request &request)
{
    {
        platform::RobustLock lock(shared_.lock);
        RepairClientTable(shared_);
        if (RegisterRequest(request) != nullptr)
            Answer(WMD_OK); // the receiver runs here, or waits here for its device
        const int here = LiveClientsOf(shared_, ThisProcess());
        SetLocalClients(here);
        if (here > 0) {
            if (receiver_.IsRunning() && receiver_.ReaderEnded()) {
                // The device went away. What the receiver held is let go of now, not when the
                // device returns; then the receiver starts again as soon as it can.
                receiver_.StopReceiver();
                BeginRun(true);
                shared_.ReceiverWaiting.store(1, std::memory_order_relaxed);
                ScheduleRetry(std::chrono::milliseconds(0));
            }
            if (!receiver_.IsRunning() && retryAt_ && std::chrono::steady_clock::now() >= *retryAt_)
                RetryStart();
            return true;
        }
        // No client of this process remains: the receiver goes where clients are.
        StopHere();
    }
    LetGo();
    return false;
}

std::atomic<uint32_t> *ReceiverKeeper::RegisterRequest(const Request &request)
{
    if (request.window == 0)
        return nullptr;
    std::atomic<uint32_t> *slot = FreeSlot(shared_);
    if (slot == nullptr) {
        Answer(WMD_ERR_TABLE);
        return nullptr;
    }
    slot->store(request.window, std::memory_order_relaxed);
    RecountClients(shared_);
    return slot;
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

int32_t ReceiverKeeper::StartHere()
{
    TickOutputs outputs;
    outputs.pointer = &buttons_;
    outputs.windows = &windows_;
    outputs.standbyWindow = &shared_.StandbyWindow;
    outputs.keys = &keys_;
    receiver_.SetTickOutputs(outputs);
    receiver_.SetReaderEndWake(&wake_);
    if (receiver_.StartReceiver() != 1)
        return OpenResultForStatus(receiver_.OpenStatus());

    shared_.StandbyWindow.store(FindStandbyWindow(windows_), std::memory_order_relaxed);
    std::string devicePath;
    if (!PortDevicePath(receiver_.portName(), &devicePath))
        devicePath.clear();
    CopyField(shared_.ReceiverPortName, receiver_.portName());
    CopyField(shared_.ReceiverDevicePath, devicePath);
    CopyField(shared_.PointerBackendName, platform::PointerBackendName(pointer_.backend));
    CopyField(shared_.PointerReason, pointer_.reason);
    shared_.ReceiverWaiting.store(0, std::memory_order_relaxed);
    SetOwner(shared_, ThisProcess());
    retryAt_.reset();
    return WMD_OK;
}

void ReceiverKeeper::ScheduleRetry(std::chrono::milliseconds delay)
{
    retryDelay_ = delay;
    retryAt_ = std::chrono::steady_clock::now() + delay;
}

void ReceiverKeeper::RetryStart()
{
    if (StartHere() != WMD_OK)
        ScheduleRetry(std::clamp(retryDelay_ * 2, kFirstRetry, kRetryEvery));
}

void ReceiverKeeper::StopHere()
{
    receiver_.StopReceiver();
    retryAt_.reset();
    shared_.ReceiverWaiting.store(0, std::memory_order_relaxed);
    SetOwner(shared_, 0);
    if (shared_.OpenCount.load(std::memory_order_relaxed) == 0) {
        // The driver is closed: nobody remains to be told about a key left pressed.
        shared_.StandbyWindow.store(0, std::memory_order_relaxed);
        ForgetHeldInput(shared_);
    }
}

void ReceiverKeeper::LetGo()
{
    holding_ = false;
    shared_.runLock.Unlock(); // wakes a keeper sleeping on it, which takes over if it has clients
}

} // namespace pembrix
