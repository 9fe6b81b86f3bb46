// SPDX-License-Identifier: MIT
#include "receiver/serial/port_search.h"

#include "platform/core/event.h"
#include "platform/core/log.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <new>

namespace pembrix {

namespace {

using platform::LogCategory;
using platform::LogLevel;

// Notes a port that was not taken, with the cause the failed call left in errno.
void NoteFailure(PortSearch &search, const SerialLink &link, PortAttempt::Failure failure,
                 int error)
{
    PortAttempt attempt;
    attempt.portName = link.portName;
    attempt.devicePath = link.devicePath;
    // An empty device path overrides the caller's reason, since a name that led to no device says
    // more than the failed open that followed from it.
    attempt.failure = link.devicePath.empty() ? PortAttempt::Failure::NoDevice : failure;
    const bool systemCall = attempt.failure == PortAttempt::Failure::Open ||
                            attempt.failure == PortAttempt::Failure::Configure;
    // For the other failures errno may be left over from an unrelated call; storing 0 keeps it out
    // of the text DescribePortAttempt builds.
    attempt.error = systemCall ? error : 0;
    search.failedAttempts.push_back(std::move(attempt));
}

} // namespace

std::string DescribePortAttempt(const PortAttempt &attempt)
{
    const std::string port = attempt.portName + " (" + attempt.devicePath + "): ";
    // Error 0 must become an empty cause, because strerror(0) also returns a text and would be
    // printed as if it were the reason.
    const std::string cause = attempt.error != 0 ? std::strerror(attempt.error) : "";
    switch (attempt.failure) {
    case PortAttempt::Failure::NoDevice:
        return attempt.portName + ": names no device";
    case PortAttempt::Failure::Open:
        return port + (cause.empty() ? "cannot be opened" : cause);
    case PortAttempt::Failure::Configure:
        return port + "cannot be set up as the receiver's line" +
               (cause.empty() ? "" : ": " + cause);
    case PortAttempt::Failure::NoReceiver:
        return port + "no receiver answered (DeviceAutoDetect is On)";
    }
    return port;
}

bool FindReceiverPort(PortSearch &search, FoundPort *found)
{
    // The list lives on the stack: it cannot fail to be allocated.
    PortSearchList list{};
    search.DeviceAutoDetect = DeviceAutoDetect();
    search.TimeOut = TimeOut();
    int32_t count = PortSearchOrder(list);
    // With detection off nothing checks that a receiver answers, so any later port that merely
    // opened would be taken. A count of 4 becomes 1; a count of 0 stays 0 and the search fails.
    if (search.DeviceAutoDetect == 0 && count > 1)
        count = 1;
    std::vector<PortAttempt> before;
    // The swap empties the list for this search and keeps the previous search's failures for the
    // comparison below.
    before.swap(search.failedAttempts);
    for (int32_t i = 0; i < count; ++i) {
        const size_t failures = search.failedAttempts.size();
        if (TryPort(search, list, i, found))
            return true;
        // TryPort can fail without noting an attempt, when it has no memory for the link. back()
        // would then give an earlier port's failure, or be called on an empty list.
        if (search.failedAttempts.size() == failures)
            continue;
        const PortAttempt &attempt = search.failedAttempts.back();
        // A failure the previous search already had is logged at Debug, so repeated starts do not
        // repeat the same warning.
        const bool again = std::find(before.begin(), before.end(), attempt) != before.end();
        const LogLevel level = again ? LogLevel::Debug : LogLevel::Warning;
        if (platform::LogEnabled(LogCategory::Serial, level))
            platform::Log(LogCategory::Serial, level, "%s", DescribePortAttempt(attempt).c_str());
    }
    return false;
}

// Each way out sets OpenStatus, so after a search it tells the outcome of the last port tried.
// `found` is written on success alone.
bool TryPort(PortSearch &search, const PortSearchList &list, int32_t position, FoundPort *found)
{
    auto link = std::unique_ptr<SerialLink>(new (std::nothrow) SerialLink);
    if (!link) {
        search.OpenStatus = OPEN_NOMEMORY;
        return false;
    }
    // An index outside the name table names no port, as "None" does.
    const bool inList = position >= 0 && position < static_cast<int32_t>(list.size());
    const int32_t index = inList ? list[static_cast<size_t>(position)] : 0;
    const bool known = index >= 0 && index < static_cast<int32_t>(std::size(PortNames));
    std::strncpy(link->portName, known ? PortNames[index] : PortNames[0],
                 sizeof link->portName - 1);
    if (!OpenSerialPort(*link, search.TimeOut, search.openDevice)) {
        // Saved first, because noting the failure and closing the port can both change errno.
        const int error = errno;
        search.OpenStatus = OPEN_PORTFAILED;
        // A handle that exists despite the failure means the device opened and its setup failed.
        // The note must come before the close, which takes the link away.
        NoteFailure(search, *link,
                    link->portHandle ? PortAttempt::Failure::Configure : PortAttempt::Failure::Open,
                    error);
        CloseSerialPort(std::move(link));
        return false;
    }
    search.OpenStatus = OPEN_OK;
    // With detection off this test is skipped and a port that opens counts as the receiver's.
    if (search.DeviceAutoDetect != 0 && !TestReceiverPresent(*link)) {
        search.OpenStatus = OPEN_NORECEIVER;
        NoteFailure(search, *link, PortAttempt::Failure::NoReceiver, 0);
        CloseSerialPort(std::move(link));
        return false;
    }
    platform::Log(LogCategory::Serial, LogLevel::Info, "%s (%s): the receiver's port",
                  link->portName, link->devicePath.c_str());
    // A missing event only makes the stop's wait return at once; the stop joins the reader.
    found->ReaderDoneEvent =
        std::unique_ptr<platform::ManualResetEvent>(new (std::nothrow) platform::ManualResetEvent);
    // Moved last because the log call above still reads the link; from here on the caller owns the
    // open port.
    found->link = std::move(link);
    return true;
}

} // namespace pembrix
