// SPDX-License-Identifier: MIT
// rctl replay --remote run as a process: every script in replay/ against the output beside it,
// and the lines it must refuse. The keymap directory holds the worked example as ravonel.bin,
// its "Swap Remote" variant as SWAP.bin, a file too short to load as BROKEN.bin, the worked
// example without its last byte as CUT.bin, and a directory DIRKEY.bin and a FIFO FIFOKEY.bin
// (which nobody ever writes) where keymaps could be.
#include "tests/remote/remote_test_support.h"
#include "tests/support/rctl_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

using irrtest::RctlRun;
using irrtest::RunRctl;

// Reads bytes unchanged, so line endings count in the comparison. A file that cannot be opened
// gives an empty string, so a script without its .out file passes only if it prints nothing.
std::string ReadFile(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Owns the directory for as long as the object lives, so it has to outlive the process that reads
// from it.
class ReplayKeymaps {
public:
    ReplayKeymaps()
    {
        dir_.Write("ravonel.bin", irrtest::WorkedExample());
        dir_.Write("SWAP.bin", irrtest::SwapExample());
        dir_.Write("BROKEN.bin", {0x01, 0x02, 0x03});
        std::vector<uint8_t> cut = irrtest::WorkedExample();
        cut.pop_back();
        dir_.Write("CUT.bin", cut);
        // The path already ends in a separator, so names are simply appended.
        std::filesystem::create_directory(dir_.path() + "DIRKEY.bin");
        // Opening a FIFO for reading normally blocks until someone opens it for writing. As nobody
        // does, a replay that opened it like a plain file would hang instead of finishing.
        if (mkfifo((dir_.path() + "FIFOKEY.bin").c_str(), 0600) != 0)
            ADD_FAILURE() << "cannot make a FIFO in " << dir_.path();
    }
    const std::string &path() const { return dir_.path(); }

private:
    irrtest::TempDir dir_;
};

// Finds the scripts when gtest builds its list of tests, so a new .script file becomes a test
// without a change here. The names are stems, from which the test derives both the script and its
// .out file.
std::vector<std::string> Scripts()
{
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(REPLAY_DIR)) {
        if (entry.path().extension() == ".script")
            names.push_back(entry.path().stem().string());
    }
    // Directory order is unspecified; sorting keeps the order of the tests the same on every
    // machine.
    std::sort(names.begin(), names.end());
    return names;
}

class RemoteReplayScript : public ::testing::TestWithParam<std::string> {};

TEST_P(RemoteReplayScript, PrintsWhatIsBesideIt)
{
    const std::filesystem::path dir(REPLAY_DIR);
    // Made anew for each script, so no run depends on files another one left.
    ReplayKeymaps keymaps;
    const RctlRun run = RunRctl({"replay", "--remote", (dir / (GetParam() + ".script")).string(),
                                 "--keymaps", keymaps.path()});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // Checked apart from the exit code: a script that succeeds must not print warnings either.
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, ReadFile(dir / (GetParam() + ".out")));
}

// The stem is used as the test name, and gtest accepts only letters, digits and underscores there,
// so script files have to be named accordingly.
INSTANTIATE_TEST_SUITE_P(Replay, RemoteReplayScript, ::testing::ValuesIn(Scripts()),
                         [](const auto &param) { return param.param; });

// The script is checked as a whole before any of it runs: even where valid lines come before the
// bad one, nothing is printed and the exit code is 2.
TEST(RemoteReplay, MalformedLinesAreNamedAndNothingRuns)
{
    const struct {
        const char *script;
        const char *message; // after "rctl replay: <file>: "
    } cases[] = {
        {"open\n", "line 1: 'attach' must come first"},
        {"device 0 key NOID\n\nattach\nattach\n", "line 4: a second 'attach'"},
        {"attach\nbogus 1\n", "line 2: unknown directive 'bogus'"},
        {"attach\nbo\x01gus\n", "line 2: unknown directive 'bo\\x01gus'"},
        {"device 65536 key A\n", "line 1: the index of 'device' is a decimal number from 0 "
                                 "to 65535, not '65536'"},
        {"device 0 key ABCDEFGHIJKLMNOPQRSTUVWX\n", "the hardware key of 'device' is 1 to 23"},
        {"device 0 key A\x7f\n", "not 'A\\x7f'"},
        {"device 0 kee A\n", "'device' takes an index and 'key KEY'"},
        {"device 0 nocap x\n", "'device' takes an index and 'key KEY', 'nocap' or 'nokey', "
                               "nothing more"},
        {"maxdevices 4294967296\n", "the count of 'maxdevices' is a decimal number"},
        {"attach opendriver 0\n", "the open's result of 'attach' is a decimal number from "
                                  "-2147483648 to -1"},
        {"attach version1\n", "'attach' takes nothing, 'opendriver R'"},
        {"attach noslot version0\n", "'attach' takes one option, nothing more"},
        {"attach\nscancode 0 8005\n", "the device index of 'scancode' is 4 hex digits, not '0'"},
        {"attach\nscancode 0000 80x5\n", "the key code word of 'scancode' is 4 hex digits"},
        {"attach\nwait 0\n", "the time in ms of 'wait' is a decimal number from 1 to 100000000"},
        {"attach\nwait 100000001\n", "from 1 to 100000000, not '100000001'"},
        // Leading zeros do not hide a value out of range, however many there are.
        {"attach\nwait 0000000000000000000000\n", "to 100000000, not '0000000000000000000000'"},
        {"attach\nwait 0000100000001\n", "from 1 to 100000000, not '0000100000001'"},
        {"attach\nwait 00000000000000000000100000001\n", "not '00000000000000000000100000001'"},
        {"attach\nwait 1000000000000000000000000\n", "not '1000000000000000000000000'"},
        {"device 000065536 key A\n", "from 0 to 65535, not '000065536'"},
        {"attach\nspeed d1 2 -0002147483649\n", "to 2147483647, not '-0002147483649'"},
        {"attach\nwait 00x5\n", "not '00x5'"},
        {"attach\nwait -5\n", "not '-5'"},
        {"attach\nopen now\n", "'open' takes nothing, nothing more"},
        {"attach\nenum d0\n", "the device of 'enum' is a label d1, d2, ... or 'null', not 'd0'"},
        {"attach\nenum d01\n", "not 'd01'"},
        {"attach\nenum d\n", "not 'd'"},
        {"attach\nenum d-1\n", "not 'd-1'"},
        {"attach\ngetmode d4294967296x\n", "not 'd4294967296x'"},
        {"attach\nenum first\n", "not 'first'"},
        {"attach\ngetinfo\n", "the selector of 'getinfo' is a decimal number from 0 to "
                              "4294967295, but is missing"},
        {"attach\ndevinfo d1 1 4294967296\n", "the value of 'devinfo' is a decimal number from "
                                              "-2147483648 to 4294967295"},
        {"attach\nspeed d1 2 2147483648\n", "the value of 'speed' is a decimal number"},
        {"attach\nspeed d1 2\n", "the value of 'speed' is a decimal number from -2147483648 "
                                 "to 2147483647, but is missing"},
        {"attach\nregister a-b d1 0 00000100 0\n", "the registration name of 'register' is "
                                                   "letters and digits, not 'a-b'"},
        {"attach\nregister null d1 0 00000100 0\n", "'null' is not a registration name"},
        {"attach\nregister a d1 0 100 0\n", "the filter of 'register' is 8 hex digits, "
                                            "not '100'"},
        {"attach\nglobal a 16\n", "the user value of 'global' is a decimal number"},
        {"attach\nglobal a 16 0\nunregister b\n", "line 3: 'unregister b': no earlier"},
        {"attach\nunregister a\nglobal a 16 0\n", "line 2: 'unregister a': no earlier"},
        {"attach\nusecount d1 32768\n", "the mode of 'usecount' is a decimal number from -32768 "
                                        "to 32767"},
        {"attach\nsetmode -32769\n", "the mode of 'setmode' is a decimal number"},
        {"attach\ngetmode\n", "the device of 'getmode' is a label d1, d2, ... or 'null', but "
                              "is missing"},
    };
    for (const auto &c : cases) {
        // Lives until the end of the pass, so the file still exists while the process reads it.
        irrtest::TempFile file(c.script);
        const RctlRun run = RunRctl({"replay", "--remote", file.path()});
        EXPECT_EQ(run.exitCode, 2) << c.script;
        EXPECT_EQ(run.out, "") << c.script;
        // The file name and the message are searched for separately, so a row may give just the
        // telling part of a long message.
        EXPECT_NE(run.err.find("rctl replay: " + file.path() + ": "), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
}

TEST(RemoteReplay, ScriptsComeFromStandardInputAndUsageErrorsAreNamed)
{
    ReplayKeymaps keymaps;
    // A dash reads the script from standard input. The script also mixes in a carriage return
    // before a newline and a trailing # comment, both of which have to be ignored.
    const RctlRun run = RunRctl({"replay", "--remote", "-", "--keymaps", keymaps.path()},
                                "device 0 key NOID\nattach\r\nopen # ok\ngetinfo 0\n");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // Four directives give two lines of output. Each starts with the result of a call, and the
    // second adds the value that getinfo fetched.
    EXPECT_EQ(run.out, "= 0\n= 0 18874880\n");

    // Standard input has no path, so the message names it by a fixed label, followed by the line
    // number as for a file.
    const RctlRun bad = RunRctl({"replay", "--remote", "-"}, "attach\nwait\n");
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_NE(bad.err.find("rctl replay: <stdin>: line 2:"), std::string::npos) << bad.err;

    // Exit code 2 stands for a wrong command line or script: here a keymap directory without
    // --remote, then --keymaps without its value. A script that cannot be opened gives 1 instead.
    EXPECT_EQ(RunRctl({"replay", "--keymaps", "/tmp", "x.script"}).exitCode, 2);
    EXPECT_EQ(RunRctl({"replay", "--remote", "--keymaps"}).exitCode, 2);
    EXPECT_EQ(RunRctl({"replay", "--remote", "/nonexistent/x.script"}).exitCode, 1);
}

// No --keymaps is passed, so the run depends on the directory built into the program.
TEST(RemoteReplay, TheDefaultKeymapDirectoryIsWhereTheBuildPutTheDefaultKeymap)
{
    // The build's ravonel.bin (keymaps/ravonel.toml) loads: the device exists, with its name.
    const RctlRun run =
        RunRctl({"replay", "--remote", "-"}, "device 0 key NOID\nattach\nopen\ndevinfo d1 1\n");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // Searching backwards from position 0 can match only at the very start, so this is a test for
    // the prefix.
    EXPECT_EQ(run.out.rfind("= 0\n= 0 \"", 0), 0u) << run.out;
    // Longer than the same output with an empty name, so at least one character stands between the
    // quotes. The name itself is not fixed here, and changing it in the keymap does not break the
    // test.
    EXPECT_GT(run.out.size(), std::string("= 0\n= 0 \"\"\n").size()) << run.out;
}

} // namespace
