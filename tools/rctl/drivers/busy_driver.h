// SPDX-License-Identifier: MIT
// What rctl says when a driver's shared data stays locked: a process stopped (SIGSTOP, Ctrl-Z,
// a debugger) while it held the lock holds every other process up until it is continued.
#pragma once

#include "platform/shared/robust_mutex.h"

#include <string>

namespace rctl {

/// "the receiver driver is busy: process 123 holds its lock and is stopped ...", for a wait on
/// `driver`'s lock that gave up while `holder` held it.
std::string DescribeBusyLock(const char *driver, const platform::LockHolder &holder);

/// The same for each driver whose shared lock a stopped process holds now, joined by "; "; ""
/// when none does. Only looks: creates no shared data.
std::string StoppedLockHolders();

} // namespace rctl
