// SPDX-License-Identifier: MIT
// Test harness: a helper program run as a real child process (fork and exec), talking over
// lines on its standard input and output, and a runtime directory of the test's own.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace irrtest {

/// A child process started from a program path with piped standard input and output.
class ChildProcess {
public:
    /// How the child stands towards job control.
    enum class Group {
        Inherit, ///< in this process's group
        Own,     ///< a group of its own, with this process as its parent outside it: never an
                 ///< orphaned group, so SIGTSTP stops it however the tests were started
    };
    /// Starts `argv[0]` with the given arguments and the current environment; null on failure.
    static std::unique_ptr<ChildProcess> Start(const std::vector<std::string> &argv,
                                               Group group = Group::Inherit);
    /// Kills the child with SIGKILL if it still runs, and reaps it.
    ~ChildProcess();
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;

    /// Next line of the child's output without the newline, or nothing after the time-out or at
    /// the end of its output.
    std::optional<std::string>
    ReadLine(std::chrono::milliseconds timeout = std::chrono::seconds(30));
    /// Reads lines until one equals `line`; false on time-out or end of output.
    bool WaitForLine(const std::string &line,
                     std::chrono::milliseconds timeout = std::chrono::seconds(30));
    /// Writes one line to the child's input.
    bool WriteLine(const std::string &line);
    /// Closes the child's input (helpers take that as the sign to exit).
    void CloseInput();
    /// Closes the reading end of the child's output, as a reader that goes away does: the
    /// child's next write fails (EPIPE, or SIGPIPE where it does not ignore it).
    void CloseOutput();
    /// Sends a signal to the child.
    void Kill(int signal);
    /// Waits for the child to end and returns its wait status (-1 on error).
    int Wait();
    /// The child's process id.
    pid_t Pid() const { return pid_; }

private:
    ChildProcess(pid_t pid, int in, int out) : pid_(pid), in_(in), out_(out) {}

    pid_t pid_;
    int in_;
    int out_;
    bool reaped_ = false;
    std::string buffer_;
};

/// Creates a fresh runtime directory for the test, points IRR_RUNTIME_DIR at it for this
/// process and its children, and removes it at the end. It lies below the tests' temporary
/// root (see temp_dir.h), or below /tmp when that root is too deep for the socket names the
/// message service makes in it, or when another user must reach it.
class ScopedRuntimeDir {
public:
    /// Who must be able to reach the directory's files.
    enum class Reach {
        Owner,
        OtherUsers
    };

    explicit ScopedRuntimeDir(Reach reach = Reach::Owner);
    ~ScopedRuntimeDir();
    ScopedRuntimeDir(const ScopedRuntimeDir &) = delete;
    ScopedRuntimeDir &operator=(const ScopedRuntimeDir &) = delete;

    /// The directory's path.
    const std::string &Path() const { return path_; }

private:
    std::string path_;
};

} // namespace irrtest
