#include "receiver/driver.h"

#include "pembrix/pembrix.h"
#include "platform/messaging/window_messages.h"
#include "platform/shared/robust_mutex.h"
#include "receiver/pointer_setting.h"
#include "receiver/pointer_standby.h"
#include "receiver/shared_data.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <chrono>
#include <csignal>
#include <thread>
#include <unistd.h>

namespace pembrix {

namespace {

// How long the last close waits for a receiver in another process to let go of its port. Its
// reader notices within one read time-out (at most 200 ms).
constexpr std::chrono::milliseconds kRemoteStopWait{2000};

// Copies `text` into a fixed field of the shared data, cut short to fit, always terminated.
template <size_t N> void CopyField(char (&field)[N], const std::string &text)
{
    const size_t length = std::min(text.size(), N - 1);
    std::memcpy(field, text.data(), length);
    std::memset(field + length, 0, N - length);
}

bool ProcessIsGone(int32_t pid)
{
    return pid <= 0 || (kill(pid, 0) != 0 && errno == ESRCH);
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
    : shared_(shared), receiver_(std::move(openPort))
{
}

Driver::~Driver()
{
    receiver_.StopReceiver();
}

int32_t Driver::StartHere()
{
    // The pointer backend is chosen afresh at each start, like every other setting.
    pointer_ = platform::OpenPointerBackend(PointerBackendSetting(),
                                            platform::PointerEnvironment::FromProcess());
    TickOutputs outputs;
    outputs.pointer = pointer_.sink.get();
    outputs.windows = &windows_;
    outputs.standbyWindow = &shared_->StandbyWindow;
    outputs.keys = &keys_;
    receiver_.SetTickOutputs(outputs);
    receiver_.SetSharedRun(&shared_->ReceiverEpoch, &shared_->ReceiverOwner);

    if (receiver_.StartReceiver() != 1)
        return OpenResultForStatus(receiver_.OpenStatus());
    shared_->StandbyWindow.store(FindStandbyWindow(windows_), std::memory_order_relaxed);
    RecordStart();
    return WMD_OK;
}

void Driver::RecordStart()
{
    std::string devicePath;
    if (!PortDevicePath(receiver_.portName(), &devicePath))
        devicePath.clear();
    CopyField(shared_->ReceiverPortName, receiver_.portName());
    CopyField(shared_->ReceiverDevicePath, devicePath);
    CopyField(shared_->PointerBackendName, platform::PointerBackendName(pointer_.backend));
    CopyField(shared_->PointerReason, pointer_.reason);
}

int32_t Driver::OpenDriver(uint32_t window)
{
    if (window == 0 || shared_ == nullptr)
        return WMD_ERR_INVALID;

    platform::RobustLock lock(shared_->lock);
    ReleaseDeadClients();
    std::atomic<uint32_t> *slot = nullptr;
    for (std::atomic<uint32_t> &s : shared_->ClientTable) {
        if (s.load(std::memory_order_relaxed) == 0) {
            slot = &s;
            break;
        }
    }
    if (slot == nullptr)
        return WMD_ERR_TABLE;
    slot->store(window, std::memory_order_relaxed);

    const int32_t count = shared_->OpenCount.load(std::memory_order_relaxed);
    if (count != 0 && shared_->ReceiverOwner.load(std::memory_order_acquire) != 0) {
        shared_->OpenCount.fetch_add(1, std::memory_order_relaxed);
        return WMD_OK;
    }
    // Either nobody has the driver open, or the process that ran the receiver ended while
    // clients remained: start it here.
    const int32_t result = StartHere();
    if (result != WMD_OK) {
        slot->store(0, std::memory_order_relaxed);
        return result;
    }
    shared_->OpenCount.store(count + 1, std::memory_order_relaxed);
    return WMD_OK;
}

int32_t Driver::CloseDriver(uint32_t window)
{
    if (window == 0 || shared_ == nullptr)
        return WMD_ERR_INVALID;

    platform::RobustLock lock(shared_->lock);
    for (std::atomic<uint32_t> &s : shared_->ClientTable) {
        if (s.load(std::memory_order_relaxed) != window)
            continue;
        s.store(0, std::memory_order_relaxed);
        shared_->OpenCount.fetch_sub(1, std::memory_order_relaxed);
        ReleaseDeadClients();
        return WMD_OK;
    }
    return WMD_ERR_TABLE;
}

void Driver::ReleaseDeadClients()
{
    // A process that ends without closing leaves its window and its count behind, and nobody
    // would ever give them back: while any client lived, the receiver could never be started
    // again. Windows that are no longer live give back their slot and count here, under the lock.
    for (std::atomic<uint32_t> &s : shared_->ClientTable) {
        const uint32_t w = s.load(std::memory_order_relaxed);
        if (w != 0 && !platform::IsLiveWindow(w)) {
            s.store(0, std::memory_order_relaxed);
            if (shared_->OpenCount.load(std::memory_order_relaxed) > 0)
                shared_->OpenCount.fetch_sub(1, std::memory_order_relaxed);
        }
    }
    const int32_t owner = shared_->ReceiverOwner.load(std::memory_order_acquire);
    if (owner != 0 && ProcessIsGone(owner)) {
        int32_t expected = owner;
        shared_->ReceiverOwner.compare_exchange_strong(expected, 0);
    }
    if (shared_->OpenCount.load(std::memory_order_relaxed) == 0)
        StopEverywhere();
}

void Driver::StopEverywhere()
{
    // Asks the receiver to end wherever it runs; this process's own one is stopped directly,
    // another process's notices the request and lets go of its port.
    shared_->ReceiverEpoch.fetch_add(1, std::memory_order_release);
    receiver_.StopReceiver();
    AwaitRemoteStop();
    shared_->StandbyWindow.store(0, std::memory_order_relaxed);
}

void Driver::AwaitRemoteStop()
{
    const auto deadline = std::chrono::steady_clock::now() + kRemoteStopWait;
    for (;;) {
        const int32_t owner = shared_->ReceiverOwner.load(std::memory_order_acquire);
        if (owner == 0)
            return;
        if (ProcessIsGone(owner) || std::chrono::steady_clock::now() > deadline) {
            // Its port closed with it (or it no longer answers): the mark is stale.
            int32_t expected = owner;
            shared_->ReceiverOwner.compare_exchange_strong(expected, 0);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

Driver &ProcessDriver()
{
    static Driver driver(ProcessShared(), nullptr);
    return driver;
}

} // namespace pembrix
