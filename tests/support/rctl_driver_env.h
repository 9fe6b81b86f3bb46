// SPDX-License-Identifier: MIT
// What a test of the driver-facing subcommands (scancodes, status, capture) stands on: the
// driver's test environment (support/driver_environment.h) and rctl run as a child process.
#pragma once

#include "tests/support/child_process.h"
#include "tests/support/driver_environment.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace irrtest {

/// rctl run as a long-lived child process, its output read line by line.
std::unique_ptr<ChildProcess> StartRctl(const std::vector<std::string> &args);

/// Reads lines until one contains `part`; that line, or nothing on time-out or end of output.
/// Every line read goes to `seen` when given.
std::optional<std::string>
LineContaining(ChildProcess &child, const std::string &part,
               std::vector<std::string> *seen = nullptr,
               std::chrono::milliseconds timeout = std::chrono::seconds(30));

} // namespace irrtest
