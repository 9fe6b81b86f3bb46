// SPDX-License-Identifier: MIT
// The drivers' shared files damaged by another process of the user while rctl runs on a
// simulated receiver: pembrix.data and ravonel.data cut short or written over. Nobody dies of a
// bus error, the keys are heard again, newcomers are served, and the log counts the repair.
#include "tests/support/rctl_driver_env.h"
#include "tests/support/temp_dir.h"

#include "tools/simulator/simulated_receiver.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <random>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using irrtest::ChildProcess;
using irrtest::LineContaining;
using namespace std::chrono_literals;

namespace {

// Overwrites everything behind the first 64 bytes and leaves those and the file's length as they
// were. The generator has a fixed seed, so each run writes the same bytes.
void WriteRandomAfterHeader(const std::string &path)
{
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    const auto size = static_cast<size_t>(in.tellg());
    // The size must exceed 64, or the subtraction below would wrap around to a huge buffer.
    ASSERT_GT(size, 64u);
    std::mt19937 random(26);
    std::vector<char> bytes(size - 64);
    for (char &b : bytes)
        b = static_cast<char>(random());
    // Opened without O_TRUNC and written in place: processes that have the file mapped keep the
    // same file and see the new bytes.
    const int fd = open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(pwrite(fd, bytes.data(), bytes.size(), 64), static_cast<ssize_t>(bytes.size()));
    close(fd);
}

// One way to damage a file: a text for the failure trace and a plain function pointer, which a
// lambda fits only while it captures nothing.
struct Damage {
    const char *what;
    void (*apply)(const std::string &path);
};

// Cutting the file leaves existing mappings without pages behind them, so touching one raises
// SIGBUS. Random bytes leave the memory accessible but its contents senseless.
const Damage kDamages[] = {
    {"cut to nothing", [](const std::string &path) { ASSERT_EQ(truncate(path.c_str(), 0), 0); }},
    {"random bytes after the header", &WriteRandomAfterHeader},
};

// Runs several rctl processes against one simulated line and collects their warnings in one log.
// The tests start processes with StartLogged, prove with HeardAgain that keys arrive before and
// after the damage, and stop each process with EndsCleanly.
class SharedDamageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The variable must be set by now, since a std::string cannot be built from a null
        // pointer. The fixture's members are constructed before SetUp runs.
        runtime_ = std::getenv("IRR_RUNTIME_DIR");
        log_ = logDir_.path() + "stderr.log";
        // Every rctl started here appends its log's "shared" warnings to one file.
        setenv("IRR_TEST_LOG", log_.c_str(), 1);
        setenv("IRR_LOG", "shared:warning", 1);
    }
    void TearDown() override
    {
        // The environment belongs to the whole test process, so whatever is left set would reach
        // the children of later tests.
        unsetenv("IRR_LOG");
        unsetenv("IRR_TEST_LOG");
    }

    static std::unique_ptr<ChildProcess> StartLogged(const std::vector<std::string> &args)
    {
        // The shell is there only for the redirection. RCTL_BINARY becomes $0 and the arguments
        // "$@". Because of exec, rctl takes over the shell's process, so SIGINT reaches rctl
        // itself and the exit status is its own. Appending lets several processes share the file.
        std::vector<std::string> argv = {"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>>\"$IRR_TEST_LOG\"",
                                         RCTL_BINARY};
        argv.insert(argv.end(), args.begin(), args.end());
        return ChildProcess::Start(argv);
    }

    std::string Log() const
    {
        std::ifstream in(log_);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // Presses a key until every one of `clients` has printed `line` (a few seconds at most).
    bool HeardAgain(simulator::SimulatedReceiver &sim, uint8_t key, const std::string &line,
                    const std::vector<ChildProcess *> &clients)
    {
        // Remembers who has already answered, so a client that printed the line once is not asked
        // again while the key is repeated for the others.
        std::vector<bool> heard(clients.size(), false);
        for (int press = 0; press < 20; ++press) {
            if (!sim.PressKey(key, 60ms))
                return false;
            bool all = true;
            for (size_t i = 0; i < clients.size(); ++i) {
                // A client that misses one press gets another chance with the next, so a key lost
                // during the repair is no failure.
                if (!heard[i])
                    heard[i] = LineContaining(*clients[i], line, nullptr, 300ms).has_value();
                all = all && heard[i];
            }
            if (all)
                return true;
        }
        return false;
    }

    // Ends `child` with SIGINT; true when it said `farewell` and exited normally with 0 (a bus
    // error at its exit shows here).
    static bool EndsCleanly(ChildProcess &child, const std::string &farewell)
    {
        child.Kill(SIGINT);
        const bool said = LineContaining(child, farewell, nullptr, 10s).has_value();
        // Waits even when the farewell did not come, so the child is always collected. Death by a
        // signal makes WIFEXITED false and so counts as a failure.
        const int status = child.Wait();
        return said && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    irrtest::DriverEnvironment env_;
    irrtest::TempDir logDir_{"damage-log-"};
    std::string runtime_;
    std::string log_;
};

TEST_F(SharedDamageTest, ReceiverDataCutShortOrWrittenOverHealsWithoutABusError)
{
    for (const Damage &damage : kDamages) {
        SCOPED_TRACE(damage.what);
        auto owner = StartLogged({"scancodes"});
        // The first process must be running the receiver before the second starts; otherwise it
        // would be open which of them is the owner.
        ASSERT_TRUE(owner && LineContaining(*owner, "the receiver runs here"));
        auto client = StartLogged({"scancodes"});
        ASSERT_TRUE(client && LineContaining(*client, "runs in process"));
        simulator::SimulatedReceiver sim(env_.line());
        // Both must hear a key before the damage, so that silence afterwards can be blamed on it.
        // Each stage uses a key code of its own, 05, 06 and 07, so a late line from an earlier
        // stage cannot pass for the new one.
        ASSERT_TRUE(HeardAgain(sim, 0x05, "key 0x05 pressed", {owner.get(), client.get()}));

        damage.apply(runtime_ + "/pembrix.data");
        EXPECT_TRUE(HeardAgain(sim, 0x06, "key 0x06 pressed", {owner.get(), client.get()}))
            << "the clients stay deaf";
        auto newcomer = StartLogged({"scancodes"});
        ASSERT_TRUE(newcomer && LineContaining(*newcomer, "runs in process"));
        EXPECT_TRUE(
            HeardAgain(sim, 0x07, "key 0x07 pressed", {owner.get(), client.get(), newcomer.get()}));

        // The owner goes last, because the receiver runs in its process and the others are its
        // clients.
        for (ChildProcess *one : {newcomer.get(), client.get(), owner.get()})
            EXPECT_TRUE(EndsCleanly(*one, "closed the driver"));
        EXPECT_NE(Log().find("/pembrix.data was damaged ("), std::string::npos) << Log();
    }
}

TEST_F(SharedDamageTest, RemoteDriverDataCutShortOrWrittenOverKillsNobodyAndNewcomersAttach)
{
    for (const Damage &damage : kDamages) {
        SCOPED_TRACE(damage.what);
        // Two monitors are needed: one leaves right after the damage, while the other stays
        // attached and must go on hearing keys.
        auto first = StartLogged({"monitor"});
        ASSERT_TRUE(first && LineContaining(*first, "attached as process"));
        auto leaving = StartLogged({"monitor"});
        ASSERT_TRUE(leaving && LineContaining(*leaving, "attached as process"));
        simulator::SimulatedReceiver sim(env_.line());
        ASSERT_TRUE(HeardAgain(sim, 0x05, "pressed", {first.get(), leaving.get()}));

        damage.apply(runtime_ + "/ravonel.data");
        // Leaving gives the slot back, in the damaged data: what used to end in a bus error.
        EXPECT_TRUE(EndsCleanly(*leaving, "monitor ended after"));
        auto newcomer = StartLogged({"monitor"});
        ASSERT_TRUE(newcomer);
        std::vector<std::string> seen;
        // On failure the last line the newcomer printed is shown, the likeliest place for its
        // reason.
        EXPECT_TRUE(LineContaining(*newcomer, "attached as process", &seen))
            << (seen.empty() ? std::string() : seen.back());
        // Checks the one that lived through the damage together with the one that came after it:
        // both have to work on the same data.
        EXPECT_TRUE(HeardAgain(sim, 0x06, "pressed", {first.get(), newcomer.get()}));

        EXPECT_TRUE(EndsCleanly(*newcomer, "monitor ended after"));
        EXPECT_TRUE(EndsCleanly(*first, "monitor ended after"));
        EXPECT_NE(Log().find("/ravonel.data was damaged ("), std::string::npos) << Log();
    }
}

} // namespace
