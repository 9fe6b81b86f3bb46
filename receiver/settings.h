// The driver's settings: where each lives in the settings store, its default and its range,
// and the readers the receiver's start calls.
#pragma once

#include "receiver/driver_settings.h"
#include "receiver/settings_text.h"

#include <cstdint>

namespace pembrix {

/// The driver's own key under HKEY_LOCAL_MACHINE; its subkeys are "Global" and "RemoteControl".
inline constexpr const char *DriverKey = "Software\\Kestrova\\Tavirsona\\CurrentVersion\\Driver";

/// The ports to try, in order, as indexes into PortNames.
using PortSearchList = IndexList;

/// Reads MouseSpeed, MouseThreshold1, MouseThreshold2, Resolution, StartByte, MaximumDevices,
/// NbOfValidData, NbOfPrevValidData, SecureTransmit and EventTiming, in this order, into
/// `settings`, creating every missing value with its default. Never fails.
void ReadSettings(DriverSettings &settings);

/// Port search: 1 to test every listed port for the receiver, 0 to try the first only.
int32_t DeviceAutoDetect();
/// Port search: the read time-out in milliseconds, 5 to 200.
int32_t TimeOut();
/// Port search: fills `list` with up to ten indexes into PortNames; returns how many.
int32_t PortSearchOrder(PortSearchList &list);

/// Reader thread: the pointer's level 0 acceleration factor in eighths, 1 to 50.
int32_t AccelerationNone();
/// Reader thread: the level 1 factor, 1 to 50.
int32_t AccelerationLow();
/// Reader thread: the level 2 factor, 1 to 50.
int32_t AccelerationMed();
/// Reader thread: the level 3 factor, 1 to 50.
int32_t AccelerationHigh();
/// Reader thread: the horizontal speed in fiftieths, 1 to 100.
int32_t MouseSpeedX();
/// Reader thread: the vertical speed in fiftieths, 1 to 100.
int32_t MouseSpeedY();

} // namespace pembrix
