// SPDX-License-Identifier: MIT
// The examples for application writers (examples/), run as a person runs them against a
// simulated receiver: each prints the commands of the keys pressed, a held auto-repeat key's
// repeats as repeats, and ends on the exit key; and each one's --help tells all of that.
#include "tests/support/child_process.h"
#include "tests/support/rctl_driver_env.h"
#include "tools/simulator/simulated_receiver.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

using namespace std::chrono_literals;
using irrtest::ChildProcess;

constexpr uint8_t kDigit5 = 0x05;   // command 105
constexpr uint8_t kVolumeUp = 0x0C; // command 300; repeats after 400 ms, every 100 ms
constexpr uint8_t kExit = 0x2D;     // command 208

const char *const kPython = "/usr/bin/python3";

// Python 3.11 or later: the example reads the keymap's names with tomllib.
bool PythonWithTomllib()
{
    return std::filesystem::exists(kPython) &&
           std::system((std::string(kPython) + " -c 'import tomllib' 2>/dev/null").c_str()) == 0;
}

class ExamplesTest : public ::testing::Test {
protected:
    void Press(uint8_t code, std::chrono::milliseconds hold = 100ms)
    {
        simulator::SimulatedReceiver sim(env_.line());
        sim.PressKey(code, hold);
        sim.Pause(150ms);
    }

    // Presses a digit, holds volume up past its initial delay, and presses the exit key: the
    // example must print each press, the held key's repeats as repeats, and end cleanly.
    void Drive(ChildProcess &example, const std::string &digit, const std::string &volume,
               const std::string &exit)
    {
        ASSERT_TRUE(example.WaitForLine("ready: press the remote's keys; the exit key ends", 20s));
        Press(kDigit5);
        EXPECT_EQ(example.ReadLine(10s).value_or("-"), "command 105 " + digit + "pressed");
        EXPECT_EQ(example.ReadLine(10s).value_or("-"), "command 105 " + digit + "released");
        // A second press of the same key is a press again, not a repeat.
        Press(kDigit5);
        EXPECT_EQ(example.ReadLine(10s).value_or("-"), "command 105 " + digit + "pressed");
        EXPECT_EQ(example.ReadLine(10s).value_or("-"), "command 105 " + digit + "released");

        Press(kVolumeUp, 900ms);
        EXPECT_EQ(example.ReadLine(10s).value_or("-"), "command 300 " + volume + "pressed");
        int repeats = 0;
        std::string line;
        while ((line = example.ReadLine(10s).value_or("-")) == "command 300 " + volume + "repeated")
            ++repeats;
        EXPECT_EQ(line, "command 300 " + volume + "released");
        EXPECT_GE(repeats, 1) << "a key held past its initial delay printed no repeat";

        Press(kExit);
        EXPECT_EQ(example.ReadLine(10s).value_or("-"), "command 208 " + exit + "pressed");
        EXPECT_EQ(example.ReadLine(10s).value_or("-"), "command 208 " + exit + "released");
        EXPECT_EQ(example.ReadLine(10s).value_or("-"), "bye");
        const int status = example.Wait();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }

    irrtest::DriverEnvironment env_;
};

TEST_F(ExamplesTest, TheCProgramWithItsOwnPollLoop)
{
    auto example = ChildProcess::Start({EXAMPLE_C});
    ASSERT_TRUE(example);
    Drive(*example, "", "", "");
}

TEST_F(ExamplesTest, ThePythonProgramWithCtypes)
{
#ifdef SANITIZED_BUILD
    GTEST_SKIP() << "the library is built with a sanitizer, whose run-time an interpreter built "
                    "without it cannot load";
#endif
    if (!PythonWithTomllib())
        GTEST_SKIP() << "no python3 with tomllib (Python 3.11 or later) at " << kPython;
    auto example = ChildProcess::Start(
        {kPython, EXAMPLE_PYTHON, "--library", RAVONEL_LIBRARY, "--keymap", DEFAULT_KEYMAP_SOURCE});
    ASSERT_TRUE(example);
    Drive(*example, "digit 5 ", "volume up ", "exit ");
}

// --help tells every option, each kind of line printed and the exit status, and exits 0;
// an unknown option is a usage error (2).
TEST_F(ExamplesTest, EachHelpIsWhole)
{
    struct Case {
        std::vector<std::string> command;
        std::vector<std::string> options;
    };
    std::vector<Case> cases = {{{EXAMPLE_C}, {"--help"}}};
    if (PythonWithTomllib())
        cases.push_back({{kPython, EXAMPLE_PYTHON}, {"--help", "--library", "--keymap"}});
    for (const Case &example : cases) {
        SCOPED_TRACE(example.command.back());
        auto command = example.command;
        command.push_back("--help");
        auto help = ChildProcess::Start(command);
        ASSERT_TRUE(help);
        std::string text;
        while (auto line = help->ReadLine(10s))
            text += *line + "\n";
        const int status = help->Wait();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        for (const std::string &word : example.options)
            EXPECT_NE(text.find(word), std::string::npos) << word << " missing in:\n" << text;
        for (const char *word : {"pressed", "repeated", "released", "ready:", "bye", "1023"})
            EXPECT_NE(text.find(word), std::string::npos) << word << " missing in:\n" << text;
        for (const char *word : {"xit status: 0", ", 1 ", ", 2 a usage error"})
            EXPECT_NE(text.find(word), std::string::npos) << word << " missing in:\n" << text;

        command.back() = "--no-such-option";
        auto wrong = ChildProcess::Start(command);
        ASSERT_TRUE(wrong);
        while (wrong->ReadLine(10s)) {
        }
        const int wrongStatus = wrong->Wait();
        EXPECT_TRUE(WIFEXITED(wrongStatus) && WEXITSTATUS(wrongStatus) == 2) << wrongStatus;
    }
}

} // namespace
