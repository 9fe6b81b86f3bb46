// SPDX-License-Identifier: MIT
// The drivers' log: what IRR_LOG's text asks for, silence unless asked, and the application's
// handler.
#include "platform/core/log.h"
#include "platform/core/log_levels.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <regex>
#include <string>
#include <vector>

// Tests the log at three depths: the parser alone on literal strings, a child process started with
// a chosen IRR_LOG, and a handler installed in this process. The child's standard error comes back
// through a pipe and is compared whole, so an extra line fails as surely as a missing one. The
// handler is state shared by the process, so the last test removes it before its vectors go away.
extern char **environ;

namespace {

using platform::LogThresholds;

// Items apply left to right and a later one overrides: "warning,serial:debug" ends with serial at
// 4 and the rest at 2, while "serial:debug,warning" ends with 2 everywhere. A category without a
// level gets debug, letter case and blanks around names do not matter, and empty items pass
// without complaint.
TEST(LogLevels, ItemsGiveEachCategoryItsLevel)
{
    // Categories in LogCategory order: serial, receiver, pointer, keyboard, settings,
    // messaging, remote, shared. Levels: 0 off, 1 error, 2 warning, 3 info, 4 debug.
    struct Case {
        const char *text;
        LogThresholds want;
        // The exact complaint, empty when every item was understood. A bad item does not spoil its
        // neighbours: keyboard:info still counts among four rejected ones.
        const char *problem;
    };
    const Case cases[] = {
        {"", {0, 0, 0, 0, 0, 0, 0, 0}, ""},
        {"debug", {4, 4, 4, 4, 4, 4, 4, 4}, ""},
        {"WARNING", {2, 2, 2, 2, 2, 2, 2, 2}, ""},
        {"serial:debug,settings:info", {4, 0, 0, 0, 3, 0, 0, 0}, ""},
        {" serial : error , remote ", {1, 0, 0, 0, 0, 0, 4, 0}, ""},
        {"warning,serial:debug", {4, 2, 2, 2, 2, 2, 2, 2}, ""},
        {"serial:debug,warning", {2, 2, 2, 2, 2, 2, 2, 2}, ""},
        {"debug,pointer:off", {4, 4, 0, 4, 4, 4, 4, 4}, ""},
        {",,messaging:warning,", {0, 0, 0, 0, 0, 2, 0, 0}, ""},
        {"Shared:warning", {0, 0, 0, 0, 0, 0, 0, 2}, ""},
        {"loud,serial:chatty,keyboard:info,:debug,bogus:",
         {0, 0, 0, 3, 0, 0, 0, 0},
         "not understood, skipped: 'loud', 'serial:chatty', ':debug', 'bogus:'"},
        {"receiver:info:debug",
         {0, 0, 0, 0, 0, 0, 0, 0},
         "not understood, skipped: 'receiver:info:debug'"},
    };
    for (const Case &c : cases) {
        // Starts non-empty, so the cases that expect no problem also prove that the parser clears
        // the string.
        std::string problem = "stale";
        EXPECT_EQ(platform::ParseLogLevels(c.text, &problem), c.want) << '"' << c.text << '"';
        EXPECT_EQ(problem, c.problem) << '"' << c.text << '"';
    }
}

// Runs log_probe with IRR_LOG set to `levels` (or removed, for null) and returns its standard
// error, with every process id replaced by "N".
std::string ProbeStandardError(const char *levels)
{
    // An IRR_LOG inherited from the test's own environment is left out, or the unset case would
    // not be unset. The comparison includes the equals sign, so longer names with the same
    // beginning are kept.
    std::vector<std::string> variables;
    for (char **v = environ; *v != nullptr; ++v) {
        if (std::strncmp(*v, "IRR_LOG=", 8) != 0)
            variables.emplace_back(*v);
    }
    if (levels != nullptr)
        variables.push_back(std::string("IRR_LOG=") + levels);
    // These pointers lead into the strings of `variables`, which must therefore not change or go
    // away before the spawn.
    std::vector<char *> envp;
    for (std::string &v : variables)
        envp.push_back(v.data());
    envp.push_back(nullptr);

    int err[2];
    // Both pipe ends close in the child at exec; only the copy made on its standard error stays
    // open.
    if (pipe2(err, O_CLOEXEC) != 0)
        return "(no pipe)";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    char program[] = LOG_PROBE;
    char *argv[] = {program, nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program, &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // While this process holds a write end, the read loop below would never see end of file.
    close(err[1]);
    std::string text;
    char buffer[4096];
    // Reads to end of file before waiting, so a child that fills the pipe cannot block for ever.
    // After a failed spawn nothing is read.
    for (ssize_t got; spawned == 0 && (got = read(err[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<size_t>(got));
    close(err[0]);
    int status = 0;
    if (spawned != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0)
        return "(log_probe failed)";
    return std::regex_replace(text, std::regex(R"(irremote\[\d+\])"), "irremote[N]");
}

TEST(LogEnvironment, SilentUnlessIrrLogAsksThenOneLinePerMessage)
{
    struct Case {
        const char *levels; // null: IRR_LOG unset
        const char *want;
    };
    // A level lets the more severe ones through too: serial:info gives three of the probe's four
    // serial lines. The complaint about 'loud' appears although only remote was asked for.
    const Case cases[] = {
        {nullptr, ""},
        {"", ""},
        {"off", ""},
        {"serial:info,settings:error", "irremote[N] serial error: serial error\n"
                                       "irremote[N] serial warning: serial warning\n"
                                       "irremote[N] serial info: serial info\n"
                                       "irremote[N] settings error: settings error\n"},
        {"remote,loud", "irremote[N] log warning: IRR_LOG: not understood, skipped: 'loud'\n"
                        "irremote[N] remote error: remote error\n"
                        "irremote[N] remote warning: remote warning\n"
                        "irremote[N] remote info: remote info\n"
                        "irremote[N] remote debug: remote debug\n"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ProbeStandardError(c.levels), c.want) << (c.levels ? c.levels : "(unset)");
}

struct Received {
    int level;
    std::string category;
    std::string text;
    bool operator==(const Received &) const = default;
};

// `user` must be the vector given when the handler was installed, and must outlive that
// installation. Category and text are copied into strings, so the record does not depend on the
// caller's buffers.
void Collect(int level, const char *category, const char *text, void *user)
{
    static_cast<std::vector<Received> *>(user)->push_back({level, category, text});
}

TEST(LogHandler, ReceivesItsLevelsOfEveryCategoryUntilReplaced)
{
    using platform::LogCategory;
    using platform::LogLevel;
    std::vector<Received> got;
    irr_set_log_handler(Collect, IRR_LOG_WARNING, &got);
    EXPECT_TRUE(platform::LogEnabled(LogCategory::Messaging, LogLevel::Warning));
    platform::Log(LogCategory::Serial, LogLevel::Warning, "COM%d: %s", 1, "Permission denied");
    platform::Log(LogCategory::Serial, LogLevel::Info, "not taken");
    platform::Log(LogCategory::Settings, LogLevel::Error, "settings");
    // Longer than a message may be: the handler is expected to get the first 1000 of these 3000
    // characters.
    const std::string longText(3000, 'x');
    platform::Log(LogCategory::Remote, LogLevel::Warning, "%s", longText.c_str());

    std::vector<Received> other;
    irr_set_log_handler(Collect, IRR_LOG_DEBUG, &other);
    platform::Log(LogCategory::Pointer, LogLevel::Debug, "to the second");
    // A null handler ends delivery, so the error below reaches neither vector.
    irr_set_log_handler(nullptr, IRR_LOG_DEBUG, &other);
    platform::Log(LogCategory::Pointer, LogLevel::Error, "to nobody");

    const std::vector<Received> want = {
        {IRR_LOG_WARNING, "serial", "COM1: Permission denied"},
        {IRR_LOG_ERROR, "settings", "settings"},
        {IRR_LOG_WARNING, "remote", std::string(1000, 'x')},
    };
    EXPECT_EQ(got, want);
    EXPECT_EQ(other, (std::vector<Received>{{IRR_LOG_DEBUG, "pointer", "to the second"}}));
}

} // namespace
