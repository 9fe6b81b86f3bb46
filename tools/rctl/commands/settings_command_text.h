// SPDX-License-Identifier: MIT
// What the driver makes of a stored setting, in words, for `rctl settings`.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pembrix {
struct DriverSetting;
}

namespace rctl {

/// A value as it stands in the settings store.
struct StoredSetting {
    enum class State {
        Missing,
        Text,
        TooLong
    } state = State::Missing;
    std::string data;  ///< the stored bytes (for State::Text and TooLong)
    uint32_t type = 0; ///< their type in the store
};

/// The stored value for people: its text in double quotes (with \", \\ and \xNN for bytes that
/// cannot stand as they are), or "(missing)".
std::string DescribeStored(const StoredSetting &stored);

/// The value the driver uses for `stored`, with why when it is not simply the text: e.g.
/// "200 (limited to 5..200)", "COM3,COM1 (2 ports)", "Off (default: no name matches)".
std::string DescribeDriverValue(const pembrix::DriverSetting &setting, const StoredSetting &stored);

/// True for a pointer backend name the driver knows: auto, uinput, x11 or recorder (any case).
bool IsPointerBackendName(const std::string &text);

/// The pointer backend the driver asks for with `stored`, e.g. "auto  [the default]".
std::string DescribePointerBackend(const StoredSetting &stored);

/// The real-time priority the driver's threads ask for with `stored`, e.g. "10  [the default]",
/// "0 (none)".
std::string DescribeRealtimePriority(const StoredSetting &stored);

/// The device a COM name opens for `stored`, e.g. "/dev/ttyS0 (default)".
std::string DescribeComDevice(std::string_view comName, const StoredSetting &stored);

} // namespace rctl
