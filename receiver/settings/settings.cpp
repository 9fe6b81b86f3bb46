// SPDX-License-Identifier: MIT
#include "receiver/settings/settings.h"

#include "platform/core/log.h"
#include "platform/registry/reg_file.h"

#include <cstring>
#include <iterator>

namespace pembrix {

namespace {

using platform::RegRoot;

constexpr const char *kGlobal = "Global";
constexpr const char *kRemoteControl = "RemoteControl";
constexpr const char *kMouseKey = "Control Panel";
constexpr const char *kDisplayKey = "Config\\0001\\Display";

constexpr SettingPlace Global(const char *valueName)
{
    return {RegRoot::LocalMachine, DriverKey, kGlobal, valueName};
}

constexpr SettingPlace RemoteControl(const char *valueName)
{
    return {RegRoot::LocalMachine, DriverKey, kRemoteControl, valueName};
}

// These values sit under the current user's root, unlike the driver's own, so they depend on which
// user's store is read.
constexpr SettingPlace Mouse(const char *valueName)
{
    return {RegRoot::CurrentUser, kMouseKey, "Mouse", valueName};
}

// The two zeros are no range: DriverValue ignores the bounds while the limited flag is false.
constexpr DriverSetting Number(SettingId id, SettingPlace place, const char *defaultText)
{
    return {id, place, SettingKind::Number, defaultText, false, 0, 0, {}};
}

constexpr DriverSetting Limited(SettingId id, SettingPlace place, const char *defaultText,
                                uint32_t low, uint32_t high)
{
    return {id, place, SettingKind::Number, defaultText, true, low, high, {}};
}

constexpr DriverSetting OnOff(SettingId id, SettingPlace place)
{
    return {id, place, SettingKind::OnOff, "Off", false, 0, 0, OnOffNames};
}

using enum SettingId;

// Setting() uses the SettingId as an index into this table, so the rows must stay in the order of
// the enum. A new setting needs its row at the same position as its enumerator.
const DriverSetting kTable[] = {
    {PortSearchOrder, Global("PortSearchOrder"), SettingKind::List, "COM1", false, 0, 0, PortNames},
    Number(MaximumDevices, Global("MaximumDevices"), "1"),
    Limited(TimeOut, Global("TimeOut"), "50", 5, 200),
    OnOff(StartByte, Global("StartByte")),
    OnOff(DeviceAutoDetect, Global("DeviceAutoDetect")),
    Limited(NbOfValidData, Global("NbOfValidData"), "5", 0, 20),
    Limited(NbOfPrevValidData, Global("NbOfPrevValidData"), "2", 0, 10),
    OnOff(SecureTransmit, Global("SecureTransmit")),
    Limited(EventTiming, Global("EventTiming"), "16", 6, 30),
    Limited(AccelerationNone, RemoteControl("AccelerationNone"), "8", 1, 50),
    Limited(AccelerationLow, RemoteControl("AccelerationLow"), "14", 1, 50),
    Limited(AccelerationMed, RemoteControl("AccelerationMed"), "24", 1, 50),
    Limited(AccelerationHigh, RemoteControl("AccelerationHigh"), "30", 1, 50),
    Limited(MouseSpeedX, RemoteControl("MouseSpeedX"), "50", 1, 100),
    Limited(MouseSpeedY, RemoteControl("MouseSpeedY"), "50", 1, 100),
    Number(MouseSpeed, Mouse("MouseSpeed"), "0"),
    Number(MouseThreshold1, Mouse("MouseThreshold1"), "0"),
    Number(MouseThreshold2, Mouse("MouseThreshold2"), "0"),
    {Resolution,
     {RegRoot::LocalMachine, kDisplayKey, "Settings", "Resolution"},
     SettingKind::Choice,
     "640,480",
     false,
     0,
     0,
     ResolutionNames},
};

// This compares only the number of rows; their order has to be kept by hand.
static_assert(std::size(kTable) == kSettingCount, "one row per SettingId");

bool SameNameIgnoringCase(std::string_view a, const char *b)
{
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    // Equal lengths are required first, which keeps the loop below within both texts and stops a
    // mere prefix from matching.
    if (a.size() != std::strlen(b))
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

// Gives only the number, index or flag; PortSearchOrder needs the list as well and so calls
// ReadDriverSetting itself.
int32_t Read(SettingId id)
{
    return ReadDriverSetting(Setting(id)).value;
}

} // namespace

std::span<const DriverSetting> DriverSettingTable()
{
    return kTable;
}

const DriverSetting &Setting(SettingId id)
{
    // The index is not checked, so the id must be one of the enumerators.
    return kTable[static_cast<size_t>(id)];
}

const DriverSetting *FindDriverSetting(std::string_view name)
{
    // A linear scan of the value names alone, without their keys, so a name has to be unique
    // across the whole table to be found reliably.
    for (const DriverSetting &setting : kTable) {
        if (SameNameIgnoringCase(name, setting.place.valueName))
            return &setting;
    }
    return nullptr;
}

SettingValue DriverValue(const DriverSetting &setting, const char *text)
{
    // The text goes through the same 32-byte buffer as in the driver, so that parsing sees
    // exactly what a start of the receiver would.
    ValueBuffer buffer;
    std::strncpy(buffer, text != nullptr ? text : setting.defaultText, kValueBufferSize - 1);
    // strncpy writes no terminator when the text fills the space it was given, so the last byte is
    // set here; a text of 40 characters is cut to its first 31.
    buffer[kValueBufferSize - 1] = '\0';

    SettingValue result;
    switch (setting.kind) {
    case SettingKind::Number: {
        const int32_t number = ParseSettingNumber(buffer);
        // For TimeOut, limited to 5 to 200, "500" gives 200 and "3" gives 5. A text without digits
        // reads as 0 and so gives 5, not the default 50. A negative number turns into a huge
        // unsigned one and ends at the upper limit.
        result.value = setting.limited
                           ? static_cast<int32_t>(ClampSetting(static_cast<uint32_t>(number),
                                                               setting.low, setting.high))
                           : number;
        break;
    }
    case SettingKind::Choice:
        // Spaces go before the match, so "640, 480" is compared as "640,480".
        RemoveWhitespace(buffer);
        result.value = ChoiceIndex(buffer, setting.defaultText, setting.names);
        break;
    case SettingKind::OnOff:
        RemoveWhitespace(buffer);
        // Whatever nonzero index the match gives is reduced to 1, so callers can rely on 0 or 1.
        result.value = ChoiceIndex(buffer, setting.defaultText, setting.names) != 0 ? 1 : 0;
        break;
    case SettingKind::List:
        RemoveWhitespace(buffer);
        // Here the value is the number of entries and the indexes go into the list; entries from
        // that number on carry no meaning.
        result.value = ParseNameList(buffer, setting.defaultText, setting.names, result.list);
        break;
    }
    return result;
}

// Only this step touches the store; the conversion is left to DriverValue, so a text from
// elsewhere can be converted by the same rules without reading or creating anything.
SettingValue ReadDriverSetting(const DriverSetting &setting)
{
    ValueBuffer buffer;
    // On failure the buffer holds the default text, which is what the driver then uses.
    ReadOrCreateValue(setting.place, buffer, setting.defaultText);
    return DriverValue(setting, buffer);
}

// The order of the calls matters when the source is the store, since each read may create a
// missing value. The function must not be empty, as calling an empty std::function throws.
void FillDriverSettings(DriverSettings &settings, const std::function<int32_t(SettingId)> &valueOf)
{
    settings.MouseSpeed = valueOf(SettingId::MouseSpeed);
    settings.MouseThreshold1 = valueOf(SettingId::MouseThreshold1);
    settings.MouseThreshold2 = valueOf(SettingId::MouseThreshold2);
    settings.Resolution = valueOf(SettingId::Resolution);
    settings.StartByte = valueOf(SettingId::StartByte);
    settings.MaximumDevices = valueOf(SettingId::MaximumDevices);
    settings.NbOfValidData = valueOf(SettingId::NbOfValidData);
    settings.NbOfPrevValidData = valueOf(SettingId::NbOfPrevValidData);
    settings.SecureTransmit = valueOf(SettingId::SecureTransmit);
    settings.EventTiming = valueOf(SettingId::EventTiming);
}

void ReadSettings(DriverSettings &settings)
{
    // Read is passed as the source, so each of the ten fields is overwritten with a fresh value
    // from the store.
    FillDriverSettings(settings, Read);
}

void LogUnusableSettingsFiles()
{
    using platform::LogCategory;
    using platform::LogLevel;
    // Checked first so that the problems are not gathered when the log would drop the warnings
    // anyway.
    if (!platform::LogEnabled(LogCategory::Settings, LogLevel::Warning))
        return;
    for (const std::string &problem : platform::UnusableSettingsProblems())
        platform::Log(LogCategory::Settings, LogLevel::Warning,
                      "%s; the file is left as it is, and the driver uses its defaults for what "
                      "it holds",
                      problem.c_str());
}

int32_t DeviceAutoDetect()
{
    // Each call goes back to the store, so a changed value can be seen at the next call, and two
    // calls need not agree.
    return Read(SettingId::DeviceAutoDetect);
}

int32_t TimeOut()
{
    return Read(SettingId::TimeOut);
}

int32_t PortSearchOrder(PortSearchList &list)
{
    const SettingValue read = ReadDriverSetting(Setting(SettingId::PortSearchOrder));
    // Only the entries that were read are copied, and the rest of the caller's list keeps its old
    // content. With "COM1,COM2" stored, the first two entries are set and 2 is returned, so the
    // caller must stop at the returned number.
    for (int32_t i = 0; i < read.value; ++i)
        list[static_cast<size_t>(i)] = read.list[static_cast<size_t>(i)];
    return read.value;
}

int32_t AccelerationNone()
{
    // The factor is in eighths: the default 8 leaves movement at 1, while the level 1 to 3
    // defaults 14, 24 and 30 stand for 1.75, 3 and 3.75.
    return Read(SettingId::AccelerationNone);
}

int32_t AccelerationLow()
{
    return Read(SettingId::AccelerationLow);
}

int32_t AccelerationMed()
{
    return Read(SettingId::AccelerationMed);
}

int32_t AccelerationHigh()
{
    return Read(SettingId::AccelerationHigh);
}

int32_t MouseSpeedX()
{
    // The lower limit of 1 keeps the speed from becoming zero; in fiftieths the range runs from
    // 0.02 to 2, with the default 50 as 1.
    return Read(SettingId::MouseSpeedX);
}

int32_t MouseSpeedY()
{
    return Read(SettingId::MouseSpeedY);
}

} // namespace pembrix
