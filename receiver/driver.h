// The receiver driver of one process: the client table and open count it shares with every
// other process, and the receiver it starts and stops for them.
#pragma once

#include "platform/pointer/pointer_backend.h"
#include "receiver/message_windows.h"
#include "receiver/receiver.h"
#include "receiver/scan_code.h"

#include <cstdint>

namespace pembrix {

struct PembrixShared;

/// The driver as one process sees it. Opens and closes from every process are serialised by
/// the shared data's robust lock, so no slot is taken twice and no count is lost.
class Driver {
public:
    /// A driver over `shared` (null: the runtime directory could not be used, and every open
    /// fails with WMD_ERR_INVALID), whose receiver opens ports with `receiver`'s opener.
    Driver(PembrixShared *shared, PortOpener openPort);
    ~Driver();
    Driver(const Driver &) = delete;
    Driver &operator=(const Driver &) = delete;

    /// Registers `window`; the first open in the system starts the receiver here.
    int32_t OpenDriver(uint32_t window);
    /// Unregisters `window`; the close that brings the count to 0 stops the receiver wherever it
    /// runs, and returns once it has let go of its port.
    int32_t CloseDriver(uint32_t window);

    /// The receiver of this process (running only in the process that started it).
    Receiver &receiver() { return receiver_; }
    /// The pointer backend in use since the last start here, with the reason it was chosen.
    const platform::OpenedPointer &pointer() const { return pointer_; }

private:
    int32_t StartHere();
    // Notes in the shared data which port and pointer backend this start took, for tools.
    void RecordStart();
    void AwaitRemoteStop();
    void ReleaseDeadClients();
    void StopEverywhere();

    PembrixShared *shared_;
    Receiver receiver_;
    ClientBroadcast keys_;
    MessageServiceWindows windows_;
    platform::OpenedPointer pointer_;
};

/// The driver of this process, behind the exported functions; created on first use.
Driver &ProcessDriver();

/// Maps the outcome of a failed port search to the open's result.
int32_t OpenResultForStatus(int32_t openStatus);

} // namespace pembrix
