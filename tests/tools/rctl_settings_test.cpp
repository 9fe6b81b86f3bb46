// SPDX-License-Identifier: MIT
// rctl settings run as a process against a settings store in a directory of the test's own;
// what it says the driver will use is checked against the driver's own readers.
#include "tests/support/rctl_run.h"

#include "platform/registry/com_ports.h"
#include "platform/registry/reg_file.h"
#include "receiver/settings/settings.h"
#include "tests/support/temp_config_dir.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

using irrtest::RctlRun;
using irrtest::RunRctl;

namespace {

// Base of the tests below. gtest builds a new fixture object for each test, so each one starts
// with an empty store in a directory of its own, and no value set by one test reaches the next.
class RctlSettings : public ::testing::Test {
protected:
    irrtest::TempConfigDir dir;
};

// The line of `name` in the output of `list`, or "".
std::string ListedLine(const std::string &listing, const std::string &name)
{
    // The name is compared together with the space after it, so "MouseSpeed" does not pick the
    // line of "MouseSpeedX". A line shorter than that simply compares unequal.
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);) {
        if (line.compare(0, name.size() + 1, name + " ") == 0)
            return line;
    }
    // Callers search the result for a text, so a name that is not listed fails their check instead
    // of passing unnoticed.
    return "";
}

} // namespace

TEST_F(RctlSettings, ListShowsEveryValueAndComNameWithoutWritingAnything)
{
    const RctlRun run = RunRctl({"settings", "list"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // Walks the driver's own table, so a setting added there must show up in the listing too, or
    // this test fails.
    for (const pembrix::DriverSetting &setting : pembrix::DriverSettingTable()) {
        const std::string line = ListedLine(run.out, setting.place.valueName);
        EXPECT_NE(line.find("(missing)"), std::string::npos) << setting.place.valueName;
        EXPECT_NE(line.find("[the default"), std::string::npos) << line;
    }
    // The leading space belongs to the match: without it a value such as 150 would pass as 50.
    EXPECT_NE(ListedLine(run.out, "TimeOut").find(" 50  [the default"), std::string::npos);
    EXPECT_NE(ListedLine(run.out, "PortSearchOrder").find("COM1 (1 entry)"), std::string::npos);
    EXPECT_NE(ListedLine(run.out, "StartByte").find("Off (0)"), std::string::npos);
    // The COM names count from 1 and the tty nodes from 0: COM1 is /dev/ttyS0 and COM9 is
    // /dev/ttyS8.
    for (int number = 1; number <= 9; ++number) {
        const std::string com = "COM" + std::to_string(number);
        EXPECT_NE(ListedLine(run.out, com).find("/dev/ttyS" + std::to_string(number - 1)),
                  std::string::npos)
            << com;
    }
    EXPECT_EQ(irrtest::ListDirectory(dir.path()), ""); // reading never creates the store
}

// The rows run in order on one store, so the last text set for a name is the one the driver's
// readers find at the end. Moving a row can change the numbers expected there.
TEST_F(RctlSettings, SetSaysWhatTheDriverWillUseAndTheDriverAgrees)
{
    struct Case {
        const char *name;
        const char *text;
        const char *says;
    };
    // Some rows show how a text is read. " 40ms" skips the blank and stops at the first character
    // that is no digit, giving 40. "1 6" gives 1, raised to 6; read as 16 it would need no limit.
    // "-1" ends at the upper limit, 200, not at 5. In "COM2,,COM10" the empty entry and the
    // unsupported name each count as COM1, so three entries remain.
    const Case cases[] = {
        {"TimeOut", "300", "200  [limited to 5..200]"},
        {"TimeOut", "-1", "200  [limited to 5..200]"},
        {"TimeOut", " 40ms", "40"},
        {"EventTiming", "1 6", "6  [limited to 6..30]"},
        {"MouseSpeedX", "0", "1  [limited to 1..100]"},
        {"StartByte", " on ", "On (1)"},
        {"StartByte", "yes", "Off (0)  [no name matches: the default]"},
        {"Resolution", "800, 600", "800,600 (1)"},
        {"PortSearchOrder", "COM3, com1,None", "COM3,COM1,None (3 entries)"},
        {"PortSearchOrder", "COM2,,COM10", "COM2,COM1,COM1 (3 entries)"},
        {"PortSearchOrder", "", "(empty: no port is tried)"},
        {"MouseSpeed", "2", "2"},
    };
    for (const Case &c : cases) {
        const RctlRun run = RunRctl({"settings", "set", c.name, c.text});
        ASSERT_EQ(run.exitCode, 0) << c.name << " " << run.err;
        EXPECT_NE(run.out.find(std::string("the driver will use ") + c.says), std::string::npos)
            << c.name << " '" << c.text << "' gave: " << run.out;
        // A second process reads the value back, so the answer has to come from the stored text
        // and not from what the first process held in memory.
        const RctlRun get = RunRctl({"settings", "get", c.name});
        EXPECT_NE(get.out.find(c.says), std::string::npos) << get.out;
    }

    // The driver's own readers see what rctl said, through the same files.
    EXPECT_EQ(pembrix::TimeOut(), 40);
    // These fields come from the last rows for their names: EventTiming "1 6" is raised to 6,
    // StartByte "yes" falls back to Off, and Resolution "800, 600" is choice 1.
    pembrix::DriverSettings read;
    pembrix::ReadSettings(read);
    EXPECT_EQ(read.EventTiming, 6);
    EXPECT_EQ(read.StartByte, 0);
    EXPECT_EQ(read.Resolution, 1);
    EXPECT_EQ(read.MouseSpeed, 2);
    EXPECT_EQ(pembrix::MouseSpeedX(), 1);
    pembrix::PortSearchList ports;
    // An empty text is not the same as a missing value: it gives no ports at all, while a missing
    // one gives the default COM1, as the listing test shows.
    EXPECT_EQ(pembrix::PortSearchOrder(ports), 0);
}

TEST_F(RctlSettings, UnsetMakesTheValueMissingAgain)
{
    ASSERT_EQ(RunRctl({"settings", "set", "NbOfValidData", "9"}).exitCode, 0);
    EXPECT_NE(RunRctl({"settings", "get", "NbOfValidData"}).out.find("\"9\""), std::string::npos);

    // The name is given in lower case on purpose: it must find the value stored as NbOfValidData,
    // and the answer uses the table's spelling.
    const RctlRun unset = RunRctl({"settings", "unset", "nbofvaliddata"});
    EXPECT_EQ(unset.exitCode, 0) << unset.err;
    EXPECT_NE(unset.out.find("NbOfValidData removed: the driver will use 5"), std::string::npos)
        << unset.out;
    EXPECT_NE(RunRctl({"settings", "get", "NbOfValidData"}).out.find("(missing)"),
              std::string::npos);
    // Removing a value that is already missing counts as success, so a script can repeat unset
    // without checking first.
    const RctlRun again = RunRctl({"settings", "unset", "NbOfValidData"});
    EXPECT_EQ(again.exitCode, 0);
    EXPECT_NE(again.out.find("was not set"), std::string::npos);
}

TEST_F(RctlSettings, ComNamesMapToDevicesRoundTrip)
{
    // The name is accepted in any case, but the answer shows it as COM3, the spelling the later
    // lookups use.
    const RctlRun set = RunRctl({"settings", "set", "com3", "/dev/ttyUSB7"});
    ASSERT_EQ(set.exitCode, 0) << set.err;
    EXPECT_NE(set.out.find("COM3 = \"/dev/ttyUSB7\": the driver will use /dev/ttyUSB7"),
              std::string::npos)
        << set.out;
    // A device that is not there earns only a note and exit code 0, so a port can be set up before
    // the adapter is plugged in.
    EXPECT_NE(set.out.find("note: /dev/ttyUSB7 does not exist"), std::string::npos);

    std::string device;
    ASSERT_TRUE(platform::ComPortDevicePath("COM3", &device));
    EXPECT_EQ(device, "/dev/ttyUSB7");
    const std::string listing = RunRctl({"settings", "list"}).out;
    const std::string com3 = ListedLine(listing, "COM3");
    // 13 is the length of " /dev/ttyUSB7", one blank and twelve characters. Without this check a
    // shorter line would make the subtraction below wrap around and substr throw.
    ASSERT_GE(com3.size(), 13u) << listing;
    EXPECT_NE(com3.find("\"/dev/ttyUSB7\""), std::string::npos) << listing;
    // The line has to end with the device itself, which also shows that no "[the default]" follows
    // once a value is stored.
    EXPECT_EQ(com3.substr(com3.size() - 13), " /dev/ttyUSB7") << listing;
    EXPECT_NE(ListedLine(listing, "COM2").find("/dev/ttyS1  [the default]"), std::string::npos);

    EXPECT_EQ(RunRctl({"settings", "unset", "COM3"}).exitCode, 0);
    // With the value gone the numbering rule applies again: COM3 is /dev/ttyS2.
    ASSERT_TRUE(platform::ComPortDevicePath("COM3", &device));
    EXPECT_EQ(device, "/dev/ttyS2");
}

TEST_F(RctlSettings, UnknownNamesTooLongTextsAndUsageErrorsAreRefused)
{
    struct Case {
        std::vector<std::string> args;
        const char *says;
    };
    // The last row is 34 characters long, six names of four plus five separators of two, and so
    // exceeds the 31 that fit. COM10 is refused because the settable names end at COM9.
    const Case cases[] = {
        {{"settings"}, "list, get, set or unset"},
        {{"settings", "frob"}, "unknown action 'frob'"},
        {{"settings", "get"}, "get NAME"},
        {{"settings", "get", "TimeOut", "x"}, "get NAME"},
        {{"settings", "set", "TimeOut"}, "set NAME TEXT"},
        {{"settings", "list", "TimeOut"}, "takes no names"},
        {{"settings", "set", "Bogus", "1"}, "unknown name 'Bogus'"},
        {{"settings", "set", "COM10", "/dev/ttyS9"}, "unknown name 'COM10'"},
        {{"settings", "set", "PortSearchOrder", "COM1, COM2, COM3, COM4, COM5, COM6"},
         "at most 31"},
    };
    for (const Case &c : cases) {
        const RctlRun run = RunRctl(c.args);
        // Exit code 2 stands for a mistake in the command line; the tests of damaged and oversized
        // files below expect 1.
        EXPECT_EQ(run.exitCode, 2) << c.args.back();
        EXPECT_EQ(irrtest::CountLines(run.err, ""), 1) << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    }
    EXPECT_EQ(irrtest::ListDirectory(dir.path()), ""); // nothing was written
    EXPECT_EQ(RunRctl({"settings", "--help"}).exitCode, 0);
}

TEST_F(RctlSettings, AFileThatCannotBeParsedIsReportedAndKept)
{
    const std::string damaged = "[HKEY_LOCAL_MACHINE\\Software]\n\"TimeOut\"=\"50\n";
    irrtest::WriteWholeFile(dir.machineFile(), damaged);
    // All four actions must fail, the two that write included: writing back a file that was only
    // partly understood would lose the rest of it.
    for (const std::vector<std::string> &args : {std::vector<std::string>{"settings", "list"},
                                                 {"settings", "get", "TimeOut"},
                                                 {"settings", "set", "TimeOut", "60"},
                                                 {"settings", "unset", "TimeOut"}}) {
        const RctlRun run = RunRctl(args);
        EXPECT_EQ(run.exitCode, 1) << args[1];
        EXPECT_EQ(irrtest::CountLines(run.err, ""), 1) << run.err;
        EXPECT_NE(run.err.find("local_machine.reg: line 2"), std::string::npos) << run.err;
    }
    EXPECT_EQ(irrtest::ReadWholeFile(dir.machineFile()), damaged);
}

TEST_F(RctlSettings, AChangeThatWouldMakeTheFileTooLargeToReadIsRefusedClearly)
{
    // Builds a file that parses and is exactly as long as the limit. Each filler line has 1001
    // bytes and is a comment, and the loop stops while at least one byte is left. With a limit of
    // 1048576 the heading takes 30 bytes, 1047 fillers bring it to 1048077, and the last line adds
    // 498 semicolons and a newline.
    std::string text = "[HKEY_LOCAL_MACHINE\\Software]\n";
    while (text.size() + 1001 < platform::kMaxSettingsFileBytes)
        text += "; " + std::string(998, 'x') + "\n";
    text += std::string(platform::kMaxSettingsFileBytes - text.size() - 1, ';') + "\n";
    irrtest::WriteWholeFile(dir.machineFile(), text);

    const RctlRun run = RunRctl({"settings", "set", "TimeOut", "60"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(irrtest::CountLines(run.err, "local_machine.reg: the file would grow beyond "
                                           "1048576 bytes, the most the store reads"),
              1)
        << run.err;
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both texts, a megabyte each, when
    // they differ.
    EXPECT_TRUE(irrtest::ReadWholeFile(dir.machineFile()) == text) << "the file was changed";
    // A file of exactly the limit must still be readable; only growth beyond it is refused.
    EXPECT_EQ(RunRctl({"settings", "get", "TimeOut"}).exitCode, 0) << "the file became unreadable";
}

// The values of the driver's Platform subkey are set like the others, and a text the driver
// would pass over is refused, leaving the stored value as it was.
TEST_F(RctlSettings, PointerBackendAndRealtimePriorityAreSetWithTheirValuesChecked)
{
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        const char *said; // in standard output for 0, standard error otherwise
    };
    // The order matters: each refused text follows an accepted one for the same name, so the
    // checks after the loop can tell whether a refusal touched the store. Unlike TimeOut, a
    // RealtimePriority out of range is refused and not limited. "X11" is accepted in any case and
    // kept as typed.
    const Case cases[] = {
        {{"PointerBackend", "uinput"},
         0,
         "PointerBackend = \"uinput\": the driver will use uinput"},
        {{"pointerbackend", "X11"}, 0, "PointerBackend = \"X11\": the driver will use X11"},
        {{"PointerBackend", "mouse"}, 2, "PointerBackend takes auto, uinput, x11 or recorder"},
        {{"RealtimePriority", "20"}, 0, "RealtimePriority = \"20\": the driver will use 20"},
        {{"RealtimePriority", "0"}, 0, "the driver will use 0 (no real-time priority)"},
        {{"RealtimePriority", "50"}, 2, "RealtimePriority takes a number from 0"},
        {{"RealtimePriority", "-1"}, 2, "not '-1'"},
        {{"RealtimePriority", "high"}, 2, "not 'high'"},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args = {"settings", "set"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RctlRun run = RunRctl(args);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.args[1] << ": " << run.err;
        EXPECT_NE((c.exitCode == 0 ? run.out : run.err).find(c.said), std::string::npos)
            << run.out << run.err;
    }
    // The refused texts left the last good ones; list shows both with what the driver reads.
    const RctlRun list = RunRctl({"settings", "list"});
    // "X11" was set before "mouse" was refused, and "0" before "50", "-1" and "high", so these are
    // the values that must have survived.
    EXPECT_NE(ListedLine(list.out, "PointerBackend").find("\"X11\""), std::string::npos)
        << list.out;
    EXPECT_NE(ListedLine(list.out, "RealtimePriority").find("\"0\""), std::string::npos)
        << list.out;
    ASSERT_EQ(RunRctl({"settings", "unset", "PointerBackend"}).exitCode, 0);
    EXPECT_NE(RunRctl({"settings", "get", "PointerBackend"}).out.find("auto  [the default"),
              std::string::npos);
}

// A bare device name is the node in /dev; a by-id link is kept as the link, not resolved.
TEST_F(RctlSettings, AComNameTakesABareDeviceNameAsItsNodeInDev)
{
    // The answer already shows the full path, so the completed name is what gets stored, and the
    // driver's lookup below returns the same.
    const RctlRun bare = RunRctl({"settings", "set", "COM2", "ttyUSB0"});
    ASSERT_EQ(bare.exitCode, 0) << bare.err;
    EXPECT_NE(bare.out.find("COM2 = \"/dev/ttyUSB0\""), std::string::npos) << bare.out;
    std::string device;
    ASSERT_TRUE(platform::ComPortDevicePath("COM2", &device));
    EXPECT_EQ(device, "/dev/ttyUSB0");

    // ttyUSB numbers can change when adapters are plugged in again, while a by-id link follows the
    // adapter. Storing the link's target would lose that.
    const std::string link = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A9XYZ-if00-port0";
    ASSERT_EQ(RunRctl({"settings", "set", "COM3", link}).exitCode, 0);
    ASSERT_TRUE(platform::ComPortDevicePath("COM3", &device));
    EXPECT_EQ(device, link);
}
