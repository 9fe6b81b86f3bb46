// SPDX-License-Identifier: MIT
// Before a command opens the driver: the settings files the driver cannot use. The driver then
// starts with its defaults and leaves the files as they are, so a person must be told.
#pragma once

namespace rctl {

/// Warns on standard error ("rctl COMMAND: warning: ...") about each settings file the driver
/// cannot use, naming it and, for text that does not parse, the line.
void WarnAboutUnusableSettings(const char *command);

} // namespace rctl
