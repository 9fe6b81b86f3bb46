// SPDX-License-Identifier: MIT
// The receiver driver of one process: the client table and open count it shares with every
// other process, and its part in running the receiver for all of them.
#pragma once

#include "platform/pointer/pointer_backend.h"
#include "receiver/driver/keeper.h"
#include "receiver/receiver.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

namespace pembrix {

struct PembrixShared;

/// The driver as one process sees it. Opens and closes from every process are serialised by
/// the shared data's robust lock, so no slot is taken twice and no count is lost; each first
/// repairs what processes that died left behind. The receiver itself is run by the keepers
/// (see ReceiverKeeper): this process's keeper starts it here when an open finds none running.
class Driver {
public:
    /// A driver over `shared` (null: the runtime directory could not be used, and every open
    /// fails with WMD_ERR_INVALID), whose receiver opens ports with `openPort` (see Receiver).
    Driver(PembrixShared *shared, PortOpener openPort);
    ~Driver();
    Driver(const Driver &) = delete;
    Driver &operator=(const Driver &) = delete;

    /// Registers `window`; when no receiver runs anywhere, starts it in this process first.
    int32_t OpenDriver(uint32_t window);
    /// Unregisters `window`. When that leaves this process without clients, the receiver
    /// running here goes to another client process; when it closes the driver, the receiver
    /// stops wherever it runs. Returns once the receiver has let go of its port in either case.
    int32_t CloseDriver(uint32_t window);

    /// The receiver of this process (running only while the receiver falls to this process).
    Receiver &receiver() { return keeper_.receiver(); }
    /// The pointer backend in use since the last start here, with the reason it was chosen.
    const platform::OpenedPointer &pointer() const { return keeper_.pointer(); }

    /// Looks whether the shared data is damaged (rebuilding it then) or was rebuilt by another
    /// process, and if so registers this process's open windows there again and tells the
    /// keeper; wakes the other processes' keepers to do the same. True when it was rebuilt.
    /// Any thread; takes the shared lock.
    bool LookAfterShared();

private:
    int32_t Register(uint32_t window);
    void AwaitOwnerChange(int32_t owner);
    void AwaitOwnerAfterRebuild();

    PembrixShared *shared_;
    ReceiverKeeper keeper_;
    std::mutex openMutex_;              // guards `open_`
    std::vector<uint32_t> open_;        // the windows this process has registered
    std::atomic<bool> rebuiltAtAttach_; // this process's attach rebuilt damaged data
};

/// The driver of this process, behind the exported functions; created on first use.
Driver &ProcessDriver();

/// Maps the outcome of a failed port search to the open's result.
int32_t OpenResultForStatus(int32_t openStatus);

} // namespace pembrix
