// SPDX-License-Identifier: MIT
#include "tests/support/rctl_run.h"

#include "tests/support/temp_dir.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace irrtest {

namespace {

// Runs rctl to its end and returns its output and exit code, and offers a temporary file and a
// line counter for such tests. RunRctl writes the whole input first, then collects both output
// streams until they close or this time has passed, and reaps the child last.
constexpr auto kTimeout = std::chrono::seconds(60);

} // namespace

RctlRun RunRctl(const std::vector<std::string> &args, const std::string &input)
{
    RctlRun run;
    int in[2], out[2], err[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
        return run;
    std::vector<std::string> argvText = {RCTL_BINARY};
    argvText.insert(argvText.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (std::string &arg : argvText)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    const pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    close(err[1]);
    // Scripts given on standard input are small: they fit in the pipe at once.
    if (!input.empty() && write(in[1], input.data(), input.size()) < 0)
        run.err = "(writing the input failed)";
    // Closing the write end is what lets rctl see the end of its input; without it a command
    // reading to the end would wait until the time-out.
    close(in[1]);

    const auto deadline = std::chrono::steady_clock::now() + kTimeout;
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string *sinks[2] = {&run.out, &run.err};
    int open = 2;
    while (open > 0 && std::chrono::steady_clock::now() < deadline) {
        // Both pipes are watched together, since a child blocked on a full error pipe would never
        // finish its output. The one-second limit brings the loop back to check the deadline.
        if (poll(fds, 2, 1000) < 0)
            break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            char buffer[4096];
            const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                sinks[i]->append(buffer, static_cast<size_t>(got));
            } else {
                close(fds[i].fd);
                // poll skips negative descriptors, so a finished stream no longer wakes the loop,
                // and the cleanup below does not close it twice.
                fds[i].fd = -1;
                --open;
            }
        }
    }
    if (open > 0)
        kill(pid, SIGKILL);
    for (const pollfd &fd : fds) {
        if (fd.fd >= 0)
            close(fd.fd);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by a signal, such as the SIGKILL above, gives -1.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

TempFile::TempFile(const std::string &text)
{
    std::filesystem::path root = TestTempRoot();
    std::error_code ignored;
    std::filesystem::create_directories(root, ignored);
    std::string pattern = (root / "rctl-XXXXXX").string();
    const int fd = mkstemp(pattern.data());
    if (fd < 0)
        return;
    close(fd);
    std::ofstream(pattern, std::ios::binary) << text;
    // Set only once the file exists; after a failed mkstemp the path stays empty and the
    // destructor removes nothing.
    path_ = pattern;
}

TempFile::~TempFile()
{
    if (!path_.empty())
        unlink(path_.c_str());
}

// Counts lines, not occurrences: "ab" in "abab\nc\nab" gives 2.
int CountLines(const std::string &text, const std::string &part)
{
    std::istringstream lines(text);
    int count = 0;
    for (std::string line; std::getline(lines, line);)
        count += line.find(part) != std::string::npos ? 1 : 0;
    return count;
}

} // namespace irrtest
