// SPDX-License-Identifier: MIT
// What rctl and the drivers' log tell a person when the settings or the port stand in the way:
// the file and line, the port and the system's reason. rctl runs as a real process on a
// simulated receiver's pseudo-terminal, with settings files of the test's own.
#include "tests/support/rctl_driver_env.h"
#include "tests/support/rctl_run.h"

#include "platform/registry/config_dir.h"
#include "tests/support/temp_config_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>

using irrtest::CountLines;
using irrtest::RunRctl;

namespace {

// IRR_LOG for the rctl processes the test starts.
class ScopedLogLevels {
public:
    explicit ScopedLogLevels(const char *levels) { setenv("IRR_LOG", levels, 1); }
    ~ScopedLogLevels() { unsetenv("IRR_LOG"); }
    ScopedLogLevels(const ScopedLogLevels &) = delete;
    ScopedLogLevels &operator=(const ScopedLogLevels &) = delete;
};

class RctlDiagnostics : public ::testing::Test {
protected:
    irrtest::DriverEnvironment env_;
};

TEST_F(RctlDiagnostics, AnUnparsableSettingsFileIsNamedWithItsLineAndLeftAsItIs)
{
    const std::string file = platform::SettingsFilePath(platform::RegRoot::CurrentUser);
    const std::string text = "[HKEY_CURRENT_USER\\Control Panel\\Mouse]\n"
                             "\"MouseSpeed\"=\"1\"\n"
                             "\"MouseThreshold1\"=\"6\n";
    irrtest::WriteWholeFile(file, text);
    const std::string problem = file + ": line 3: ";

    for (const char *command : {"scancodes", "monitor"}) {
        const irrtest::RctlRun quiet = RunRctl({command, "--seconds", "0.5"});
        EXPECT_EQ(quiet.exitCode, 0) << command << ": " << quiet.err;
        EXPECT_EQ(CountLines(quiet.err, std::string("rctl ") + command + ": warning: " + problem),
                  1)
            << quiet.err;
        EXPECT_EQ(CountLines(quiet.err, "fix the file or move it away"), 1) << quiet.err;
        EXPECT_EQ(CountLines(quiet.err, "irremote["), 0) << "the log is silent unless asked";

        // The driver, which started here with its defaults, says so through the log.
        const ScopedLogLevels log("settings:warning");
        const irrtest::RctlRun logged = RunRctl({command, "--seconds", "0.5"});
        EXPECT_EQ(logged.exitCode, 0) << command << ": " << logged.err;
        EXPECT_EQ(CountLines(logged.err, "] settings warning: " + problem), 1) << logged.err;
        EXPECT_EQ(irrtest::ReadWholeFile(file), text) << command;
    }
}

TEST_F(RctlDiagnostics, APortThatCannotBeOpenedIsNamedWithTheSystemsReason)
{
    irrtest::SetMachineValue("System\\SerialPorts", "COM1", "/nonexistent/ttyX");
    const std::string cause = "COM1 (/nonexistent/ttyX): No such file or directory";
    const ScopedLogLevels log("serial:warning,remote:debug");

    const irrtest::RctlRun scancodes = RunRctl({"scancodes", "--seconds", "5"});
    EXPECT_EQ(scancodes.exitCode, 1);
    EXPECT_EQ(CountLines(scancodes.err, "  " + cause), 1) << scancodes.err;
    EXPECT_EQ(CountLines(scancodes.err, "] serial warning: " + cause), 1) << scancodes.err;

    const irrtest::RctlRun monitor = RunRctl({"monitor", "--seconds", "5"});
    EXPECT_EQ(monitor.exitCode, 1);
    // The fix leads, in one short line; the port and the cause follow.
    const std::string fix = "/nonexistent/ttyX is not there: 'rctl ports' finds the receiver and "
                            "says how to make it COM1";
    EXPECT_NE(monitor.err.find("rctl monitor: " + fix + "\n  " + cause +
                               "\n  the receiver "
                               "driver could open no serial port"),
              std::string::npos)
        << monitor.err;
    EXPECT_NE(scancodes.err.find("rctl scancodes: " + fix + "\n"), std::string::npos)
        << scancodes.err;
    EXPECT_EQ(CountLines(monitor.err, "] serial warning: " + cause), 1) << monitor.err;
    // The remote control driver's own diagnostic text, at debug level.
    EXPECT_EQ(CountLines(monitor.err, "] remote debug: Cannot open low levelDriver"), 1)
        << monitor.err;
}

// With no port to try the start fails without a port's status; scancodes says why, instead of
// guessing at the runtime directory.
TEST_F(RctlDiagnostics, AnEmptyPortSearchIsNamedAsTheCause)
{
    ASSERT_EQ(RunRctl({"settings", "set", "PortSearchOrder", ""}).exitCode, 0);
    const irrtest::RctlRun scancodes = RunRctl({"scancodes", "--seconds", "5"});
    EXPECT_EQ(scancodes.exitCode, 1);
    EXPECT_EQ(CountLines(scancodes.err, "rctl scancodes: cannot open the driver (-4): "
                                        "PortSearchOrder is empty, so no port is tried"),
              1)
        << scancodes.err;
}

} // namespace
