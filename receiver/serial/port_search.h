// SPDX-License-Identifier: MIT
// The search for the receiver's port: the ports the settings store lists, tried in order.
#pragma once

#include "receiver/serial/serial_link.h"
#include "receiver/settings/settings.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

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

/// A port of a search that was not taken, and why.
struct PortAttempt {
    enum class Failure : uint8_t {
        NoDevice,   ///< the name stands for no device ("None")
        Open,       ///< the device could not be opened
        Configure,  ///< it opened but could not be set up as the receiver's line
        NoReceiver, ///< it opened but no receiver answered the presence test
    };
    std::string portName;   ///< "COM1"
    std::string devicePath; ///< the device the name stands for; empty for NoDevice
    Failure failure = Failure::Open;
    int error = 0; ///< errno of the call that failed; 0 when there is none
    bool operator==(const PortAttempt &) const = default;
};

/// One line for a person: the port, its device and the cause, e.g.
/// "COM1 (/dev/ttyS0): Permission denied".
std::string DescribePortAttempt(const PortAttempt &attempt);

/// The search's values in one process: the outcome of the last attempt, the settings read by
/// the last search, and how devices are opened.
struct PortSearch {
    int32_t OpenStatus = OPEN_OK;
    int32_t DeviceAutoDetect = 0;
    int32_t TimeOut = 50;
    PortFactory openDevice = OpenTerminalDevice; ///< tests put their own ports here
    /// The ports the last search tried and did not take, in order. Each goes to the log, as a
    /// warning unless the search before failed the same way (a receiver whose port is gone
    /// retries often).
    std::vector<PortAttempt> failedAttempts;
};

/// What a successful search hands to the receiver.
struct FoundPort {
    std::unique_ptr<SerialLink> link;                            ///< the open port
    std::unique_ptr<platform::ManualResetEvent> ReaderDoneEvent; ///< unsignalled; may be null
};

/// Reads DeviceAutoDetect, TimeOut and PortSearchOrder from the settings store and tries the
/// listed ports in order (only the first with DeviceAutoDetect Off) until one works. True with
/// `*found` filled, else false with nothing left open; `search.OpenStatus` holds the last attempt's
/// outcome, or its earlier value when the list was empty; `search.failedAttempts` the ports
/// that were not taken.
bool FindReceiverPort(PortSearch &search, FoundPort *found);

/// One attempt at the port that entry `position` of `list` names: open and configure it, and
/// with DeviceAutoDetect On test for the receiver. True with `*found` filled, else false with the
/// port restored and closed and the failure added to `search.failedAttempts`. Sets
/// `search.OpenStatus`.
bool TryPort(PortSearch &search, const PortSearchList &list, int32_t position, FoundPort *found);

} // namespace pembrix
