// SPDX-License-Identifier: MIT
// The lines a bridge running as a service says about itself, for a person at a terminal and for
// the journal alike.
#pragma once

#include <string>

namespace rctl {

/// How much a service line matters, as syslog numbers it.
enum class ServiceLevel {
    Warning = 4,
    Notice = 5,
};

/// Prints "rctl COMMAND: TEXT" on standard output at once. Where standard output is the
/// journal's (a unit's, as $JOURNAL_STREAM says), the level goes in front as "<4>", which the
/// journal takes as the line's priority and strips.
void PrintServiceLine(const char *command, ServiceLevel level, const std::string &text);

} // namespace rctl
