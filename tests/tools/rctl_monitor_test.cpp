// SPDX-License-Identifier: MIT
// rctl monitor, rctl mode and the remote control driver's part of rctl status, run as a person
// runs them, fed by a simulated receiver on the pty COM1 stands for.
#include "platform/core/process_state.h"
#include "tests/support/rctl_driver_env.h"
#include "tests/support/rctl_run.h"
#include "tests/support/temp_config_dir.h"
#include "tools/simulator/simulated_receiver.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <string>
#include <thread>

using irrtest::CountLines;
using irrtest::LineContaining;
using irrtest::RunRctl;
using irrtest::StartRctl;
using namespace std::chrono_literals;

namespace {

// Presses keys on a simulated receiver while real rctl monitor processes run, and reads what they
// print. A test starts a monitor, waits for its device line so that it is known to be attached,
// and only then presses keys or runs rctl mode and rctl status beside it. Reading a monitor's
// output consumes it, so expectations must follow the order in which lines are printed. Monitors
// are ended by SIGINT, and their closing line and exit code are part of the check.
class MonitorTest : public ::testing::Test {
protected:
    // Plays one key press to its end on a simulator that lives just for this call. The pause after
    // it keeps two presses in a row apart, so that they are not taken for one held key.
    void Press(uint8_t code, std::chrono::milliseconds hold = 100ms)
    {
        simulator::SimulatedReceiver sim(env_.line());
        sim.PressKey(code, hold);
        sim.Pause(150ms);
    }

    // Ends a monitor with Ctrl-C; true when it said so and exited 0.
    static bool Interrupt(irrtest::ChildProcess &monitor)
    {
        monitor.Kill(SIGINT);
        const bool said = LineContaining(monitor, "monitor ended after").has_value();
        // Waits for the child even when the closing line never came, so the process is reaped in
        // either case; the exit status may be read only after WIFEXITED has confirmed a normal
        // exit.
        const int status = monitor.Wait();
        return said && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    // A new environment for each test, so modes selected and keymaps installed in one test do not
    // reach the next.
    irrtest::DriverEnvironment env_;
};

TEST_F(MonitorTest, CommandsRepeatsAndModesWithTheirNamesThenModeAndStatus)
{
    auto monitor = StartRctl({"monitor"});
    ASSERT_TRUE(monitor);
    ASSERT_TRUE(LineContaining(*monitor, "rctl monitor: attached as process " +
                                             std::to_string(monitor->Pid()) +
                                             " in slot 0; commands in every mode"));
    // Mode 256 is the state before any mode has been chosen, shown as "any"; the mode key pressed
    // below is what moves the device to mode 2.
    ASSERT_TRUE(LineContaining(*monitor, "device 0 \"Media Remote\": mode 256 (any)"));

    Press(0x05);
    Press(0x0C, 900ms); // volume up repeats
    Press(0x25);        // music mode: the channel key means "next" now
    Press(0x0E);
    // Waiting for the release of the last key gathers the output of all four presses in seen, so
    // the counts below need no further waiting.
    std::vector<std::string> seen;
    ASSERT_TRUE(
        LineContaining(*monitor, "key 0x0e channel up   command 407            released", &seen));
    const std::string all = [&] {
        std::string text;
        for (const std::string &line : seen)
            text += line + "\n";
        return text;
    }();
    // The spacing is part of the check: names are padded to 12 columns and commands to 22, the
    // width of "command 2 (mode music)", each followed by a space.
    EXPECT_EQ(CountLines(all, "device 0  key 0x05 digit 5      command 105            pressed"), 1)
        << all;
    EXPECT_EQ(CountLines(all, "key 0x05 digit 5      command 105            released"), 1);
    EXPECT_EQ(CountLines(all, "key 0x0c volume up    command 300            pressed"), 1);
    // How many repeats fit into 900 ms depends on timing, so only a lower bound is asserted, while
    // presses and releases must appear exactly once.
    EXPECT_GE(CountLines(all, "key 0x0c volume up    command 300            repeat"), 2);
    EXPECT_EQ(CountLines(all, "key 0x25 music mode   command 2 (mode music) pressed"), 1);
    EXPECT_EQ(CountLines(all, "device 0  mode 2 (music) by its key"), 1);

    // rctl mode: the monitor's device in every view, and a selection it answers.
    const irrtest::RctlRun shown = RunRctl({"mode"});
    EXPECT_EQ(shown.exitCode, 0) << shown.err;
    EXPECT_EQ(CountLines(shown.out, "current mode  2 (music)"), 1) << shown.out;
    EXPECT_EQ(CountLines(shown.out, "slot 0  process " + std::to_string(monitor->Pid()) +
                                        ", alive: mode 2 (music)"),
              1)
        << shown.out;
    const irrtest::RctlRun selected = RunRctl({"mode", "video"});
    EXPECT_EQ(selected.exitCode, 0) << selected.err;
    EXPECT_EQ(CountLines(selected.out, "slot 0  process " + std::to_string(monitor->Pid()) +
                                           ": answered 0: now in mode 3 (video)"),
              1)
        << selected.out;
    // Waiting for the monitor to report the selection before asking for the status makes sure that
    // the device is already in mode 3 when rctl status looks at it.
    EXPECT_TRUE(LineContaining(*monitor, "device 0  mode 3 (video) selected"));

    const irrtest::RctlRun status = RunRctl({"status"});
    EXPECT_EQ(status.exitCode, 0) << status.err;
    EXPECT_EQ(CountLines(status.out, "current mode       3"), 1) << status.out;
    EXPECT_EQ(CountLines(status.out, "process slots      1 of 10"), 1) << status.out;
    EXPECT_EQ(
        CountLines(status.out, "process " + std::to_string(monitor->Pid()) + ", alive; device 0x"),
        1)
        << status.out;
    EXPECT_EQ(CountLines(status.out, " in mode 3"), 1) << status.out;
    EXPECT_TRUE(Interrupt(*monitor));
}

// One of two attached applications stopped (SIGSTOP, as Ctrl-Z or a debugger would leave it):
// a mode selection passes it over after a second, names it, and reaches the other; the stopped
// one takes the mode once it is continued.
TEST_F(MonitorTest, ModePassesOverAStoppedProcessWhichTakesTheModeWhenContinued)
{
    // Both monitors must be attached before the selection is made, or it could miss one of them.
    // The null check comes first in each assertion because the monitor is dereferenced right after
    // it.
    auto running = StartRctl({"monitor"});
    ASSERT_TRUE(running && LineContaining(*running, "device 0 \"Media Remote\": mode 256"));
    auto stopped = StartRctl({"monitor"});
    ASSERT_TRUE(stopped && LineContaining(*stopped, "device 0 \"Media Remote\": mode 256"));
    stopped->Kill(SIGSTOP);
    const std::string pid = std::to_string(stopped->Pid());
    // SIGSTOP takes effect some time after Kill returns, and until then the process could still
    // answer the selection. The loop polls for the stopped state for up to 500 * 10 ms = 5 s.
    for (int i = 0;
         i < 500 && platform::ReadRunState(stopped->Pid()) != platform::RunState::Stopped; ++i)
        std::this_thread::sleep_for(10ms);

    const irrtest::RctlRun selected = RunRctl({"mode", "video"});
    // Passing over a stopped process is not a failure: the command exits 0, and the process is
    // named both in the normal output and on standard error.
    EXPECT_EQ(selected.exitCode, 0) << selected.err;
    EXPECT_EQ(CountLines(selected.out, "process " + std::to_string(running->Pid()) +
                                           ": answered 0: now in mode 3 (video)"),
              1)
        << selected.out;
    EXPECT_EQ(CountLines(selected.out, "process " + pid +
                                           ": did not answer within a second (it is stopped): "
                                           "passed over; it takes the mode when"),
              1)
        << selected.out;
    EXPECT_EQ(CountLines(selected.err, "rctl mode: process " + pid +
                                           " did not answer within a second and was passed over"),
              1)
        << selected.err;
    EXPECT_TRUE(LineContaining(*running, "device 0  mode 3 (video) selected"));

    // Must come before the Interrupt calls at the end, because a stopped process does not act on
    // SIGINT until it is continued.
    stopped->Kill(SIGCONT);
    // Seeing the line first means the mode has been taken before the rctl mode run below asks for
    // it.
    EXPECT_TRUE(LineContaining(*stopped, "device 0  mode 3 (video) selected"));
    const irrtest::RctlRun shown = RunRctl({"mode"});
    EXPECT_EQ(CountLines(shown.out, "process " + pid + ", alive: mode 3 (video)"), 1) << shown.out;
    EXPECT_TRUE(Interrupt(*running));
    EXPECT_TRUE(Interrupt(*stopped));
}

// Names from a file: the default keymap's source with other names, which compiles to the same
// keymap (names are not in the binary file), so its names are shown.
TEST_F(MonitorTest, KeyWordsUnderAModeFilterWithNamesFromAFile)
{
    std::string renamed = irrtest::ReadWholeFile(DEFAULT_KEYMAP_SOURCE);
    // A mode's name occurs in three forms: its own definition, a key that selects it, and the
    // first entry of a per-mode command table. All three must change together, or a key would
    // refer to a mode that no longer exists.
    const std::pair<std::string, std::string> renames[] = {
        {"name = \"tv\"", "name = \"telly\""},
        {"command = \"tv\"", "command = \"telly\""},
        {"{ tv = ", "{ telly = "},
        {"name = \"digit 5\"", "name = \"five\""},
    };
    for (const auto &[from, to] : renames) {
        // The search resumes after the inserted text, so a replacement is never itself searched.
        for (size_t at = renamed.find(from); at != std::string::npos;
             at = renamed.find(from, at + to.size()))
            renamed.replace(at, from.size(), to);
    }
    const irrtest::TempFile names(renamed);
    auto monitor = StartRctl({"monitor", "--keywords", "--mode", "telly", "--names", names.path()});
    ASSERT_TRUE(monitor);
    ASSERT_TRUE(LineContaining(*monitor, "key words in mode 1 (telly)"));
    ASSERT_TRUE(LineContaining(*monitor, "device 0 \"Media Remote\": mode 256 (any)"));

    Press(0x05); // the device is in no mode yet: the filter lets nothing by
    // Selected by number, since the name telly is only in the file given to the monitor.
    ASSERT_EQ(RunRctl({"mode", "1"}).exitCode, 0);
    std::vector<std::string> before;
    ASSERT_TRUE(LineContaining(*monitor, "mode 1 (telly) selected", &before));
    // The one line gathered is the selection itself, which shows that the press made before it
    // printed nothing.
    EXPECT_EQ(before.size(), 1u) << before.front();
    Press(0x05);
    // Takes the very next line instead of searching for a match, so unexpected output between the
    // selection and the press would fail the test. With --keywords the state follows the name
    // directly, with no command column.
    const auto pressed = monitor->ReadLine(10s);
    ASSERT_TRUE(pressed);
    EXPECT_NE(pressed->find("device 0  key 0x05 five         pressed"), std::string::npos)
        << *pressed;
    EXPECT_TRUE(LineContaining(*monitor, "key 0x05 five         released"));
    EXPECT_TRUE(Interrupt(*monitor));
}

// Names belong to the keymap the driver loads. A keymap of one's own beside a source it was not
// compiled from (an older one) gets numbers and one line that says why, never the old source's
// name beside the new command; installed with its source, it gets that source's names. And
// rctl status names the file.
TEST_F(MonitorTest, NamesComeOnlyFromASourceThatCompilesToTheLoadedKeymap)
{
    const std::string original = irrtest::ReadWholeFile(DEFAULT_KEYMAP_SOURCE);
    std::string changed = original;
    const std::string digit5 = "name = \"digit 5\"\ncommand = 105";
    // Checked first because replace throws when given the position of text that was not found.
    ASSERT_NE(changed.find(digit5), std::string::npos);
    changed.replace(changed.find(digit5), digit5.size(), "name = \"five\"\ncommand = 777");
    const std::string keymaps = env_.config().userKeymaps();
    // The compile below writes straight into this directory, so it is made by hand here. mkdir
    // returning 0 also shows that no keymap of the user's was there before.
    ASSERT_EQ(mkdir(keymaps.c_str(), 0700), 0);
    // Sets up the mismatch: the original source lies beside a binary compiled from the changed
    // one, in which key 5 sends command 777 instead of 105.
    irrtest::WriteWholeFile(keymaps + "ravonel.toml", original);
    const irrtest::TempFile source(changed);
    const irrtest::RctlRun compiled =
        RunRctl({"keymap", "compile", source.path(), keymaps + "ravonel.bin"});
    ASSERT_EQ(compiled.exitCode, 0) << compiled.err;

    // The time limit makes this monitor end by itself, so its complete standard error can be
    // checked without a signal.
    const irrtest::RctlRun refused = RunRctl({"monitor", "--seconds", "1"});
    EXPECT_EQ(refused.exitCode, 0) << refused.err;
    EXPECT_EQ(CountLines(refused.err,
                         "rctl monitor: the names of " + keymaps +
                             "ravonel.toml are not shown: it does not compile to the keymap the "
                             "driver loads, " +
                             keymaps + "ravonel.bin; keys and modes are shown by number"),
              1)
        << refused.err;
    {
        auto monitor = StartRctl({"monitor"});
        ASSERT_TRUE(monitor && LineContaining(*monitor, "device 0 \"Media Remote\": mode 256"));
        Press(0x05);
        const std::optional<std::string> line = LineContaining(*monitor, "pressed");
        ASSERT_TRUE(line);
        EXPECT_NE(line->find("key 0x05"), std::string::npos) << *line;
        // Command 777 proves that the user's binary was loaded. The missing word "digit" in the
        // next check proves that the old source's "digit 5" was not set beside it.
        EXPECT_NE(line->find("command 777"), std::string::npos) << *line;
        EXPECT_EQ(line->find("digit"), std::string::npos) << *line;
        EXPECT_TRUE(Interrupt(*monitor));
    }

    // Install replaces both files, so source and binary match again. The monitor above has ended
    // by now, and a new one is started below because a keymap is loaded when an application
    // attaches.
    const irrtest::RctlRun installed = RunRctl({"keymap", "install", source.path()});
    ASSERT_EQ(installed.exitCode, 0) << installed.err;
    // The source is stored under the driver's file name, whatever the temporary file was called.
    EXPECT_EQ(irrtest::ReadWholeFile(keymaps + "ravonel.toml"), changed);
    {
        auto monitor = StartRctl({"monitor"});
        ASSERT_TRUE(monitor && LineContaining(*monitor, "device 0 \"Media Remote\": mode 256"));
        Press(0x05);
        EXPECT_TRUE(LineContaining(*monitor, "key 0x05 five "));
        EXPECT_TRUE(Interrupt(*monitor));
    }

    const irrtest::RctlRun status = RunRctl({"status"});
    EXPECT_EQ(status.exitCode, 0) << status.err;
    // The numbers 1 and 2 give the search order: the user's directory comes before the system's,
    // which is why the keymap installed here is the one loaded.
    EXPECT_EQ(CountLines(status.out, "keymap search      1 " + keymaps + " (yours)"), 1)
        << status.out;
    EXPECT_EQ(CountLines(status.out, "2 " + env_.config().systemKeymaps() + " (the system's)"), 1)
        << status.out;
    EXPECT_EQ(CountLines(status.out, "keymap file        " + keymaps +
                                         "ravonel.bin (loaded by applications that attach "
                                         "from now on)"),
              1)
        << status.out;
}

TEST_F(MonitorTest, WithoutAttachedProcessesAndUsageErrors)
{
    const irrtest::RctlRun shown = RunRctl({"mode"});
    // With nobody attached, asking for the mode still succeeds, but selecting one exits 1 because
    // no process could take it.
    EXPECT_EQ(shown.exitCode, 0);
    EXPECT_EQ(CountLines(shown.out, "no process has the remote control driver attached"), 1);
    const irrtest::RctlRun nobody = RunRctl({"mode", "2"});
    EXPECT_EQ(nobody.exitCode, 1);
    EXPECT_EQ(CountLines(nobody.err, "no process has the remote control driver attached"), 1);

    struct Case {
        std::vector<std::string> args;
        const char *message;
    };
    // These are refused for their arguments alone. The unknown mode name exits 2 and not 1
    // although no process is attached, so the name is judged before any process is looked for.
    const Case cases[] = {
        {{"monitor", "--mode", "nosuch"}, "--mode takes a mode id or a mode name"},
        {{"monitor", "--names", "/nonexistent/names.toml"}, "cannot open '/nonexistent/"},
        {{"monitor", "--count"}, "--count needs a value"},
        {{"mode", "nosuch"}, "'nosuch' is neither a mode id nor a mode name"},
        {{"mode", "1", "2"}, "unexpected argument '2'"},
    };
    for (const Case &c : cases) {
        const irrtest::RctlRun run = RunRctl(c.args);
        // Prints the second argument to tell the cases apart, so each case needs at least two.
        EXPECT_EQ(run.exitCode, 2) << c.args[1];
        EXPECT_EQ(CountLines(run.err, c.message), 1) << run.err;
    }
}

} // namespace
