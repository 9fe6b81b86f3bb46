// SPDX-License-Identifier: MIT
// Several processes write to one store while others read it: every write lands (the lock
// serialises read-modify-write) and no reader ever sees a torn file (rename is atomic).
#include "platform/registry/registry.h"

#include "tests/support/temp_config_dir.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

using platform::RegKey;
using platform::RegRoot;
using platform::RegStatus;

namespace {

// The argument array is built before the fork, so the child has nothing left to do but exec. Its
// pointers refer to the strings in args, which outlive the call.
pid_t Spawn(const std::vector<std::string> &args)
{
    std::vector<char *> argv;
    for (const auto &arg : args)
        argv.push_back(const_cast<char *>(arg.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        execv(argv[0], argv.data());
        // Reached only if exec failed. _exit skips the exit handlers and stream buffers inherited
        // from the test process, and 127 makes the caller's check for 0 fail.
        _exit(127);
    }
    return pid;
}

// Death by a signal also gives a non-zero code: signal 11 becomes 139.
int WaitExitCode(pid_t pid)
{
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

} // namespace

TEST(RegistryProcesses, ConcurrentWritersLoseNothingAndReadersNeverSeeATornFile)
{
    irrtest::TempConfigDir dir;
    const std::string stopFile = dir.path() + "/stop";
    constexpr int kWriters = 4;
    constexpr int kValuesPerWriter = 40;

    std::vector<pid_t> readers;
    // Readers start first, so that their checks overlap the writes.
    for (int i = 0; i < 2; ++i)
        readers.push_back(Spawn({REGISTRY_STRESS_HELPER, "read", stopFile}));
    std::vector<pid_t> writers;
    for (int id = 0; id < kWriters; ++id)
        writers.push_back(Spawn({REGISTRY_STRESS_HELPER, "write", std::to_string(id),
                                 std::to_string(kValuesPerWriter)}));
    for (pid_t pid : writers)
        EXPECT_EQ(WaitExitCode(pid), 0) << "a writer failed";
    // Created only after the last writer has ended, because the readers loop until this file
    // exists.
    std::ofstream(stopFile) << "stop\n";
    for (pid_t pid : readers)
        EXPECT_EQ(WaitExitCode(pid), 0) << "a reader saw a broken file";

    RegKey key;
    ASSERT_EQ(platform::OpenRegKey(RegKey::Root(RegRoot::LocalMachine), "Stress", &key),
              RegStatus::Ok);
    for (int id = 0; id < kWriters; ++id) {
        for (int i = 0; i < kValuesPerWriter; ++i) {
            const std::string name = "W" + std::to_string(id) + "_" + std::to_string(i);
            // Must build the same text as the helper does: for W2_7 the name and seven dots.
            const std::string expected = name + std::string(static_cast<size_t>(i % 50), '.');
            char buffer[128] = {};
            uint32_t size = sizeof buffer;
            ASSERT_EQ(platform::QueryRegValue(key, name, nullptr, buffer, &size), RegStatus::Ok)
                << name << " was lost";
            EXPECT_EQ(std::string(buffer), expected);
        }
    }
    // Besides the test's own stop file, only the store and its lock remain: no temporary file is
    // left over.
    EXPECT_EQ(irrtest::ListDirectory(dir.path()), "local_machine.reg local_machine.reg.lock stop ");
}
