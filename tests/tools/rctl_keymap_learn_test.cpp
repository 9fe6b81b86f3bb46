// SPDX-License-Identifier: MIT
// rctl keymap learn without a terminal: lines on standard input, the keymap saved and installed
// in a configuration directory of the test's own; a refused line saves nothing.
#include "tests/support/rctl_run.h"
#include "tests/support/temp_config_dir.h"

#include <gtest/gtest.h>

#include <filesystem>

using irrtest::CountLines;
using irrtest::ReadWholeFile;
using irrtest::RunRctl;

namespace {

// Feeds edit lines to rctl keymap learn and judges each run by its exit code, its output and the
// files left on disk. The fixture's configuration directory carries state from one run to the next
// within a test, so a later run can build on an earlier install or show that nothing was
// installed. A successful run must leave two files under keymaps/, the edited source and its
// binary, and a helper compiles that source again to prove the two agree. Failing runs are checked
// the other way round: the keymaps directory must not even exist afterwards.
class RctlKeymapLearn : public ::testing::Test {
protected:
    std::string Installed(const std::string &file) const
    {
        return config.path() + "/keymaps/" + file;
    }

    // The installed binary is what compiling the installed source gives.
    void ExpectInstalledBinaryMatchesSource(const std::string &name) const
    {
        // Written outside keymaps/, so the comparison cannot disturb the installed pair. A second
        // call in the same test writes to the same path, which is fine because the bytes are read
        // right after each compile.
        const std::string compiled = config.path() + "/compiled.bin";
        const irrtest::RctlRun compile =
            RunRctl({"keymap", "compile", Installed(name + ".toml"), compiled});
        // A failed ASSERT leaves only this helper, not the test that called it; it stops here
        // because without a compiled file the comparison below would mean nothing.
        ASSERT_EQ(compile.exitCode, 0) << compile.err;
        EXPECT_EQ(ReadWholeFile(compiled), ReadWholeFile(Installed(name + ".bin")));
        EXPECT_EQ(RunRctl({"keymap", "check", Installed(name + ".bin")}).exitCode, 0);
    }

    // GoogleTest builds a new fixture object for each test, so no test sees a keymap that another
    // one installed.
    irrtest::TempConfigDir config;
};

TEST_F(RctlKeymapLearn, LinesChangeTheDefaultKeymapAndInstallItKeepingItsComments)
{
    // One line adds a key and the other edits an existing one. Code 0x7000 is new and needs its
    // commands spelled out, while code 5 is already in the default keymap and gets just a name and
    // a repeat setting.
    const irrtest::RctlRun run =
        RunRctl({"keymap", "learn"}, "# the red key, new\n"
                                     "0x7000 name=\"red\" input=KEY_RED command.tv=500 "
                                     "command.music=501 command.video=502\n"
                                     "5 name=\"five\" repeat=on\n");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(CountLines(run.out, "installed " + Installed("ravonel.bin") + ", its source beside it"),
              1)
        << run.out;
    EXPECT_EQ(CountLines(run.out, "rctl monitor --names " + Installed("ravonel.toml")), 1);
    const std::string source = ReadWholeFile(Installed("ravonel.toml"));
    EXPECT_NE(source.find("# Digits: commands 100 to 109."), std::string::npos);
    // Fields the line did not mention must survive: code 5 keeps command 105 and KEY_5 from the
    // default keymap, and repeat=on is stored as the boolean true.
    EXPECT_NE(source.find("code = 5\nname = \"five\"\ncommand = 105\ninput = \"KEY_5\"\n"
                          "repeat = true\n"),
              std::string::npos)
        << source;
    // The source stores codes in decimal: 0x7000 is 7 * 4096 = 28672. The three command.<mode>
    // words are gathered into one inline table.
    EXPECT_NE(source.find("\n[[key]]\ncode = 28672\nname = \"red\"\n"
                          "commands = { tv = 500, music = 501, video = 502 }\n"
                          "input = \"KEY_RED\"\n"),
              std::string::npos)
        << source;
    ExpectInstalledBinaryMatchesSource("ravonel");

    // The next run starts from what was installed.
    const irrtest::RctlRun again = RunRctl({"keymap", "learn", "--batch"}, "0x7000 name=blue\n");
    ASSERT_EQ(again.exitCode, 0) << again.err;
    const std::string changed = ReadWholeFile(Installed("ravonel.toml"));
    EXPECT_NE(changed.find("name = \"blue\""), std::string::npos);
    // The name five came from the first run, so finding it here proves the second run did not
    // start again from the default keymap.
    EXPECT_NE(changed.find("name = \"five\""), std::string::npos);
    ExpectInstalledBinaryMatchesSource("ravonel");
}

// Whatever its file's name, it is installed as the default keymap, the file the driver loads.
TEST_F(RctlKeymapLearn, AGivenSourceIsWrittenInPlaceAndInstalledAsTheDefaultKeymap)
{
    // The key table comes last and has no input line, so the edit can be checked as a plain
    // append, with both comments and the rest of the text unchanged byte for byte.
    const std::string original = "# mine\n"
                                 "device = \"Den\"\n"
                                 "[[mode]]\nname = \"a\"\nid = 1\n"
                                 "[[key]]  # the only key\ncode = 3\ncommand = 7\n";
    const std::string path = config.path() + "/den.toml";
    irrtest::WriteWholeFile(path, original);
    const irrtest::RctlRun run = RunRctl({"keymap", "learn", path}, "3 input=volumeup\n");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(CountLines(run.out, "saved " + path), 1) << run.out;
    // The script's volumeup, lower case and without a prefix, is stored under the full kernel name
    // KEY_VOLUMEUP.
    const std::string expected = original + "input = \"KEY_VOLUMEUP\"\n";
    EXPECT_EQ(ReadWholeFile(path), expected);
    EXPECT_EQ(ReadWholeFile(Installed("ravonel.toml")), expected);
    ExpectInstalledBinaryMatchesSource("ravonel");

    // Lines that change nothing save nothing.
    const irrtest::RctlRun same = RunRctl({"keymap", "learn", path}, "3 command=7\n");
    EXPECT_EQ(same.exitCode, 0) << same.err;
    EXPECT_EQ(CountLines(same.out, "nothing changed; nothing saved"), 1) << same.out;
}

TEST_F(RctlKeymapLearn, AnyRefusedLineSavesNothing)
{
    struct Case {
        std::string script;
        std::vector<std::string> errors; // one line of standard error each, in order
    };
    const Case cases[] = {
        {"5 name=ok\nfive name=x\n5 command.tv=1\n",
         {"line 2: 'five' is not a key code (0 to 32767, decimal or 0x hex)"}},
        {"5 input=vol\n\n# fine\n6 command.radio=2\n7 repeat=yes\n",
         {"line 1: 'vol' is not a kernel key name; did you mean KEY_VOLUMEDOWN",
          "line 4: no mode is named 'radio'; the modes are tv, music, video",
          "line 5: repeat is on or off, not 'yes'"}},
        {"5 name=\"unterminated\n", {"line 1: a quoted value has no closing '\"'"}},
        // Lines that are each fine but make a keymap the driver refuses.
        {"device=\"a name much longer than the thirty-nine the file holds\"\n",
         {"the keymap does not check; line "}},
    };
    const std::string path = config.path() + "/given.toml";
    // Has the modes tv, music and video in that order, so the message listing the modes reads the
    // same whether a script runs against this file or the default keymap.
    const std::string original = "device = \"G\"\n[[mode]]\nname = \"tv\"\nid = 1\n"
                                 "[[mode]]\nname = \"music\"\nid = 2\n[[mode]]\nname = \"video\"\n"
                                 "id = 3\n[[key]]\ncode = 5\ncommand = 1\n";
    irrtest::WriteWholeFile(path, original);
    for (const Case &c : cases) {
        // Each script runs twice, once with no source named and once against the given file, since
        // the two ways of saving must both be held back.
        for (const std::vector<std::string> &args :
             {std::vector<std::string>{"keymap", "learn", "--batch"},
              std::vector<std::string>{"keymap", "learn", path}}) {
            const irrtest::RctlRun run = RunRctl(args, c.script);
            EXPECT_EQ(run.exitCode, 1) << c.script;
            EXPECT_EQ(run.out, "");
            for (const std::string &error : c.errors)
                EXPECT_EQ(CountLines(run.err, "rctl keymap learn: " + error), 1)
                    << c.script << run.err;
            EXPECT_EQ(CountLines(run.err, "nothing saved"), 1) << run.err;
            // The directory is shared by all the runs of this loop, so a single run that installed
            // something would make this fail from then on.
            EXPECT_FALSE(std::filesystem::exists(config.path() + "/keymaps"));
            EXPECT_EQ(ReadWholeFile(path), original);
        }
    }
}

TEST_F(RctlKeymapLearn, UsageErrorsAndUnreadableSources)
{
    // Exit code 2 marks a command line that is wrong in itself; the unreadable or invalid sources
    // below exit with 1.
    const irrtest::RctlRun twoSources = RunRctl({"keymap", "learn", "a.toml", "b.toml"});
    EXPECT_EQ(twoSources.exitCode, 2);
    EXPECT_EQ(CountLines(twoSources.err, "rctl keymap learn: "), 1) << twoSources.err;
    EXPECT_EQ(RunRctl({"keymap", "learn", "--bogus"}).exitCode, 2);
    EXPECT_EQ(RunRctl({"keymap", "learn", "--help"}).exitCode, 0);

    const irrtest::RctlRun missing = RunRctl({"keymap", "learn", config.path() + "/none.toml"});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(CountLines(missing.err, "none.toml': No such file or directory"), 1) << missing.err;

    const std::string broken = config.path() + "/broken.toml";
    irrtest::WriteWholeFile(broken, "device = \"B\"\n[[mode]]\nname = \"a\"\n");
    const irrtest::RctlRun bad = RunRctl({"keymap", "learn", broken}, "1 name=x\n");
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_EQ(CountLines(bad.err, broken + ":2: this [[mode]] has no id"), 1) << bad.err;
    EXPECT_FALSE(std::filesystem::exists(config.path() + "/keymaps"));
}

} // namespace
