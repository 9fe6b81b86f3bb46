// SPDX-License-Identifier: MIT
// What the exports of libravonel reach: the process's one RemoteDriver under the process's
// lock, and the round of every process that _DrvRCTLSetMode makes.
#pragma once

#include "remote/remote_driver.h"

#include <cstdint>
#include <mutex>

namespace ravonel {

/// Guards the process's driver: every export and every message of the driver window holds it
/// for the driver's one entry point, never across a send to another process.
std::mutex &ProcessLock();

/// The process's driver while the library is attached; null before and after. Only with
/// ProcessLock() held.
RemoteDriver *AttachedDriver();

/// Runs `call` on the process's driver under the process's lock and returns its result;
/// `detached` when the library is not attached (a call that races with the process's end).
template <typename Call>
int32_t WithDriver(int32_t detached, Call call)
{
    std::lock_guard lock(ProcessLock());
    RemoteDriver *driver = AttachedDriver();
    return driver != nullptr ? call(*driver) : detached;
}

/// _DrvRCTLSetMode: `mode` to the device entry of every process slot, this process's own
/// handled here directly, the others' windows sent to and waited for (a second at most, in
/// all); dead ones passed over, and those that did not answer in time noted for
/// SetModeUnanswered.
void SetModeInEveryProcess(int16_t mode);

/// _DrvRCTLSetModeUnanswered: the processes the calling thread's last SetModeInEveryProcess
/// passed over because they did not answer in time.
int32_t SetModeUnanswered(int32_t *processes, uint32_t capacity, uint32_t *count);

} // namespace ravonel
