// SPDX-License-Identifier: MIT
// The driver's settings read through a real settings store in a directory of the test's own.
#include "receiver/settings/settings.h"
#include "receiver/settings/settings_value.h"

#include "platform/registry/registry.h"
#include "tests/support/temp_config_dir.h"
#include "tests/support/unusable_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace pembrix;
using platform::RegKey;
using platform::RegRoot;
using platform::RegStatus;

namespace {

// Runs the settings functions against store files in a temporary directory and checks both what
// they return and what they leave on disk. RunStartPass makes the reads of one start, while
// ExpectDefaults and kAllDefaults hold the numbers and the stored texts such a start gives when
// nothing was set. Store and Stored bypass the settings code and go to the registry layer
// directly, so the two sides check each other. Each test creates its TempConfigDir before it
// touches the store, and the table loops create one per case, so values created by one case cannot
// reach the next.
const std::string kGlobal = std::string(DriverKey) + "\\Global";
const std::string kRemoteControl = std::string(DriverKey) + "\\RemoteControl";
const std::string kMouse = "Control Panel\\Mouse";
const std::string kDisplay = "Config\\0001\\Display\\Settings";

// What one start of the receiver reads, in the order it reads it: the port search, then
// ReadSettings, then the reader thread.
struct StartPass {
    // The numbers start at -1, which is none of the defaults, so a field that RunStartPass leaves
    // unfilled fails in ExpectDefaults.
    int32_t deviceAutoDetect = -1;
    int32_t timeOut = -1;
    std::vector<int32_t> ports;
    DriverSettings driver;
    int32_t levels[4] = {-1, -1, -1, -1};
    int32_t speedX = -1;
    int32_t speedY = -1;
};

// Has a lasting effect besides its result: in a writable store these reads create the missing
// values with their defaults. Calling it twice in one directory therefore plays a first start and
// the one after it.
StartPass RunStartPass()
{
    StartPass pass;
    pass.deviceAutoDetect = DeviceAutoDetect();
    pass.timeOut = TimeOut();
    PortSearchList list;
    list.fill(-1);
    const int32_t count = PortSearchOrder(list);
    // Only the first count slots belong to the result; those after them are not part of the search
    // order.
    pass.ports.assign(list.begin(), list.begin() + count);
    pass.driver.MouseSpeed = -1; // shows that ReadSettings writes every field
    ReadSettings(pass.driver);
    pass.levels[0] = AccelerationNone();
    pass.levels[1] = AccelerationLow();
    pass.levels[2] = AccelerationMed();
    pass.levels[3] = AccelerationHigh();
    pass.speedX = MouseSpeedX();
    pass.speedY = MouseSpeedY();
    return pass;
}

// The three mouse values are compared with a newly built DriverSettings, the others with literals.
// The checks do not stop at a mismatch, so one run reports every wrong field.
void ExpectDefaults(const StartPass &pass)
{
    const DriverSettings defaults;
    EXPECT_EQ(pass.deviceAutoDetect, 0);
    EXPECT_EQ(pass.timeOut, 50);
    EXPECT_EQ(pass.ports, std::vector<int32_t>{1});
    EXPECT_EQ(pass.driver.GetMouseSpeed(), defaults.MouseSpeed);
    EXPECT_EQ(pass.driver.GetMouseThreshold1(), defaults.MouseThreshold1);
    EXPECT_EQ(pass.driver.GetMouseThreshold2(), defaults.MouseThreshold2);
    EXPECT_EQ(pass.driver.GetResolution(), 0);
    EXPECT_EQ(pass.driver.GetStartByte(), 0);
    EXPECT_EQ(pass.driver.GetMaximumDevices(), 1);
    EXPECT_EQ(pass.driver.GetNbOfValidData(), 5);
    EXPECT_EQ(pass.driver.GetNbOfPrevValidData(), 2);
    EXPECT_EQ(pass.driver.GetSecureTransmit(), 0);
    EXPECT_EQ(pass.driver.GetEventTiming(), 16);
    EXPECT_EQ(std::vector<int32_t>(pass.levels, pass.levels + 4),
              (std::vector<int32_t>{8, 14, 24, 30}));
    EXPECT_EQ(pass.speedX, 50);
    EXPECT_EQ(pass.speedY, 50);
}

// The stored text of a value, or "(missing)".
std::string Stored(RegRoot root, const std::string &keyPath, const char *name)
{
    // A missing key, a missing value and any other failed query, such as a value too long for the
    // buffer, all give the same "(missing)".
    RegKey key;
    if (platform::OpenRegKey(RegKey::Root(root), keyPath, &key) != RegStatus::Ok)
        return "(missing)";
    char data[256] = {};
    // Offers one byte less than the zeroed array has, so the text ends even if the value was
    // stored without a terminating zero.
    uint32_t size = sizeof data - 1;
    if (platform::QueryRegValue(key, name, nullptr, data, &size) != RegStatus::Ok)
        return "(missing)";
    return std::string(data);
}

// Writes the bytes exactly as given, with no terminator added, so callers choose both type and
// length. A failed ASSERT leaves only this helper; the calling test goes on.
void Store(RegRoot root, const std::string &keyPath, const char *name, uint32_t type,
           const std::string &data)
{
    RegKey key;
    ASSERT_EQ(platform::CreateRegKey(RegKey::Root(root), keyPath, &key), RegStatus::Ok);
    ASSERT_EQ(
        platform::SetRegValue(key, name, type, data.data(), static_cast<uint32_t>(data.size())),
        RegStatus::Ok);
}

// Adds the terminating zero as part of the data: "50" becomes three bytes, as a string value is
// stored.
std::string Text(const char *text)
{
    return std::string(text) + '\0';
}

// Reads the whole group even when a case wants one field, so the other missing values are created
// in that case's store as well.
DriverSettings ReadAll()
{
    DriverSettings settings;
    ReadSettings(settings);
    return settings;
}

// Every value a start creates, with its default text.
struct StoredDefault {
    RegRoot root;
    // Points at one of the constants above, so a row's key can be recognised by address, as the
    // RemoteControl test does.
    const std::string *key;
    const char *name;
    const char *text;
};
// These are texts as stored, not as parsed: "Off" reads as 0, "COM1" as the list {1} and "640,480"
// as resolution 0. A setting added to the start needs a row here, or its creation goes unchecked.
const StoredDefault kAllDefaults[] = {
    {RegRoot::LocalMachine, &kGlobal, "PortSearchOrder", "COM1"},
    {RegRoot::LocalMachine, &kGlobal, "MaximumDevices", "1"},
    {RegRoot::LocalMachine, &kGlobal, "TimeOut", "50"},
    {RegRoot::LocalMachine, &kGlobal, "StartByte", "Off"},
    {RegRoot::LocalMachine, &kGlobal, "DeviceAutoDetect", "Off"},
    {RegRoot::LocalMachine, &kGlobal, "NbOfValidData", "5"},
    {RegRoot::LocalMachine, &kGlobal, "NbOfPrevValidData", "2"},
    {RegRoot::LocalMachine, &kGlobal, "SecureTransmit", "Off"},
    {RegRoot::LocalMachine, &kGlobal, "EventTiming", "16"},
    {RegRoot::LocalMachine, &kRemoteControl, "AccelerationNone", "8"},
    {RegRoot::LocalMachine, &kRemoteControl, "AccelerationLow", "14"},
    {RegRoot::LocalMachine, &kRemoteControl, "AccelerationMed", "24"},
    {RegRoot::LocalMachine, &kRemoteControl, "AccelerationHigh", "30"},
    {RegRoot::LocalMachine, &kRemoteControl, "MouseSpeedX", "50"},
    {RegRoot::LocalMachine, &kRemoteControl, "MouseSpeedY", "50"},
    {RegRoot::CurrentUser, &kMouse, "MouseSpeed", "0"},
    {RegRoot::CurrentUser, &kMouse, "MouseThreshold1", "0"},
    {RegRoot::CurrentUser, &kMouse, "MouseThreshold2", "0"},
    {RegRoot::LocalMachine, &kDisplay, "Resolution", "640,480"},
};

} // namespace

// Numbers outside a range are brought to its nearest end and not replaced by the default: TimeOut
// "300" gives 200 and "2" gives 5. "-1" gives 200 because it is compared unsigned and so is huge,
// while "fast" counts as 0 and gives 5.
TEST(DriverSettingsStore, StoredTextsGiveTheirSettings)
{
    struct Case {
        const char *what;
        RegRoot root;
        const std::string *key;
        const char *name;
        uint32_t type;
        std::string data;
        // A plain function pointer, to which the lambdas below convert because they capture
        // nothing. A lambda with a capture would not compile here.
        int32_t (*read)();
        int32_t expected;
    };
    constexpr uint32_t sz = platform::kRegString;
    auto timeOut = [] { return TimeOut(); };
    auto eventTiming = [] { return ReadAll().EventTiming; };
    auto startByte = [] { return ReadAll().StartByte; };
    auto resolution = [] { return ReadAll().Resolution; };
    auto mouseSpeed = [] { return ReadAll().MouseSpeed; };
    auto mouseSpeedX = [] { return MouseSpeedX(); };
    const auto G = RegRoot::LocalMachine;
    // The length rows mark the limit of 32 bytes with the terminating zero. "150" and 28 letters
    // make 31 characters plus the zero and are read as 150; one letter more does not fit and gives
    // the default 50, as do 32 bytes stored without a zero. The stored type does not matter: four
    // dword bytes holding "40" and two zeros are read as text. That row passes its length, as the
    // string would otherwise end at the first zero.
    const Case cases[] = {
        {"TimeOut above range", G, &kGlobal, "TimeOut", sz, Text("300"), timeOut, 200},
        {"TimeOut below range", G, &kGlobal, "TimeOut", sz, Text("2"), timeOut, 5},
        {"TimeOut negative", G, &kGlobal, "TimeOut", sz, Text("-1"), timeOut, 200},
        {"TimeOut no digits", G, &kGlobal, "TimeOut", sz, Text("fast"), timeOut, 5},
        {"TimeOut spaces, letters", G, &kGlobal, "TimeOut", sz, Text(" 40ms"), timeOut, 40},
        {"TimeOut beyond 32 bits", G, &kGlobal, "TimeOut", sz, Text("99999999999"), timeOut, 200},
        {"TimeOut 31 characters", G, &kGlobal, "TimeOut", sz,
         Text(("150" + std::string(28, 'x')).c_str()), timeOut, 150},
        {"TimeOut 32 characters", G, &kGlobal, "TimeOut", sz,
         Text(("150" + std::string(29, 'x')).c_str()), timeOut, 50},
        {"TimeOut as dword", G, &kGlobal, "TimeOut", platform::kRegDword, std::string("40\0\0", 4),
         timeOut, 40},
        {"TimeOut as bytes, no zero", G, &kGlobal, "TimeOut", platform::kRegBinary, "120", timeOut,
         120},
        {"TimeOut as 32 bytes, no zero", G, &kGlobal, "TimeOut", platform::kRegBinary,
         "100" + std::string(29, ' '), timeOut, 50},
        {"EventTiming 1 space 6", G, &kGlobal, "EventTiming", sz, Text("1 6"), eventTiming, 6},
        {"MouseSpeedX 0", G, &kRemoteControl, "MouseSpeedX", sz, Text("0"), mouseSpeedX, 1},
        {"MouseSpeedX 150", G, &kRemoteControl, "MouseSpeedX", sz, Text("150"), mouseSpeedX, 100},
        {"StartByte ' on '", G, &kGlobal, "StartByte", sz, Text(" on "), startByte, 1},
        {"StartByte ON", G, &kGlobal, "StartByte", sz, Text("ON"), startByte, 1},
        {"StartByte other text", G, &kGlobal, "StartByte", sz, Text("yes"), startByte, 0},
        {"Resolution 800, 600", G, &kDisplay, "Resolution", sz, Text("800, 600"), resolution, 1},
        {"Resolution unknown", G, &kDisplay, "Resolution", sz, Text("1920,1080"), resolution, 0},
        {"MouseSpeed 2", RegRoot::CurrentUser, &kMouse, "MouseSpeed", sz, Text("2"), mouseSpeed, 2},
        {"MouseSpeed 0", RegRoot::CurrentUser, &kMouse, "MouseSpeed", sz, Text("0"), mouseSpeed, 0},
        {"MouseSpeed no digits", RegRoot::CurrentUser, &kMouse, "MouseSpeed", sz, Text("fast"),
         mouseSpeed, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        irrtest::TempConfigDir dir;
        Store(c.root, *c.key, c.name, c.type, c.data);
        EXPECT_EQ(c.read(), c.expected);
        // The value is read as it is, whatever it holds: never rewritten.
        RegKey key;
        ASSERT_EQ(platform::OpenRegKey(RegKey::Root(c.root), *c.key, &key), RegStatus::Ok);
        std::string data(256, '\0');
        // Goes in as the buffer's capacity and comes back as the number of bytes stored.
        uint32_t size = static_cast<uint32_t>(data.size());
        uint32_t type = 0;
        ASSERT_EQ(platform::QueryRegValue(key, c.name, &type, data.data(), &size), RegStatus::Ok);
        EXPECT_EQ(type, c.type);
        // Compares length and terminator too, so even a value written back with the same text
        // would be noticed if the three bytes "120" became four.
        EXPECT_EQ(data.substr(0, size), c.data);
    }
}

TEST(DriverSettingsStore, PortSearchOrderThroughTheStore)
{
    struct Case {
        const char *text;
        std::vector<int32_t> entries;
    };
    // An empty entry before a comma counts as COM1, so "COM2,,COM4" gives 2, 1, 4 and ",COM2"
    // gives 1, 2, but nothing is added after a trailing comma. "None" gives 0, and a name that is
    // not known, such as "COM10", gives 1. The last row has more commas than the list has room for
    // and stops at ten entries.
    const Case cases[] = {
        {"COM3, com1,None", {3, 1, 0}},
        {"COM2,,COM4", {2, 1, 4}},
        {",COM2", {1, 2}},
        {"COM2,", {2}},
        {"COM10", {1}},
        {"", {}}, // an empty list is a list: read, not replaced by the default
        {" \t ", {}},
        {",,,,,,,,,,,,", {1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        irrtest::TempConfigDir dir;
        Store(RegRoot::LocalMachine, kGlobal, "PortSearchOrder", platform::kRegString,
              Text(c.text));
        PortSearchList list;
        const int32_t count = PortSearchOrder(list);
        // Must stop the test on a wrong count, because the next line uses count as the end of a
        // range and could run past the list.
        ASSERT_EQ(count, static_cast<int32_t>(c.entries.size()));
        EXPECT_EQ(std::vector<int32_t>(list.begin(), list.begin() + count), c.entries);
        EXPECT_EQ(Stored(RegRoot::LocalMachine, kGlobal, "PortSearchOrder"), c.text);
    }
}

TEST(DriverSettingsStore, AMissingValueIsCreatedWithItsDefault)
{
    irrtest::TempConfigDir dir;
    // Makes the key exist with one of its values, so the test shows that creation is decided value
    // by value and not by whether the key is there.
    Store(RegRoot::CurrentUser, kMouse, "MouseThreshold1", platform::kRegString, Text("7"));
    DriverSettings settings;
    ReadSettings(settings);
    EXPECT_EQ(settings.GetMouseSpeed(), 0);
    EXPECT_EQ(settings.GetMouseThreshold1(), 7);
    EXPECT_EQ(Stored(RegRoot::CurrentUser, kMouse, "MouseSpeed"), "0");
    EXPECT_EQ(Stored(RegRoot::CurrentUser, kMouse, "MouseThreshold1"), "7");
}

TEST(DriverSettingsStore, AFreshStoreHoldsEveryValueAfterOneStart)
{
    irrtest::TempConfigDir dir;
    ExpectDefaults(RunStartPass());
    for (const StoredDefault &value : kAllDefaults)
        EXPECT_EQ(Stored(value.root, *value.key, value.name), value.text) << value.name;

    // The next start reads what the first wrote and changes nothing.
    const std::string machine = irrtest::ReadWholeFile(dir.machineFile());
    const std::string user = irrtest::ReadWholeFile(dir.userFile());
    ExpectDefaults(RunStartPass());
    EXPECT_EQ(irrtest::ReadWholeFile(dir.machineFile()), machine);
    EXPECT_EQ(irrtest::ReadWholeFile(dir.userFile()), user);
}

TEST(DriverSettingsStore, AMissingRemoteControlSubkeyIsCreatedOnTheNextStart)
{
    irrtest::TempConfigDir dir;
    ExpectDefaults(RunStartPass());
    // A person deletes the RemoteControl section and changes a Global value.
    std::string text = irrtest::ReadWholeFile(dir.machineFile());
    const size_t start = text.find("[HKEY_LOCAL_MACHINE\\" + kRemoteControl + "]");
    ASSERT_NE(start, std::string::npos);
    const size_t end = text.find("\n\n", start);
    // A section ends at a blank line, which is removed with it, hence the two extra characters. If
    // no blank line follows, the section is the last one and everything to the end goes.
    text.erase(start, end == std::string::npos ? std::string::npos : end + 2 - start);
    const std::string edited = "\"TimeOut\"=\"120\"";
    // 14 is the length of the text being replaced, quotes and equals sign included. The first
    // start must have written it: if it were not found, replace would throw.
    text.replace(text.find("\"TimeOut\"=\"50\""), 14, edited);
    irrtest::WriteWholeFile(dir.machineFile(), text);
    RegKey key;
    // Proves that the edit really removed the key; otherwise the values found later could be those
    // of the first start.
    ASSERT_EQ(platform::OpenRegKey(RegKey::Root(RegRoot::LocalMachine), kRemoteControl, &key),
              RegStatus::NotFound);

    const StartPass pass = RunStartPass();
    EXPECT_EQ(pass.timeOut, 120);
    EXPECT_EQ(std::vector<int32_t>(pass.levels, pass.levels + 4),
              (std::vector<int32_t>{8, 14, 24, 30}));
    for (const StoredDefault &value : kAllDefaults) {
        if (value.key == &kRemoteControl) {
            EXPECT_EQ(Stored(value.root, *value.key, value.name), value.text) << value.name;
        }
    }
    // The new subkey is added to the same file without putting the edited 120 back to the default
    // 50.
    EXPECT_EQ(Stored(RegRoot::LocalMachine, kGlobal, "TimeOut"), "120");
}

TEST(DriverSettingsStore, ExistingValuesAreNeverRewritten)
{
    irrtest::TempConfigDir dir;
    // Holds details that a rewrite could lose: a comment line, values in mixed case, numbers out
    // of range and no blank line before the last section. The final comparison of the file covers
    // them all.
    const std::string machine = "; the kitchen PC\n"
                                "[HKEY_LOCAL_MACHINE\\" +
                                kGlobal +
                                "]\n"
                                "\"PortSearchOrder\"=\"COM3, COM2\"\n"
                                "\"MaximumDevices\"=\"4\"\n"
                                "\"TimeOut\"=\"300\"\n"
                                "\"StartByte\"=\"on\"\n"
                                "\"DeviceAutoDetect\"=\"On\"\n"
                                "\"NbOfValidData\"=\"-3\"\n"
                                "\"NbOfPrevValidData\"=\"3\"\n"
                                "\"SecureTransmit\"=\"ON\"\n"
                                "\"EventTiming\"=\"20\"\n"
                                "\n"
                                "[HKEY_LOCAL_MACHINE\\" +
                                kRemoteControl +
                                "]\n"
                                "\"AccelerationNone\"=\"1\"\n"
                                "\"AccelerationLow\"=\"2\"\n"
                                "\"AccelerationMed\"=\"3\"\n"
                                "\"AccelerationHigh\"=\"99\"\n"
                                "\"MouseSpeedX\"=\"75\"\n"
                                "\"MouseSpeedY\"=\"25\"\n"
                                "[HKEY_LOCAL_MACHINE\\" +
                                kDisplay +
                                "]\n"
                                "\"Resolution\"=\"1024,768\"\n";
    // Ends its lines with CR LF, so both reading such a file and leaving its line ends alone are
    // covered.
    const std::string user = "[HKEY_CURRENT_USER\\Control Panel\\Mouse]\r\n"
                             "\"MouseSpeed\"=\"1\"\r\n"
                             "\"MouseThreshold1\"=\"6\"\r\n"
                             "\"MouseThreshold2\"=\"10\"\r\n";
    irrtest::WriteWholeFile(dir.machineFile(), machine);
    irrtest::WriteWholeFile(dir.userFile(), user);

    const StartPass pass = RunStartPass();
    EXPECT_EQ(pass.deviceAutoDetect, 1);
    // The stored 300 is limited only in the result. In the same way AccelerationHigh "99" is read
    // as 50 below, while the file keeps both texts.
    EXPECT_EQ(pass.timeOut, 200);
    EXPECT_EQ(pass.ports, (std::vector<int32_t>{3, 2}));
    EXPECT_EQ(pass.driver.MouseSpeed, 1);
    EXPECT_EQ(pass.driver.MouseThreshold1, 6);
    EXPECT_EQ(pass.driver.MouseThreshold2, 10);
    EXPECT_EQ(pass.driver.Resolution, 2);
    EXPECT_EQ(pass.driver.StartByte, 1);
    EXPECT_EQ(pass.driver.MaximumDevices, 4);
    EXPECT_EQ(pass.driver.NbOfValidData, 20); // -3 compared unsigned: the upper bound
    EXPECT_EQ(pass.driver.NbOfPrevValidData, 3);
    EXPECT_EQ(pass.driver.SecureTransmit, 1);
    EXPECT_EQ(pass.driver.EventTiming, 20);
    EXPECT_EQ(std::vector<int32_t>(pass.levels, pass.levels + 4),
              (std::vector<int32_t>{1, 2, 3, 50}));
    EXPECT_EQ(pass.speedX, 75);
    EXPECT_EQ(pass.speedY, 25);

    EXPECT_EQ(irrtest::ReadWholeFile(dir.machineFile()), machine);
    EXPECT_EQ(irrtest::ReadWholeFile(dir.userFile()), user);
}

TEST(DriverSettingsStore, ReadOrCreateGivesTheDefaultWhenNothingCanBeRead)
{
    irrtest::TempConfigDir dir;
    // Forty digits and the zero make 41 bytes, more than a ValueBuffer takes.
    Store(RegRoot::LocalMachine, kGlobal, "TimeOut", platform::kRegString,
          Text(std::string(40, '9').c_str()));
    const SettingPlace place{RegRoot::LocalMachine, DriverKey, "Global", "TimeOut"};
    ValueBuffer buffer;
    EXPECT_EQ(ReadValue(place, buffer), RegStatus::MoreData);
    // A failed read leaves an empty text in the buffer, not the part of the value that would have
    // fitted.
    EXPECT_STREQ(buffer, "");
    // MoreData means the value exists, so it is not created anew. The caller gets false together
    // with a usable default, and the forty digits stay in the store.
    EXPECT_FALSE(ReadOrCreateValue(place, buffer, "50"));
    EXPECT_STREQ(buffer, "50");
    EXPECT_EQ(Stored(RegRoot::LocalMachine, kGlobal, "TimeOut"), std::string(40, '9'));
}

TEST(DriverSettingsStore, AStoreThatCannotBeWrittenGivesTheDefaults)
{
    irrtest::TempConfigDir dir;
    // The configuration directory cannot be created: a file stands where its parent should be.
    irrtest::WriteWholeFile(dir.path() + "/file", "x");
    // Replaces the directory setting with a path that runs through a regular file, so creating it
    // fails whatever rights the test runs with.
    setenv("IRR_CONFIG_DIR", (dir.path() + "/file/irremote").c_str(), 1);
    ExpectDefaults(RunStartPass());
    // ListDirectory puts a space after each name, so this is one entry: no store file was written
    // elsewhere in the directory.
    EXPECT_EQ(irrtest::ListDirectory(dir.path()), "file ");
}

class DriverSettingsBadFile : public ::testing::TestWithParam<const char *> {};

TEST_P(DriverSettingsBadFile, GivesDefaultsAndKeepsTheFile)
{
    irrtest::TempConfigDir dir;
    std::string original, skipReason;
    // Some kinds may not be possible where the test runs; the helper then gives a reason and the
    // case is skipped, not failed.
    if (!irrtest::MakeUnusableFile(GetParam(), dir.machineFile(), &original, &skipReason))
        GTEST_SKIP() << skipReason;

    ExpectDefaults(RunStartPass());
    irrtest::ExpectUnusableFileKept(GetParam(), dir.machineFile(), original);
    // The other root's values are still created.
    EXPECT_EQ(Stored(RegRoot::CurrentUser, kMouse, "MouseSpeed"), "0");
    // Only the user root has a lock file beside it. The unusable machine file gets neither a lock
    // nor a copy under another name.
    EXPECT_EQ(irrtest::ListDirectory(dir.path()),
              "current_user.reg current_user.reg.lock local_machine.reg ");
}

// Each kind's text becomes part of a test name, so the kinds must be unique and made of letters,
// digits and underscores, as GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(Kinds, DriverSettingsBadFile,
                         ::testing::ValuesIn(irrtest::kUnusableFileKinds),
                         [](const auto &testParam) { return std::string(testParam.param); });
