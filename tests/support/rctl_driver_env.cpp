// SPDX-License-Identifier: MIT
#include "tests/support/rctl_driver_env.h"

namespace irrtest {

// Starts rctl through ChildProcess with RCTL_BINARY as argv[0], and searches a child's output for
// a piece of text.
std::unique_ptr<ChildProcess> StartRctl(const std::vector<std::string> &args)
{
    std::vector<std::string> argv = {RCTL_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    return ChildProcess::Start(argv);
}

std::optional<std::string> LineContaining(ChildProcess &child, const std::string &part,
                                          std::vector<std::string> *seen,
                                          std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // Each read gets only the time still left, so a stream of lines that don't match cannot
        // stretch the total wait.
        std::optional<std::string> line = child.ReadLine(left);
        if (!line)
            return std::nullopt;
        // Recorded before the match is tested, so the matching line is the last entry in seen.
        if (seen != nullptr)
            seen->push_back(*line);
        if (line->find(part) != std::string::npos)
            return line;
    }
    return std::nullopt;
}

} // namespace irrtest
