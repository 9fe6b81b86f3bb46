// DriverSettings: the driver values read at each start of the receiver.
#pragma once

#include <cstdint>

namespace pembrix {

/// Settings held by the process that started the receiver, written during the start and only
/// read afterwards. The initial values are the defaults a fresh system stores.
struct DriverSettings {
    int32_t MouseSpeed = 0;
    int32_t MouseThreshold1 = 0;
    int32_t MouseThreshold2 = 0;
    int32_t Resolution = 0;        ///< index into the resolution names
    int32_t StartByte = 0;         ///< 1: codes are confirmed only after a start marker
    int32_t MaximumDevices = 1;
    int32_t NbOfValidData = 5;     ///< equal code bytes that confirm a code without a marker
    int32_t NbOfPrevValidData = 2; ///< equal code bytes that confirm a code after a marker
    int32_t SecureTransmit = 0;    ///< 1: an end marker may confirm the candidate
    int32_t EventTiming = 16;      ///< tick period in milliseconds
};

/// Values the port search reads beside DriverSettings.
struct PortSettings {
    int32_t DeviceAutoDetect = 0;
    int32_t TimeOut = 50; ///< read time-out in milliseconds
};

} // namespace pembrix
