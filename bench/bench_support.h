// SPDX-License-Identifier: MIT
// What the benchmarks that run the driver between real processes share: directories of their
// own, the monotonic clock and percentiles.
#pragma once

#include "platform/registry/com_ports.h"
#include "platform/registry/registry.h"
#include "platform/serial/pty.h"
#include "receiver/settings/settings.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

namespace bench {

/// CLOCK_MONOTONIC in nanoseconds, comparable between processes.
inline long long NowNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

/// The `p` quantile (0 to 1) of `v`, which must not be empty.
inline double Percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    return v[static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5)];
}

/// Runtime and configuration directories of the benchmark's own (for it and the processes it
/// starts), removed at the end; a pseudo-terminal that COM1 names, and pointer events going to
/// the recorder.
class DriverScratch {
public:
    DriverScratch()
        : runtime_(MakeTempDir("irr-bench-run")), config_(MakeTempDir("irr-bench-config"))
    {
        if (!ok())
            return;
        setenv("IRR_RUNTIME_DIR", runtime_.c_str(), 1);
        setenv("IRR_CONFIG_DIR", config_.c_str(), 1);
        SetMachineValue(std::string(platform::kSerialPortsKey), "COM1", line_.peerPath());
        SetMachineValue(std::string(pembrix::DriverKey) + "\\Platform", "PointerBackend",
                        "recorder");
    }
    ~DriverScratch()
    {
        if (!runtime_.empty())
            std::filesystem::remove_all(runtime_);
        if (!config_.empty())
            std::filesystem::remove_all(config_);
    }
    DriverScratch(const DriverScratch &) = delete;
    DriverScratch &operator=(const DriverScratch &) = delete;

    /// False when the directories or the pseudo-terminal could not be made.
    bool ok() const { return !runtime_.empty() && !config_.empty() && line_.IsOpen(); }
    /// The controlling side of the pseudo-terminal COM1 names.
    platform::PtyMaster &line() { return line_; }

    /// Stores a text value under HKEY_LOCAL_MACHINE.
    static void SetMachineValue(const std::string &path, const char *name, const std::string &text)
    {
        platform::RegKey key;
        platform::CreateRegKey(platform::RegKey::Root(platform::RegRoot::LocalMachine), path, &key);
        platform::SetRegString(key, name, text);
    }

private:
    static std::string MakeTempDir(const char *what)
    {
        std::string pattern = (std::filesystem::temp_directory_path() / what).string() + "-XXXXXX";
        return mkdtemp(pattern.data()) ? pattern : std::string();
    }

    std::string runtime_;
    std::string config_;
    platform::PtyMaster line_;
};

} // namespace bench
