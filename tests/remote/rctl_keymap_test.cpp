// SPDX-License-Identifier: MIT
// `rctl keymap` as people run it: a real rctl process, its exit status and what it prints. Also
// the default keymap that the build placed beside the library.
#include "ravonel/ravonel.h"
#include "remote/keymaps/keymap_loader.h"
#include "tests/remote/remote_test_support.h"
#include "tests/support/rctl_run.h"
#include "tests/support/temp_config_dir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

struct Outcome {
    int status = -1; // exit status, or -1 when rctl did not exit normally
    std::string out;
    std::string err;
};

std::string ReadAll(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class RctlKeymapTest : public ::testing::Test {
protected:
    Outcome Rctl(std::vector<std::string> args)
    {
        args.insert(args.begin(), {RCTL, "keymap"});
        std::vector<char *> argv;
        for (std::string &a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        std::string out = dir.path() + "stdout", err = dir.path() + "stderr";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        pid_t pid = 0;
        Outcome run;
        int spawned = posix_spawn(&pid, RCTL, &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) {
            ADD_FAILURE() << "cannot start " << RCTL;
            return run;
        }
        int status = 0;
        waitpid(pid, &status, 0);
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        run.out = ReadAll(out);
        run.err = ReadAll(err);
        return run;
    }

    std::string WriteText(const std::string &name, const std::string &text)
    {
        return dir.Write(name, std::vector<uint8_t>(text.begin(), text.end()));
    }

    irrtest::TempDir dir;
};

const char kSource[] = "device = \"Demo Remote\"\n"
                       "[[mode]]\nname = \"one\"\nid = 1\n"
                       "[[mode]]\nname = \"two\"\nid = 2\n"
                       "[[key]]\ncode = 5\ncommands = { one = 16, two = 32 }\nrepeat = true\n"
                       "initial_delay_ms = 500\nrepeat_interval_ms = 100\n"
                       "[[key]]\ncode = 6\ncommand = \"one\"\nmode_switch = true\n"
                       "[[key]]\ncode = 7\ncommand = \"two\"\nmode_switch = true\n";

TEST_F(RctlKeymapTest, UsageErrorsExitWithTwo)
{
    const std::vector<std::vector<std::string>> cases = {
        {},       {"frobnicate"},      {"compile"}, {"compile", "a"}, {"compile", "a", "b", "c"},
        {"show"}, {"check", "a", "b"},
    };
    for (const auto &args : cases) {
        Outcome r = Rctl(args);
        EXPECT_EQ(r.status, 2) << (args.empty() ? "(none)" : args[0]);
        EXPECT_NE(r.err.find("rctl keymap --help"), std::string::npos) << r.err;
    }
}

TEST_F(RctlKeymapTest, HelpExitsWithZeroForEveryAction)
{
    for (std::vector<std::string> args : {std::vector<std::string>{"--help"},
                                          {"compile", "--help"},
                                          {"show", "-h"},
                                          {"check", "--help"}}) {
        Outcome r = Rctl(args);
        EXPECT_EQ(r.status, 0);
        EXPECT_NE(r.out.find("usage: rctl keymap compile"), std::string::npos);
    }
}

TEST_F(RctlKeymapTest, CompileWritesTheBinaryFile)
{
    std::string source = WriteText("demo.toml", kSource);
    Outcome r = Rctl({"compile", source, dir.path() + "demo.bin"});
    EXPECT_EQ(r.status, 0) << r.err;
    std::string bytes = ReadAll(dir.path() + "demo.bin");
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.end()), irrtest::WorkedExample());
}

TEST_F(RctlKeymapTest, CompileFailuresExitWithOneAndSayWhy)
{
    std::string bad = WriteText("bad.toml", std::string(kSource) + "colour = 1\n");
    Outcome r = Rctl({"compile", bad, dir.path() + "out.bin"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(bad + ":22: unknown key 'colour'"), std::string::npos) << r.err;
    EXPECT_FALSE(std::ifstream(dir.path() + "out.bin").good()) << "nothing written";

    r = Rctl({"compile", dir.path() + "missing.toml", dir.path() + "out.bin"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cannot open"), std::string::npos) << r.err;

    std::string good = WriteText("good.toml", kSource);
    r = Rctl({"compile", good, dir.path() + "no/such/dir/out.bin"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cannot create"), std::string::npos) << r.err;
}

// Compiling into a directory others share: a link planted where a temporary file could be is
// never followed, so the file it points at is never written.
TEST_F(RctlKeymapTest, CompileNeverWritesThroughALinkBesideTheOutput)
{
    std::string source = WriteText("demo.toml", kSource);
    std::string victim = WriteText("victim", "precious");
    const std::string output = dir.path() + "shared.bin";
    ASSERT_EQ(symlink(victim.c_str(), (output + ".tmp").c_str()), 0);
    Outcome r = Rctl({"compile", source, output});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadAll(victim), "precious");
    std::string bytes = ReadAll(output);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.end()), irrtest::WorkedExample());
    struct stat st {};
    ASSERT_EQ(lstat(output.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
}

// A source nested 30,000 inline tables deep once ran the reader's stack out in each command that
// reads sources. Each now names the file and line and exits with its error status. Run with a
// time limit, so a process that hangs or crashes fails the test rather than stopping it.
TEST_F(RctlKeymapTest, ADeepSourceIsAnErrorOfItsLineInEveryCommandThatReadsSources)
{
    std::string deep = "device = \"Deep\"\nx = ";
    for (int i = 0; i < 30000; ++i)
        deep += "{a=";
    const std::string source = WriteText("deep.toml", deep + "\n");
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string message;
    };
    const Case cases[] = {
        {{"keymap", "compile", source, dir.path() + "out.bin"},
         1,
         source + ":2: inline tables nest"},
        {{"lircd", "--keymap", source}, 2, "(line 2: inline tables nest more than 16 deep"},
        {{"keys", "--keymap", source}, 2, "(line 2: inline tables nest more than 16 deep"},
        {{"monitor", "--names", source}, 2, "(line 2: inline tables nest more than 16 deep"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        const irrtest::RctlRun run = irrtest::RunRctl(c.args);
        EXPECT_EQ(run.exitCode, c.status) << "-1: killed by a signal; " << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(source), std::string::npos) << run.err;
    }
    EXPECT_FALSE(std::ifstream(dir.path() + "out.bin").good()) << "nothing written";
}

TEST_F(RctlKeymapTest, ControlCharactersFromTheSourceAreEscapedInMessages)
{
    // Written raw, or through a string escape: neither reaches the terminal as it is.
    const struct {
        const char *added;
        const char *shown;
    } cases[] = {
        {"\x1b[2J = 1\n", "'\\x1b' cannot start a key"},
        {"[[key]]\ncode = 9\ncommand = \"\\u001b]0;owned\\u0007\"\n", "'\\x1b]0;owned\\x07'"},
    };
    for (const auto &c : cases) {
        std::string bad = WriteText("bad.toml", std::string(kSource) + c.added);
        Outcome r = Rctl({"compile", bad, dir.path() + "out.bin"});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(c.shown), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find('\x07'), std::string::npos) << r.err;
    }
}

TEST_F(RctlKeymapTest, ShowPrintsSourceThatCompilesBack)
{
    std::string file = dir.Write("demo.bin", irrtest::WorkedExample());
    Outcome shown = Rctl({"show", file});
    ASSERT_EQ(shown.status, 0) << shown.err;
    std::string source = WriteText("shown.toml", shown.out);
    Outcome compiled = Rctl({"compile", source, dir.path() + "again.bin"});
    ASSERT_EQ(compiled.status, 0) << compiled.err;
    std::string bytes = ReadAll(dir.path() + "again.bin");
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.end()), irrtest::WorkedExample());
}

TEST_F(RctlKeymapTest, ShowRefusesWhatTheDriverRefuses)
{
    std::vector<uint8_t> cut = irrtest::WorkedExample();
    cut.resize(90);
    Outcome r = Rctl({"show", dir.Write("cut.bin", cut)});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("shorter than the tables"), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty());
}

TEST_F(RctlKeymapTest, CheckExitStatusFollowsTheErrors)
{
    struct Case {
        const char *what;
        std::vector<uint8_t> bytes;
        int status;
        const char *words;
    };
    std::vector<uint8_t> trailing = irrtest::WorkedExample();
    trailing.push_back(7);
    std::vector<uint8_t> noEnd = irrtest::WorkedExample();
    noEnd[77] = 0;
    const Case cases[] = {
        {"well-formed", irrtest::WorkedExample(), 0,
         "well-formed: device \"Demo Remote\", 2 modes, 3 keys"},
        {"trailing byte", trailing, 0, "note: 1 bytes follow"},
        {"no end word", noEnd, 1, "error: the mode rows are not followed"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Outcome r = Rctl({"check", dir.Write("k.bin", c.bytes)});
        EXPECT_EQ(r.status, c.status);
        EXPECT_NE(r.out.find(c.words), std::string::npos) << r.out;
    }
    Outcome missing = Rctl({"check", dir.path() + "none.bin"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("cannot open"), std::string::npos);
}

// A source is checked as a source: its errors, each once and the cause first, or that it is
// well-formed; never "shorter than the tables" as a binary file would be.
TEST_F(RctlKeymapTest, CheckGivenASourceChecksTheSource)
{
    Outcome good = Rctl({"check", WriteText("demo.toml", kSource)});
    EXPECT_EQ(good.status, 0) << good.err;
    EXPECT_NE(good.out.find("demo.toml: a well-formed keymap source: device \"Demo Remote\", 2 "
                            "modes, 3 keys; rctl keymap install puts it where the driver loads it"),
              std::string::npos)
        << good.out;

    struct Case {
        const char *what;
        std::string text;
        std::vector<std::string> lines; // standard error, exactly
    };
    std::string typo = kSource;
    typo.insert(typo.find("repeat = true"), "input = \"KEY_VOLUMUP\"\n");
    std::string perMode = kSource;
    perMode.insert(perMode.find("repeat = true"),
                   "inputs = { one = \"KEY_VOLUMUP\", two = \"KEY_UP\" }\n");
    std::string mode = kSource;
    mode.replace(mode.find("two = 32"), 3, "tow");
    std::string switchTo = kSource;
    switchTo.replace(switchTo.find("command = \"two\""), 15, "command = \"tow\"");
    const Case cases[] = {
        {"a typo in an input key given for every mode",
         typo,
         {"X:8: key 0 (code 5): input 'KEY_VOLUMUP' is not a key name of the kernel (see "
          "linux/input-event-codes.h: KEY_VOLUMEUP, KEY_5)"}},
        {"a typo in one mode's input key",
         perMode,
         {"X:8: key 0 (code 5): input 'KEY_VOLUMUP' in mode 'one' is not a key name of the "
          "kernel (see linux/input-event-codes.h: KEY_VOLUMEUP, KEY_5)"}},
        {"a misspelt mode in commands",
         mode,
         {"X:10: 'commands' names the mode 'tow', which is not defined; the modes are 'one' and "
          "'two'"}},
        {"a misspelt mode as a mode switch's command",
         switchTo,
         {"X:20: no mode is named 'tow'; the modes are 'one' and 'two'"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = WriteText("k.toml", c.text);
        Outcome r = Rctl({"check", path});
        EXPECT_EQ(r.status, 1);
        std::string expected;
        for (std::string line : c.lines)
            expected += line.replace(0, 1, path) + "\n";
        EXPECT_EQ(r.err, expected);
    }
}

// The user's keymap directory as rctl and the driver find it: XDG_CONFIG_HOME, with the system's
// pointed at a directory of the test's own.
class KeymapInstallTest : public RctlKeymapTest {
protected:
    KeymapInstallTest()
    {
        if (const char *config = std::getenv("IRR_CONFIG_DIR"))
            savedConfig_ = config;
        unsetenv("IRR_CONFIG_DIR");
        setenv("XDG_CONFIG_HOME", (dir.path() + "xdg").c_str(), 1);
        setenv("IRR_SYSTEM_KEYMAP_DIR", (dir.path() + "etc/irremote/keymaps").c_str(), 1);
    }
    ~KeymapInstallTest() override
    {
        unsetenv("XDG_CONFIG_HOME");
        unsetenv("IRR_SYSTEM_KEYMAP_DIR");
        if (savedConfig_)
            setenv("IRR_CONFIG_DIR", savedConfig_->c_str(), 1);
    }

private:
    std::optional<std::string> savedConfig_;
};

// Into a directory that does not exist yet (nor its parents): the keymap the source compiles
// to and the source itself, nothing else left behind, and a message that says where and who
// takes it.
TEST_F(KeymapInstallTest, InstallPlacesTheKeymapAndItsSourceInTheUsersDirectory)
{
    const std::string source = WriteText("mine.toml", kSource);
    Outcome r = Rctl({"install", source});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string keymaps = dir.path() + "xdg/irremote/keymaps/";
    EXPECT_EQ(r.out, "rctl keymap install: " + keymaps +
                         "ravonel.bin installed (device \"Demo Remote\", 2 modes, 3 keys), its "
                         "source beside it as ravonel.toml\n"
                         "Applications that attach from now on load it; running ones keep the "
                         "keymap they loaded. Restart the bridges: systemctl --user restart "
                         "rctl-keys rctl-lircd\n");
    const std::string bytes = ReadAll(keymaps + "ravonel.bin");
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.end()), irrtest::WorkedExample());
    EXPECT_EQ(ReadAll(keymaps + "ravonel.toml"), kSource);
    EXPECT_EQ(irrtest::ListDirectory(keymaps), "ravonel.bin ravonel.toml ")
        << "no temporary file left";
    struct stat status {};
    ASSERT_EQ(stat(keymaps.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);

    // Again, over the files there: replaced whole.
    std::string changed = kSource;
    changed.replace(changed.find("one = 16"), 8, "one = 17");
    r = Rctl({"install", WriteText("mine.toml", changed)});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadAll(keymaps + "ravonel.toml"), changed);
    EXPECT_EQ(ReadAll(keymaps + "ravonel.bin")[62], 17);
    EXPECT_EQ(irrtest::ListDirectory(keymaps), "ravonel.bin ravonel.toml ");
}

// A source with errors installs nothing, and --system is root's alone: anyone else is told and
// nothing is written.
TEST_F(KeymapInstallTest, InstallRefusesBadSourcesAndSystemForOthersThanRoot)
{
    Outcome bad = Rctl({"install", WriteText("bad.toml", std::string(kSource) + "colour = 1\n")});
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.err.find("bad.toml:22: unknown key 'colour'"), std::string::npos) << bad.err;
    EXPECT_FALSE(std::filesystem::exists(dir.path() + "xdg/irremote/keymaps"));

    const std::string system = dir.path() + "etc/irremote/keymaps/";
    Outcome r = Rctl({"install", WriteText("mine.toml", kSource), "--system"});
    if (geteuid() != 0) {
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "rctl keymap install: --system writes " + system +
                             ", which only root may change: run it as root (sudo), or leave out "
                             "--system to install it for yourself\n");
        EXPECT_FALSE(std::filesystem::exists(system));
    } else {
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(ReadAll(system + "ravonel.toml"), kSource);
        struct stat status {};
        ASSERT_EQ(stat(system.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 0777, 0755u);
    }
    Outcome misplaced = Rctl({"compile", "a.toml", "b.bin", "--system"});
    EXPECT_EQ(misplaced.status, 2);
}

// The keymap the build compiled from keymaps/ravonel.toml, as the driver loads it.
TEST(DefaultKeymapTest, CoversEveryKeyCodeOfTheReceiver)
{
    struct NoId final : ravonel::HardwareKeySource {
        int32_t GetDeviceHardwareKey(uint32_t, char *key, uint32_t) override
        {
            std::strcpy(key, "NOID");
            return 0;
        }
    } noid;
    ravonel::KeymapFields d;
    ASSERT_EQ(ravonel::LoadKeymap(d, 0, {noid, RAVONEL_LIBRARY_DIR}), RCTL_OK);
    std::set<uint16_t> codes(d.keyCodes, d.keyCodes + d.keyCount);
    std::set<uint16_t> expected;
    for (uint16_t c = 0; c <= 49; ++c)
        expected.insert(c);
    expected.insert({53, 54, 55});
    EXPECT_EQ(codes, expected);
    EXPECT_EQ(d.keyCount, 53);
}

TEST_F(RctlKeymapTest, DefaultKeymapIsWellFormed)
{
    Outcome r = Rctl({"check", std::string(RAVONEL_LIBRARY_DIR) + "/ravonel.bin"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(r.out.find("note") == std::string::npos) << r.out;
}

} // namespace
