#include "receiver/serial/port_search.h"

#include "platform/core/event.h"

#include <cstring>
#include <iterator>
#include <new>

namespace pembrix {

bool FindReceiverPort(PortSearch &search, FoundPort *found)
{
    // The list lives on the stack: it cannot fail to be allocated.
    PortSearchList list{};
    search.DeviceAutoDetect = DeviceAutoDetect();
    search.TimeOut = TimeOut();
    int32_t count = PortSearchOrder(list);
    if (search.DeviceAutoDetect == 0 && count > 1)
        count = 1;
    for (int32_t i = 0; i < count; ++i) {
        if (TryPort(search, list, i, found))
            return true;
    }
    return false;
}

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
        search.OpenStatus = OPEN_PORTFAILED;
        CloseSerialPort(std::move(link));
        return false;
    }
    search.OpenStatus = OPEN_OK;
    if (search.DeviceAutoDetect != 0 && !TestReceiverPresent(*link)) {
        search.OpenStatus = OPEN_NORECEIVER;
        CloseSerialPort(std::move(link));
        return false;
    }
    // A missing event only makes the stop's wait return at once; the stop joins the reader.
    found->ReaderDoneEvent = std::unique_ptr<platform::ManualResetEvent>(
        new (std::nothrow) platform::ManualResetEvent);
    found->link = std::move(link);
    return true;
}

} // namespace pembrix
