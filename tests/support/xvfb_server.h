// SPDX-License-Identifier: MIT
// A private X server for tests: Xvfb on a display number it picks itself, stopped at the end.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace test {

/// Runs Xvfb as a child process for the lifetime of the object.
class XvfbServer {
public:
    /// True when an Xvfb binary is on $PATH.
    static bool Installed();

    /// Starts Xvfb (1024x768x24, no TCP, no reset) with `extraArguments` appended, and waits
    /// until it reports its display. Check started(); error() says why not.
    explicit XvfbServer(const std::vector<std::string> &extraArguments = {});
    ~XvfbServer();
    XvfbServer(const XvfbServer &) = delete;
    XvfbServer &operator=(const XvfbServer &) = delete;

    /// True while the server runs.
    bool started() const { return pid_ > 0; }
    /// The display name, e.g. ":3".
    const std::string &display() const { return display_; }
    /// Why the server did not start.
    const std::string &error() const { return error_; }
    /// Stops the server and waits for it (also done by the destructor).
    void Stop();

private:
    pid_t pid_ = -1;
    std::string display_;
    std::string error_;
};

} // namespace test
