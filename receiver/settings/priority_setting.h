// SPDX-License-Identifier: MIT
// How urgently the reader and the tick run: a value of the settings store beside the driver's
// own, as the pointer backend is.
#pragma once

namespace pembrix {

/// The priority a `RealtimePriority` text asks for: read as a number as the driver's other
/// numbers are; 0 (also a text without digits, or a negative number) is the default scheduler,
/// 1 to 49 a SCHED_FIFO priority, more counts as 49. An empty text gives the default (10).
int RealtimePriorityFromText(const char *text);

/// The `RealtimePriority` value under the driver key's "Platform" subkey, as above; the default
/// when it is missing (it is read, never created) or cannot be read.
int RealtimePrioritySetting();

} // namespace pembrix
