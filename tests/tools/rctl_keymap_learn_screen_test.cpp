// SPDX-License-Identifier: MIT
// rctl keymap learn on its screen, as a person uses it: in a terminal of 80x24 that tmux
// provides, fed by a simulated receiver on the pty COM1 stands for. Keys are pressed on the
// "remote", named, given an input key and commands, and saved; Ctrl-C saves nothing.
#include "tests/support/rctl_driver_env.h"
#include "tests/support/rctl_run.h"
#include "tests/support/temp_dir.h"
#include "tools/simulator/simulated_receiver.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <cstdlib>
#include <thread>

using irrtest::CountLines;
using irrtest::LineContaining;
using irrtest::ReadWholeFile;
using irrtest::RunRctl;
using irrtest::StartRctl;
using namespace std::chrono_literals;

namespace {

// A tmux server of the test's own with one 80x24 window; killed, with what runs in it, at the
// end.
class Terminal {
public:
    explicit Terminal(const std::string &command) : socket_(dir_.path() + "tmux")
    {
        unsetenv("TMUX");
        // The shell stays after the command, so that what it printed and its exit status can
        // still be read; Ctrl-C reaches the whole group, and the shell must outlive it.
        Tmux({"-f", "/dev/null", "new-session", "-d", "-x", "80", "-y", "24", "-s", "learn",
              "trap true INT; " + command + "; echo \"exit status $?\"; sleep 600"});
    }
    ~Terminal() { Tmux({"kill-server"}); }
    Terminal(const Terminal &) = delete;
    Terminal &operator=(const Terminal &) = delete;

    /// The screen's text, a line each.
    std::string Screen() { return Tmux({"capture-pane", "-p", "-t", "learn"}); }

    /// Waits until the screen shows `text`; false, with the screen reported, after 20 seconds.
    bool Shows(const std::string &text)
    {
        std::string screen;
        for (int i = 0; i < 200; ++i) {
            screen = Screen();
            if (screen.find(text) != std::string::npos)
                return true;
            std::this_thread::sleep_for(100ms);
        }
        ADD_FAILURE() << "the screen does not show '" << text << "':\n" << screen;
        return false;
    }

    /// Types `text` as it is.
    void Type(const std::string &text) { Tmux({"send-keys", "-t", "learn", "-l", text}); }
    /// Presses keys named as tmux names them: Enter, BSpace, C-c.
    void Press(const std::string &key) { Tmux({"send-keys", "-t", "learn", key}); }

private:
    std::string Tmux(std::vector<std::string> args)
    {
        args.insert(args.begin(), {TMUX_BINARY, "-S", socket_});
        auto child = irrtest::ChildProcess::Start(args);
        std::string out;
        if (!child)
            return out;
        child->CloseInput();
        while (auto line = child->ReadLine(5s))
            out += *line + "\n";
        child->Wait();
        return out;
    }

    irrtest::TempDir dir_{"term-"};
    std::string socket_;
};

class LearnScreenTest : public ::testing::Test {
protected:
    void PressOnRemote(uint8_t code)
    {
        simulator::SimulatedReceiver sim(env_.line());
        sim.PressKey(code, 100ms);
        sim.Pause(150ms);
    }

    std::string Installed(const std::string &file) const
    {
        return std::string(std::getenv("IRR_CONFIG_DIR")) + "/keymaps/" + file;
    }

    irrtest::DriverEnvironment env_;
};

TEST_F(LearnScreenTest, PressNameGiveAnInputKeyAndCommandsThenSave)
{
    // A source of the person's own that lacks most of the receiver's keys.
    const std::string path = std::string(std::getenv("IRR_CONFIG_DIR")) + "/den.toml";
    irrtest::WriteWholeFile(path, "# the den's remote\n"
                                  "device = \"Den Remote\"\n"
                                  "[[mode]]\nname = \"tv\"\nid = 1\n"
                                  "[[mode]]\nname = \"music\"\nid = 2\n"
                                  "[[mode]]\nname = \"video\"\nid = 3\n"
                                  "[[key]]\ncode = 5\nname = \"digit 5\"\ncommand = 105\n"
                                  "input = \"KEY_5\"\n");
    Terminal term(std::string(RCTL_BINARY) + " keymap learn " + path);
    ASSERT_TRUE(term.Shows("rctl keymap learn: Den Remote -> den.toml"));
    ASSERT_TRUE(term.Shows("press a key on the remote (receiver on COM1 (" +
                           env_.line().peerPath() + "))"));
    EXPECT_TRUE(term.Shows("modes: tv (1)  music (2)  video (3)"));

    // A key the source has: its line is selected.
    PressOnRemote(0x05);
    ASSERT_TRUE(term.Shows("> 0x0005 digit 5"));
    term.Press("n");
    ASSERT_TRUE(term.Shows("name of key 0x0005 (digit 5): digit 5"));
    for (int i = 0; i < 7; ++i)
        term.Press("BSpace");
    term.Type("five");
    term.Press("Enter");
    ASSERT_TRUE(term.Shows("> 0x0005 five"));
    EXPECT_TRUE(term.Shows("[unsaved]"));

    // Part of an input key's name offers the kernel's keys; Tab takes the first. What is typed
    // first replaces the key it had.
    term.Press("i");
    term.Type("vol");
    ASSERT_TRUE(term.Shows("KEY_VOLUMEDOWN  KEY_VOLUMEUP"));
    term.Type("umeu");
    term.Press("Tab");
    ASSERT_TRUE(term.Shows("): KEY_VOLUMEUP"));
    term.Press("Enter");
    ASSERT_TRUE(term.Shows("> 0x0005 five             KEY_VOLUMEUP       105   105   105"));

    // A code the source lacks adds a key; its commands are asked mode by mode.
    PressOnRemote(0x12);
    ASSERT_TRUE(term.Shows("new key 0x0012 added"));
    ASSERT_TRUE(term.Shows("> 0x0012"));
    term.Press("n");
    term.Type("red");
    term.Press("Enter");
    term.Press("c");
    for (const char *command : {"700", "701", "702"}) {
        ASSERT_TRUE(term.Shows("command of key 0x0012 (red) in mode"));
        term.Type(command);
        term.Press("Enter");
    }
    ASSERT_TRUE(term.Shows("> 0x0012 red              -                  700   701   702"));
    term.Press("r");
    ASSERT_TRUE(term.Shows("702   R"));
    term.Press("u"); // the repeat flag back off
    ASSERT_TRUE(term.Shows("undone"));

    term.Press("s");
    ASSERT_TRUE(term.Shows("saved; installed ravonel.bin"));
    term.Press("q");
    ASSERT_TRUE(term.Shows("exit status 0"));
    EXPECT_NE(term.Screen().find("saved " + path), std::string::npos);
    EXPECT_NE(term.Screen().find("installed " + Installed("ravonel.bin")), std::string::npos);

    const std::string source = ReadWholeFile(path);
    EXPECT_EQ(source.rfind("# the den's remote\n", 0), 0u) << source;
    EXPECT_NE(source.find("code = 5\nname = \"five\"\ncommand = 105\ninput = \"KEY_VOLUMEUP\"\n"),
              std::string::npos)
        << source;
    EXPECT_NE(source.find("\n[[key]]\ncode = 18\nname = \"red\"\n"
                          "commands = { tv = 700, music = 701, video = 702 }\n"),
              std::string::npos)
        << source;
    EXPECT_EQ(source.find("repeat = true"), std::string::npos);
    EXPECT_EQ(ReadWholeFile(Installed("ravonel.toml")), source);
    // The installed binary is the source compiled.
    const std::string compiled = std::string(std::getenv("IRR_CONFIG_DIR")) + "/check.bin";
    ASSERT_EQ(RunRctl({"keymap", "compile", path, compiled}).exitCode, 0);
    EXPECT_EQ(ReadWholeFile(compiled), ReadWholeFile(Installed("ravonel.bin")));

    // The new name is what rctl monitor shows for the key.
    auto monitor = StartRctl({"monitor", "--keywords", "--names", Installed("ravonel.toml")});
    ASSERT_TRUE(monitor);
    ASSERT_TRUE(LineContaining(*monitor, "device 0 \"Den Remote\"")); // the installed keymap, loaded
    PressOnRemote(0x05);
    EXPECT_TRUE(LineContaining(*monitor, "key 0x05 five"));
    monitor->Kill(SIGINT);
    monitor->Wait();
}

TEST_F(LearnScreenTest, CtrlCWritesNothingAndQuitAsksAboutChanges)
{
    {
        Terminal term(std::string(RCTL_BINARY) + " keymap learn");
        ASSERT_TRUE(term.Shows("press a key on the remote"));
        PressOnRemote(0x07);
        ASSERT_TRUE(term.Shows("> 0x0007 digit 7"));
        term.Press("r");
        ASSERT_TRUE(term.Shows("[unsaved]"));
        term.Press("q"); // asks; any other key stays
        ASSERT_TRUE(term.Shows("changes not saved: s saves and quits, y quits without saving"));
        term.Press("x");
        term.Press("?");
        ASSERT_TRUE(term.Shows("Any key closes this help."));
        term.Press("Space");
        ASSERT_TRUE(term.Shows("> 0x0007 digit 7"));
        term.Press("C-c");
        ASSERT_TRUE(term.Shows("exit status 1"));
        EXPECT_NE(term.Screen().find("rctl keymap learn: interrupted"), std::string::npos);
    }
    EXPECT_FALSE(std::filesystem::exists(Installed("")));

    // Without colours (NO_COLOR) the same screen; q with changes and y leaves without saving.
    Terminal term("NO_COLOR=1 " + std::string(RCTL_BINARY) + " keymap learn");
    ASSERT_TRUE(term.Shows("press a key on the remote"));
    term.Press("a");
    term.Type("52");
    term.Press("Enter");
    ASSERT_TRUE(term.Shows("new key 0x0034 added"));
    term.Press("q");
    term.Press("y");
    ASSERT_TRUE(term.Shows("exit status 0"));
    EXPECT_FALSE(std::filesystem::exists(Installed("")));
}

} // namespace
