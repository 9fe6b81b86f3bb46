/*
 * Reads the driver's settings from the settings store, giving for each its place, default and, for
 * most numbers, a range. The small helpers build the place from a root, key, subkey and value
 * name, and the shared readers turn the stored text into a number, flag, index or list. Nothing is
 * cached here: ten values go into the caller's struct, and the others are read again at each call.
 */
#include "receiver/settings.h"

#include "receiver/settings_readers.h"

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

constexpr SettingPlace Mouse(const char *valueName)
{
    return {RegRoot::CurrentUser, kMouseKey, "Mouse", valueName};
}

// A number limited to its range.
int32_t ReadClampedNumber(const SettingPlace &place, int32_t defaultNumber, uint32_t low,
                          uint32_t high)
{
    const int32_t number = ReadNumberSetting(place, defaultNumber);
    // The limits are applied to an unsigned number, so a stored -1 is passed on as 4294967295 and
    // counts as too large, not too small.
    return static_cast<int32_t>(ClampSetting(static_cast<uint32_t>(number), low, high));
}

} // namespace

void ReadSettings(DriverSettings &settings)
{
    settings.MouseSpeed = ReadNumberSetting(Mouse("MouseSpeed"), 0);
    settings.MouseThreshold1 = ReadNumberSetting(Mouse("MouseThreshold1"), 0);
    settings.MouseThreshold2 = ReadNumberSetting(Mouse("MouseThreshold2"), 0);
    // The default holds a comma but is one name, so this is read as a choice and not as a list.
    settings.Resolution = ReadChoiceSetting(
        {RegRoot::LocalMachine, kDisplayKey, "Settings", "Resolution"}, "640,480", ResolutionNames);
    settings.StartByte = ReadOnOffSetting(Global("StartByte"), 0);
    // No range is applied here, so the struct can receive zero or a negative number.
    settings.MaximumDevices = ReadNumberSetting(Global("MaximumDevices"), 1);
    settings.NbOfValidData = ReadClampedNumber(Global("NbOfValidData"), 5, 0, 20);
    settings.NbOfPrevValidData = ReadClampedNumber(Global("NbOfPrevValidData"), 2, 0, 10);
    settings.SecureTransmit = ReadOnOffSetting(Global("SecureTransmit"), 0);
    settings.EventTiming = ReadClampedNumber(Global("EventTiming"), 16, 6, 30);
}

int32_t DeviceAutoDetect()
{
    return ReadOnOffSetting(Global("DeviceAutoDetect"), 0);
}

int32_t TimeOut()
{
    return ReadClampedNumber(Global("TimeOut"), 50, 5, 200);
}

int32_t PortSearchOrder(PortSearchList &list)
{
    return ReadListSetting(Global("PortSearchOrder"), "COM1", PortNames, list);
}

int32_t AccelerationNone()
{
    // In eighths, the default 8 is a factor of 1, and the limits 1 and 50 are 0.125 and 6.25.
    return ReadClampedNumber(RemoteControl("AccelerationNone"), 8, 1, 50);
}

int32_t AccelerationLow()
{
    return ReadClampedNumber(RemoteControl("AccelerationLow"), 14, 1, 50);
}

int32_t AccelerationMed()
{
    return ReadClampedNumber(RemoteControl("AccelerationMed"), 24, 1, 50);
}

int32_t AccelerationHigh()
{
    return ReadClampedNumber(RemoteControl("AccelerationHigh"), 30, 1, 50);
}

int32_t MouseSpeedX()
{
    // In fiftieths, the default 50 is a speed of 1 and the upper limit 100 is a speed of 2.
    return ReadClampedNumber(RemoteControl("MouseSpeedX"), 50, 1, 100);
}

int32_t MouseSpeedY()
{
    return ReadClampedNumber(RemoteControl("MouseSpeedY"), 50, 1, 100);
}

} // namespace pembrix
