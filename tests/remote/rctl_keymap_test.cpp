// SPDX-License-Identifier: MIT
// `rctl keymap` as people run it: a real rctl process, its exit status and what it prints. Also
// the default keymap that the build placed beside the library.
#include "ravonel/ravonel.h"
#include "remote/keymaps/keymap_loader.h"
#include "tests/remote/remote_test_support.h"
#include "tests/support/rctl_run.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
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
