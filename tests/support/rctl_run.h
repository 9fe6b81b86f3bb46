// SPDX-License-Identifier: MIT
// Runs the rctl binary as a child process and collects what it printed and how it ended.
#pragma once

#include <string>
#include <vector>

namespace irrtest {

/// What one run of rctl left behind.
struct RctlRun {
    int exitCode = -1; ///< the exit status, or -1 when it did not exit normally
    std::string out;   ///< standard output
    std::string err;   ///< standard error
};

/// Runs rctl with `args`, feeding `input` on its standard input, in the current environment;
/// kills it after a generous time-out so that a hang fails the test instead of blocking it.
RctlRun RunRctl(const std::vector<std::string> &args, const std::string &input = "");

/// A file of the test's own below the tests' temporary root (temp_dir.h), removed at the end.
class TempFile {
public:
    explicit TempFile(const std::string &text);
    ~TempFile();
    TempFile(const TempFile &) = delete;
    TempFile &operator=(const TempFile &) = delete;
    /// The file's path.
    const std::string &path() const { return path_; }

private:
    std::string path_;
};

/// Number of lines of `text` that contain `part`.
int CountLines(const std::string &text, const std::string &part);

} // namespace irrtest
