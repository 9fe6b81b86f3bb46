// SPDX-License-Identifier: MIT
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
    int32_t Resolution = 0; ///< index into the resolution names
    int32_t StartByte = 0;  ///< 1: codes are confirmed only after a start marker
    int32_t MaximumDevices = 1;
    int32_t NbOfValidData = 5;     ///< equal code bytes that confirm a code without a marker
    int32_t NbOfPrevValidData = 2; ///< equal code bytes that confirm a code after a marker
    int32_t SecureTransmit = 0;    ///< 1: an end marker may confirm the candidate
    int32_t EventTiming = 16;      ///< tick period in milliseconds

    /// The mouse speed: 0 selects the steep ramp table, any other value the gentle one.
    int32_t GetMouseSpeed() const { return MouseSpeed; }
    /// The first mouse threshold (read and kept; nothing uses it).
    int32_t GetMouseThreshold1() const { return MouseThreshold1; }
    /// The second mouse threshold (read and kept; nothing uses it).
    int32_t GetMouseThreshold2() const { return MouseThreshold2; }
    /// The screen size as an index into the resolution names, 0 to 3.
    int32_t GetResolution() const { return Resolution; }
    /// 1 when codes are confirmed only after a start marker.
    int32_t GetStartByte() const { return StartByte; }
    /// The most devices (read and kept; the driver always reports one).
    int32_t GetMaximumDevices() const { return MaximumDevices; }
    /// Equal code bytes that confirm a code without a marker, 0 to 20.
    int32_t GetNbOfValidData() const { return NbOfValidData; }
    /// Equal code bytes that confirm a code after a marker, 0 to 10.
    int32_t GetNbOfPrevValidData() const { return NbOfPrevValidData; }
    /// 1 when an end marker may confirm the candidate.
    int32_t GetSecureTransmit() const { return SecureTransmit; }
    /// The tick period in milliseconds, 6 to 30.
    int32_t GetEventTiming() const { return EventTiming; }
};

/// Values the port search reads beside DriverSettings.
struct PortSettings {
    int32_t DeviceAutoDetect = 0;
    int32_t TimeOut = 50; ///< read time-out in milliseconds
};

} // namespace pembrix
