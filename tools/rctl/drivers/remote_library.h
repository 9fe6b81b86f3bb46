// SPDX-License-Identifier: MIT
// libravonel loaded as any application loads it: the process attaches on this thread, which
// then dispatches the driver window's messages, and the fourteen functions are found by name.
#pragma once

#include "ravonel/ravonel.h"

#include <optional>
#include <string>
#include <vector>

namespace rctl {

/// The remote control driver's functions in this process.
struct RemoteLibrary {
    decltype(&_DrvRCTLOpen) Open;
    decltype(&_DrvRCTLEnumDevices) EnumDevices;
    decltype(&_DrvRCTLGetDeviceInfo) GetDeviceInfo;
    decltype(&_DrvRCTLEnableNotif) EnableNotif;
    decltype(&_DrvRCTLEnableDeviceNotif) EnableDeviceNotif;
    decltype(&_DrvRCTLGetMode) GetMode;
    decltype(&_DrvRCTLSetMode) SetMode;
    decltype(&_DrvRCTLSetModeUnanswered) SetModeUnanswered;
    /// What the drivers warned about the serial ports while the process attached: the causes
    /// of a failed port search ("COM1 (/dev/ttyS0): Permission denied").
    std::vector<std::string> portWarnings;

    /// Loads libravonel (attaching this process, on this thread) and finds the functions;
    /// nothing, with the reason in `error`, when it cannot be loaded. It stays loaded. `path`
    /// names the library file; by default the one built with rctl, or the installed one.
    static std::optional<RemoteLibrary> Load(std::string *error, const std::string &path = "");
};

/// What a person reads for a result of _DrvRCTLOpen other than RCTL_OK: first, in one short
/// line, what to do about it (the group to join for a port that may not be opened, ...); then
/// lines starting with two blanks: the port warnings of the attach and the cause.
std::string DescribeOpenResult(int32_t result, const std::vector<std::string> &portWarnings = {});

} // namespace rctl
