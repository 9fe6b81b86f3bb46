// SPDX-License-Identifier: MIT
// The examples for application writers (examples/), run as a person runs them against a
// simulated receiver: each prints the commands of the keys pressed and ends on the exit key.
#include "tests/support/child_process.h"
#include "tests/support/rctl_driver_env.h"
#include "tools/simulator/simulated_receiver.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sys/wait.h>

namespace {

using namespace std::chrono_literals;
using irrtest::ChildProcess;

constexpr uint8_t kDigit5 = 0x05; // command 105
constexpr uint8_t kExit = 0x2D;   // command 208

class ExamplesTest : public ::testing::Test {
protected:
    void Press(uint8_t code)
    {
        simulator::SimulatedReceiver sim(env_.line());
        sim.PressKey(code, 100ms);
        sim.Pause(150ms);
    }

    // Presses a digit and the exit key; the example must print both and end cleanly.
    void Drive(ChildProcess &example, const std::string &digit, const std::string &exit)
    {
        ASSERT_TRUE(example.WaitForLine("ready: press the remote's keys; the exit key ends", 20s));
        Press(kDigit5);
        EXPECT_EQ(example.ReadLine(10s).value_or("-"), "command 105 " + digit + "pressed");
        EXPECT_EQ(example.ReadLine(10s).value_or("-"), "command 105 " + digit + "released");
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
    Drive(*example, "", "");
}

TEST_F(ExamplesTest, ThePythonProgramWithCtypes)
{
#ifdef SANITIZED_BUILD
    GTEST_SKIP() << "the library is built with a sanitizer, whose run-time an interpreter built "
                    "without it cannot load";
#endif
    // Python 3.11 or later: the example reads the keymap's names with tomllib.
    const char *python = "/usr/bin/python3";
    if (!std::filesystem::exists(python) ||
        std::system((std::string(python) + " -c 'import tomllib' 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "no python3 with tomllib (Python 3.11 or later) at " << python;
    auto example = ChildProcess::Start(
        {python, EXAMPLE_PYTHON, "--library", RAVONEL_LIBRARY, "--keymap", DEFAULT_KEYMAP_SOURCE});
    ASSERT_TRUE(example);
    Drive(*example, "digit 5 ", "exit ");
}

} // namespace
