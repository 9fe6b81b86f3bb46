// The search for the receiver's port: the ports the settings store lists, tried in order.
#pragma once

#include "receiver/serial/serial_link.h"
#include "receiver/settings/settings.h"

#include <cstdint>
#include <memory>

namespace platform {
class ManualResetEvent;
}

namespace pembrix {

/// Outcome of the last attempt to open the receiver's port.
enum OpenStatusValue : int32_t {
    OPEN_OK = 0,         ///< the port was opened and configured (and the receiver answered)
    OPEN_NORECEIVER = 1, ///< the port opened but no receiver answered
    OPEN_PORTFAILED = 2, ///< opening or configuring the port failed
    OPEN_NOMEMORY = 3,   ///< a record could not be allocated
};

/// The search's values in one process: the outcome of the last attempt, the settings read by
/// the last search, and how devices are opened.
struct PortSearch {
    int32_t OpenStatus = OPEN_OK;
    int32_t DeviceAutoDetect = 0;
    int32_t TimeOut = 50;
    PortFactory openDevice = OpenTerminalDevice; ///< tests put their own ports here
};

/// What a successful search hands to the receiver.
struct FoundPort {
    std::unique_ptr<SerialLink> link;                           ///< the open port
    std::unique_ptr<platform::ManualResetEvent> ReaderDoneEvent; ///< unsignalled; may be null
};

/// Reads DeviceAutoDetect, TimeOut and PortSearchOrder from the settings store and tries the
/// listed ports in order (only the first with DeviceAutoDetect Off) until one works. True with
/// `*found` filled, else false with nothing left open; `search.OpenStatus` holds the last
/// attempt's outcome, or its earlier value when the list was empty.
bool FindReceiverPort(PortSearch &search, FoundPort *found);

/// One attempt at the port that entry `position` of `list` names: open and configure it, and
/// with DeviceAutoDetect On test for the receiver. True with `*found` filled, else false with
/// the port restored and closed. Sets `search.OpenStatus`.
bool TryPort(PortSearch &search, const PortSearchList &list, int32_t position, FoundPort *found);

} // namespace pembrix
