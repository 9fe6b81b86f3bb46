// What a test of the driver-facing subcommands (scancodes, status, capture) stands on: its own
// runtime and configuration directories, a pseudo-terminal as COM1, and the pointer recorder,
// so that no test moves this machine's real pointer.
#pragma once

#include "platform/registry/temp_config_dir.h"
#include "platform/serial/pty.h"
#include "platform/shared/child_process.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace irrtest {

/// Directories of the test's own, COM1 pointing at a fresh pty, PointerBackend "recorder".
class DriverEnvironment {
public:
    DriverEnvironment();

    /// The controlling side of the pty COM1 stands for.
    platform::PtyMaster &line() { return line_; }

private:
    ScopedRuntimeDir runtime_;
    TempConfigDir config_;
    platform::PtyMaster line_;
};

/// rctl run as a long-lived child process, its output read line by line.
std::unique_ptr<ChildProcess> StartRctl(const std::vector<std::string> &args);

/// Reads lines until one contains `part`; that line, or nothing on time-out or end of output.
/// Every line read goes to `seen` when given.
std::optional<std::string> LineContaining(ChildProcess &child, const std::string &part,
                                          std::vector<std::string> *seen = nullptr,
                                          std::chrono::milliseconds timeout =
                                              std::chrono::seconds(30));

} // namespace irrtest
