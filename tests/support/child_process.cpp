// SPDX-License-Identifier: MIT
#include "tests/support/child_process.h"

#include "tests/support/temp_dir.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace irrtest {

// Runs a program as a child with pipes on its standard input and output, and makes the runtime
// directory a test works in. Start forks and hands the parent's pipe ends to a ChildProcess;
// ReadLine gathers output in buffer_ and cuts lines from it, and WaitForLine builds on that. Kill,
// Wait and the destructor share reaped_: once the child has been waited for, its pid may name
// another process, so no signal is sent to it.
std::unique_ptr<ChildProcess> ChildProcess::Start(const std::vector<std::string> &argv,
                                                   Group group)
{
    int toChild[2];
    int fromChild[2];
    // Close-on-exec drops these descriptors in the started program, while the dup2 copies stay
    // open. A child that kept toChild[1] would never see its input end after CloseInput.
    if (pipe2(toChild, O_CLOEXEC) != 0)
        return nullptr;
    if (pipe2(fromChild, O_CLOEXEC) != 0) {
        close(toChild[0]);
        close(toChild[1]);
        return nullptr;
    }
    // Everything the child needs is prepared before fork: after it, only exec-safe calls.
    std::vector<char *> args;
    for (const auto &arg : argv)
        args.push_back(const_cast<char *>(arg.c_str()));
    args.push_back(nullptr);

    pid_t pid = fork();
    if (pid == 0) {
        if (group == Group::Own)
            setpgid(0, 0);
        dup2(toChild[0], STDIN_FILENO);
        dup2(fromChild[1], STDOUT_FILENO);
        execv(args[0], args.data());
        // A failed exec shows up as exit status 127 from Wait, not as null from Start. _exit skips
        // the exit handlers and stdio buffers copied from the parent.
        _exit(127);
    }
    // While the parent held fromChild[1], ReadLine could never see the end of the output.
    close(toChild[0]);
    close(fromChild[1]);
    if (pid < 0) {
        close(toChild[1]);
        close(fromChild[0]);
        return nullptr;
    }
    return std::unique_ptr<ChildProcess>(new ChildProcess(pid, toChild[1], fromChild[0]));
}

ChildProcess::~ChildProcess()
{
    if (!reaped_) {
        kill(pid_, SIGKILL);
        Wait();
    }
    if (in_ >= 0)
        close(in_);
    if (out_ >= 0)
        close(out_);
}

std::optional<std::string> ChildProcess::ReadLine(std::chrono::milliseconds timeout)
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Buffered lines come first, so even a zero time-out can return one. After a read of
        // "a\nb\nc", two calls give "a" and "b", and "c" stays until its newline arrives.
        auto newline = buffer_.find('\n');
        if (newline != std::string::npos) {
            std::string line = buffer_.substr(0, newline);
            buffer_.erase(0, newline + 1);
            return line;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return std::nullopt;
        pollfd pfd{out_, POLLIN, 0};
        int n = poll(&pfd, 1, static_cast<int>(left.count()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return std::nullopt;
        char chunk[256];
        ssize_t got = read(out_, chunk, sizeof chunk);
        if (got <= 0)
            return std::nullopt;
        buffer_.append(chunk, static_cast<size_t>(got));
    }
}

bool ChildProcess::WaitForLine(const std::string &line, std::chrono::milliseconds timeout)
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        auto got = ReadLine(std::max(left, std::chrono::milliseconds(0)));
        if (!got)
            return false;
        if (*got == line)
            return true;
    }
}

bool ChildProcess::WriteLine(const std::string &line)
{
    std::string text = line + "\n";
    return in_ >= 0 && write(in_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

void ChildProcess::CloseInput()
{
    if (in_ >= 0)
        close(in_);
    // The -1 keeps a second call or the destructor from closing a number that has since been
    // reused.
    in_ = -1;
}

void ChildProcess::CloseOutput()
{
    if (out_ >= 0)
        close(out_);
    out_ = -1;
}

void ChildProcess::Kill(int signal)
{
    if (!reaped_)
        kill(pid_, signal);
}

int ChildProcess::Wait()
{
    if (reaped_)
        return -1;
    int status = 0;
    pid_t rc;
    do
        rc = waitpid(pid_, &status, 0);
    while (rc < 0 && errno == EINTR);
    reaped_ = true;
    return rc == pid_ ? status : -1;
}

ScopedRuntimeDir::ScopedRuntimeDir(Reach reach)
{
    // Socket addresses hold 107 bytes; keep room for "/rt-XXXXXX/q-4294967295.sock".
    constexpr size_t kLongestRoot = 107 - 28;
    // The limit works out at 79 bytes: a root of 80 moves the directory to the shared one.
    std::filesystem::path root = TestTempRoot();
    if (reach == Reach::OtherUsers || root.native().size() > kLongestRoot)
        root = SharedTempRoot();
    path_ = MakeTempDir("rt-", root);
    setenv("IRR_RUNTIME_DIR", path_.c_str(), 1);
}

ScopedRuntimeDir::~ScopedRuntimeDir()
{
    std::error_code ignored;
    if (!path_.empty()) {
        // Removal needs the owner's full access, which a test may have taken away.
        chmod(path_.c_str(), 0700);
        std::filesystem::remove_all(path_, ignored);
    }
}

} // namespace irrtest
