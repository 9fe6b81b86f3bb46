// SPDX-License-Identifier: MIT
// What a test of the receiver driver between real processes stands on: runtime and
// configuration directories of its own, COM1 naming a fresh pseudo-terminal, and the pointer
// recorder, so that no test moves this machine's real pointer.
#pragma once

#include "platform/serial/pty.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_config_dir.h"

#include <string>

namespace irrtest {

/// Stores a text value under HKEY_LOCAL_MACHINE in the settings store in use.
void SetMachineValue(const std::string &keyPath, const std::string &name, const std::string &text);

/// Directories of the test's own, COM1 pointing at a fresh pty, PointerBackend "recorder".
class DriverEnvironment {
public:
    DriverEnvironment();

    /// The controlling side of the pty COM1 stands for.
    platform::PtyMaster &line() { return line_; }
    /// The configuration directory of the test's own (IRR_CONFIG_DIR).
    const TempConfigDir &config() const { return config_; }

private:
    ScopedRuntimeDir runtime_;
    TempConfigDir config_;
    platform::PtyMaster line_;
};

} // namespace irrtest
