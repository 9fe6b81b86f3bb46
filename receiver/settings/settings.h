// SPDX-License-Identifier: MIT
// The driver's settings: one table says where each lives in the settings store, how its text is
// read, its default and its range; one pure function turns a stored text into the value the
// driver uses; the readers the receiver's start calls go through both.
#pragma once

#include "receiver/settings/driver_settings.h"
#include "receiver/settings/settings_text.h"
#include "receiver/settings/settings_value.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

namespace pembrix {

/// The driver's own key under HKEY_LOCAL_MACHINE; its subkeys are "Global" and "RemoteControl".
inline constexpr const char *DriverKey = "Software\\Kestrova\\Tavirsona\\CurrentVersion\\Driver";

/// The ports to try, in order, as indexes into PortNames.
using PortSearchList = IndexList;

/// Every setting the driver reads, in the order of the settings table.
enum class SettingId : uint8_t {
    PortSearchOrder,
    MaximumDevices,
    TimeOut,
    StartByte,
    DeviceAutoDetect,
    NbOfValidData,
    NbOfPrevValidData,
    SecureTransmit,
    EventTiming,
    AccelerationNone,
    AccelerationLow,
    AccelerationMed,
    AccelerationHigh,
    MouseSpeedX,
    MouseSpeedY,
    MouseSpeed,
    MouseThreshold1,
    MouseThreshold2,
    Resolution,
};

/// How many settings the driver reads.
inline constexpr size_t kSettingCount = static_cast<size_t>(SettingId::Resolution) + 1;

/// How a setting's text becomes a value.
enum class SettingKind : uint8_t {
    Number, ///< a decimal number as atoi reads it, limited to the range when there is one
    Choice, ///< the index of a name in the name table
    OnOff,  ///< 1 for "On", 0 for "Off"
    List,   ///< up to ten indexes of comma-separated names
};

/// One row of the settings table.
struct DriverSetting {
    SettingId id;
    SettingPlace place; ///< where it is stored; `place.valueName` is the setting's name
    SettingKind kind;
    const char *defaultText; ///< written when the value is missing
    bool limited;            ///< Number only: whether `low` to `high` applies
    uint32_t low, high;
    NameTable names; ///< Choice, OnOff and List: the names the text is matched against
};

/// What the driver makes of one setting's text.
struct SettingValue {
    int32_t value = 0; ///< the number, name index or flag; for a list, its number of entries
    IndexList list{};  ///< a list's entries, `value` of them
};

/// The whole settings table, in SettingId order.
std::span<const DriverSetting> DriverSettingTable();

/// The row of a setting.
const DriverSetting &Setting(SettingId id);

/// The setting with this value name, without regard to the case of ASCII letters; null if none.
const DriverSetting *FindDriverSetting(std::string_view name);

/// The value the driver uses when the store gives it `text` for `setting`. A null `text` stands
/// for a value that is missing, longer than 31 characters or unreadable: the default text then
/// serves, as it does in the driver.
SettingValue DriverValue(const DriverSetting &setting, const char *text);

/// Reads one setting from the store with read-or-create and returns what the driver uses.
SettingValue ReadDriverSetting(const DriverSetting &setting);

/// Fills `settings` as ReadSettings does, in its order, taking each value from `valueOf`.
void FillDriverSettings(DriverSettings &settings, const std::function<int32_t(SettingId)> &valueOf);

/// Reads MouseSpeed, MouseThreshold1, MouseThreshold2, Resolution, StartByte, MaximumDevices,
/// NbOfValidData, NbOfPrevValidData, SecureTransmit and EventTiming, in this order, into
/// `settings`, creating every missing value with its default. Never fails.
void ReadSettings(DriverSettings &settings);

/// Says through the log (settings, warning) which settings file cannot be used, naming it and,
/// for text that does not parse, the line: the driver then starts with its defaults for the
/// values that file holds, and the file is left as it is.
void LogUnusableSettingsFiles();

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
