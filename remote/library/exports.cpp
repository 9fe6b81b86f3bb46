// SPDX-License-Identifier: MIT
// The fourteen exported functions of libravonel, with C linkage, and their ordinal table. Each
// is one entry point of the process's driver, taken under the process's lock; _DrvRCTLSetMode
// goes round every process.
#include "ravonel/ravonel.h"

#include "remote/library/library_process.h"

using ravonel::RemoteDriver;
using ravonel::WithDriver;

extern "C" {

// The first argument of WithDriver is the result when no driver is attached. It differs from one
// export to the next, so keep each export's own code: here a detached library looks like a missing
// device.
int32_t _DrvRCTLOpen(void)
{
    return WithDriver(RCTL_ERR_NODEVICE, [](RemoteDriver &d) { return d.Open(); });
}

// Touches neither the lock nor the driver, so it succeeds even when the library is detached and
// leaves the device open. The device goes with the driver window at detach.
int32_t _DrvRCTLClose(void)
{
    return RCTL_OK;
}

int32_t _DrvRCTLEnumDevices(uint32_t *device)
{
    // Capturing by reference holds because WithDriver runs the lambda before it returns, while the
    // parameters still exist.
    return WithDriver(RCTL_ERR_NOTAVAILABLE,
                      [&](RemoteDriver &d) { return d.EnumDevices(device); });
}

int32_t _DrvRCTLGetInfo(uint32_t selector, uint32_t *value)
{
    // When detached the lambda does not run, so `*value` keeps whatever the caller had in it.
    return WithDriver(RCTL_ERR_NOTAVAILABLE,
                      [&](RemoteDriver &d) { return d.GetInfo(selector, value); });
}

int32_t _DrvRCTLGetDeviceInfo(uint32_t device, uint32_t selector, void *value)
{
    return WithDriver(RCTL_ERR_BADHANDLE,
                      [&](RemoteDriver &d) { return d.GetDeviceInfo(device, selector, value); });
}

int32_t _DrvRCTLSetInfo(uint32_t, const uint32_t *)
{
    return RCTL_ERR_NOTAVAILABLE;
}

int32_t _DrvRCTLSetDeviceInfo(uint32_t device, uint32_t selector, const int32_t *value)
{
    return WithDriver(RCTL_ERR_INVALID,
                      [&](RemoteDriver &d) { return d.SetDeviceInfo(device, selector, value); });
}

int32_t _DrvRCTLEnableNotif(uint32_t window, uint32_t message, uint32_t kind, uint32_t *value)
{
    // Here RCTL_ERR_NOMEM can also mean that the library is detached; no allocation was tried in
    // that case.
    return WithDriver(RCTL_ERR_NOMEM,
                      [&](RemoteDriver &d) { return d.EnableNotif(window, message, kind, value); });
}

int32_t _DrvRCTLEnableDeviceNotif(uint32_t device, uint32_t window, uint32_t message, uint32_t kind,
                                  uint32_t filter, uint32_t *value)
{
    return WithDriver(RCTL_ERR_INVALID, [&](RemoteDriver &d) {
        return d.EnableDeviceNotif(device, window, message, kind, filter, value);
    });
}

int32_t _DrvRCTLDisableNotif(uint32_t registration)
{
    return WithDriver(RCTL_ERR_BADHANDLE,
                      [&](RemoteDriver &d) { return d.DisableNotif(registration); });
}

int32_t _DrvRCTLUseCount(uint32_t device, int32_t mode, uint32_t *count)
{
    return WithDriver(RCTL_ERR_INVALID,
                      [&](RemoteDriver &d) { return d.UseCount(device, mode, count); });
}

int32_t _DrvRCTLCommand(uint32_t device, uint32_t command, uint32_t value)
{
    return WithDriver(RCTL_ERR_BADHANDLE,
                      [&](RemoteDriver &d) { return d.Command(device, command, value); });
}

int32_t _DrvRCTLGetMode(uint32_t device, int16_t *mode)
{
    return WithDriver(RCTL_ERR_INVALID, [&](RemoteDriver &d) { return d.GetMode(device, mode); });
}

int32_t _DrvRCTLSetMode(uint32_t, int32_t mode)
{
    // No WithDriver here: the round takes the process's lock itself, and std::mutex must not be
    // locked twice by one thread. The low 16 bits are kept as a signed value, so 0x10002 becomes 2
    // and 0xFFFF becomes -1.
    ravonel::SetModeInEveryProcess(static_cast<int16_t>(mode & 0xFFFF));
    return RCTL_OK;
}

// Call it on the thread that called _DrvRCTLSetMode, since the round's record is kept per thread.
// `*count` is the full number even when `processes` is too short: with three unanswered and a
// capacity of 2, two entries are written and the count is 3.
int32_t _DrvRCTLSetModeUnanswered(int32_t *processes, uint32_t capacity, uint32_t *count)
{
    return ravonel::SetModeUnanswered(processes, capacity, count);
}

// The cast only gives the functions a common pointer type. A caller must cast an entry back to the
// function's real signature before calling it.
#define RCTL_PROC(f) reinterpret_cast<RctlProc>(&f)

// The index is the ordinal minus 100, so _DrvRCTLCommand, ordinal 111, sits at index 11.
// Reordering or removing an entry shifts the ordinals after it.
const RctlProc RctlOrdinalTable[RCTL_ORDINAL_COUNT] = {
    RCTL_PROC(_DrvRCTLOpen),              // 100
    RCTL_PROC(_DrvRCTLClose),             // 101
    RCTL_PROC(_DrvRCTLEnumDevices),       // 102
    RCTL_PROC(_DrvRCTLGetInfo),           // 103
    RCTL_PROC(_DrvRCTLGetDeviceInfo),     // 104
    RCTL_PROC(_DrvRCTLSetInfo),           // 105
    RCTL_PROC(_DrvRCTLSetDeviceInfo),     // 106
    RCTL_PROC(_DrvRCTLEnableNotif),       // 107
    RCTL_PROC(_DrvRCTLEnableDeviceNotif), // 108
    RCTL_PROC(_DrvRCTLDisableNotif),      // 109
    RCTL_PROC(_DrvRCTLUseCount),          // 110
    RCTL_PROC(_DrvRCTLCommand),           // 111
    RCTL_PROC(_DrvRCTLGetMode),           // 112
    RCTL_PROC(_DrvRCTLSetMode),           // 113
};

} // extern "C"
