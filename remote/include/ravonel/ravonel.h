/* SPDX-License-Identifier: MIT */
/* libravonel: the remote control driver's interface for applications.
 *
 * Loading the library attaches the process: at program start when the program is linked with
 * it, or in dlopen. The thread that loads it (the main thread of a linked program) gets the
 * driver's hidden window (class "#Remote Driver"), a slot among the RCTL_MAX_PROCESSES processes
 * that can use the driver at once, and a connection to the receiver driver (libpembrix), which
 * starts the receiver on its serial port if no other process has it running. Each remote device
 * the receiver driver reports gets a device record in this process, with its keymap, its mode
 * and its auto-repeat. Unloading the library (exit, dlclose, on any thread) detaches it again.
 *
 * Threads. The driver's window belongs to the loading thread, and everything the remote does in
 * this process happens while that thread dispatches the message service's messages (see
 * platform/platform.h): irr_run, irr_dispatch, or irr_dispatch(0) whenever irr_thread_fd polls
 * readable in the application's own loop (poll, GLib, Qt, asyncio). A key press reaches the
 * process there, is translated, auto-repeats there, and is posted as a notification message to
 * the windows the application registered, whichever thread owns them. The functions below may be
 * called on any thread.
 *
 *     #include <platform/platform.h>
 *     #include <stdio.h>
 *     #include <ravonel/ravonel.h>
 *
 *     static int32_t on_message(uint32_t w, uint32_t msg, uint32_t wparam, int32_t lparam,
 *                               void *user)
 *     {
 *         if (msg == IRR_WM_USER + 100)      // a command: bit 15 set while pressed
 *             printf("command %u %s\n", wparam & 0x7FFF, wparam & 0x8000 ? "down" : "up");
 *         return msg == IRR_WM_USER + 100 ? 0 : irr_default_proc(w, msg, wparam, lparam);
 *     }
 *
 *     int main(void)                         // linked with -lravonel: attached already
 *     {
 *         uint32_t device = 0, handle = 0;   // handle: in the user value, out the handle
 *         uint32_t window = irr_create_window("MyApp", "Main", on_message, NULL);
 *         if (_DrvRCTLOpen() != RCTL_OK || _DrvRCTLEnumDevices(&device) != RCTL_OK)
 *             return 1;
 *         _DrvRCTLEnableDeviceNotif(device, window, IRR_WM_USER + 100, RCTL_NOTIFY_COMMAND,
 *                                   RCTL_MODE_ANY, &handle);
 *         return irr_run();                  // the driver's window is served here too
 *     }
 *
 * Results: every function returns RCTL_OK (0) or a negative RCTL_ERR_* code. Out-values are
 * written only on success; a null out-address gets RCTL_ERR_INVALID. Device and registration
 * handles are 32-bit values valid in this process only; a stale or foreign one names nothing.
 */
#ifndef RAVONEL_RAVONEL_H
#define RAVONEL_RAVONEL_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* clang-format off */
/* Result codes: 0 for success, negative for failure. */
#define RCTL_OK 0
#define RCTL_ERR_NOMEM (-1)        /* no memory for a registration */
#define RCTL_ERR_INVALID (-4)      /* a null device or address, a selector, kind or value
                                      outside its range, an enumeration handle out of turn */
#define RCTL_ERR_BADHANDLE (-5)    /* a device or registration handle that names nothing */
#define RCTL_ERR_NOTAVAILABLE (-6) /* no device to enumerate; _DrvRCTLSetInfo */
#define RCTL_ERR_NOMORE (-7)       /* the enumeration is past its last device */
#define RCTL_ERR_REGISTER (-8)     /* a global registration could not be listed */
#define RCTL_ERR_COMMAND (-9)      /* the receiver driver rejected a device command */
#define RCTL_ERR_VERSION (-10)     /* the receiver driver's version is unusable */
#define RCTL_ERR_OPENDRIVER (-11)  /* inside process attach only */
#define RCTL_ERR_NODEVICE (-13)    /* no device, or the receiver driver could not be opened */
#define RCTL_ERR_KEYMAP (-14)      /* inside device creation only */
#define RCTL_ERR_WINDOW (-17)      /* no driver window, or all process slots were taken */
#define RCTL_ERR_NOSLOT (-19)      /* inside process attach only */
#define RCTL_ERR_NOPORT (-20)      /* the receiver driver could open no serial port */
/* clang-format on */

/* _DrvRCTLGetInfo selectors; selector 0 gives RCTL_VERSION, the bytes 1, 0x20, 2, 0. */
#define RCTL_INFO_VERSION 0
#define RCTL_INFO_RESERVED 1
#define RCTL_VERSION 0x01200200

/* _DrvRCTLGetDeviceInfo and _DrvRCTLSetDeviceInfo selectors. */
#define RCTL_DEVINFO_INDEX 0         /* get: the receiver driver's device index */
#define RCTL_DEVINFO_NAME 1          /* get: the device name, NUL-terminated, at most 40 bytes */
#define RCTL_DEVINFO_REPEATPERCENT 2 /* get and set: speed percent of the repeat intervals */
#define RCTL_DEVINFO_DELAYPERCENT 3  /* get and set: speed percent of the initial delays */
#define RCTL_DEVINFO_HASCOMMAND 4    /* get: in a command, out 1 when the keymap has it, else 0 */
#define RCTL_DEVICE_NAME_SIZE 40
/* Speed percents from -100 to 1000; 0 to 100 leave the delays alone. */
#define RCTL_SPEED_MIN (-100)
#define RCTL_SPEED_MAX 1000

/* clang-format off */
/* Notification kinds, and what each registration is posted (message: the one chosen at
 * registration; lParam: the user value given there, unless said otherwise). */
#define RCTL_NOTIFY_COMMAND 0  /* on a device: its key presses, releases and auto-repeats that
                                  pass the filter; wParam the command word (bit 15 set while
                                  pressed, RCTL_CMD_NONE for a key the keymap lacks), or the
                                  key code word with RCTL_FILTER_KEYWORD; an auto-repeat is
                                  the same pressed word again, with no release before it */
#define RCTL_NOTIFY_RESERVED 1 /* on a device: nothing */
#define RCTL_NOTIFY_MODE 2     /* on a device: wParam the mode selected by _DrvRCTLSetMode in
                                  any process, or the command word of a mode-switch key */
#define RCTL_NOTIFY_DEVICE 16  /* global: wParam the low 16 bits of a device handle; lParam 1
                                  when the device arrived, 0 when it was removed */
#define RCTL_NOTIFY_SPEED 17   /* global: wParam the speed selector set on any device; lParam 0 */
/* clang-format on */

/* The filter of a command registration: bits 0-15 a mode (RCTL_MODE_ANY: every mode), and: */
#define RCTL_FILTER_KEYWORD 0x10000 /* deliver key code words instead of command words */
#define RCTL_FILTER_ANYMODE 0x20000 /* deliver in every mode */

/* A command word or key code word: bit 15 set while the key is down. */
#define RCTL_PRESSED 0x8000

/* Sent to each process's driver window by _DrvRCTLSetMode: wParam that process's device entry,
 * lParam the mode; the result is 0, or RCTL_ERR_INVALID for an unknown device or mode. */
#define WM_RCTL_SETMODE 1026
/* Processes that can have the driver attached at the same time. */
#define RCTL_MAX_PROCESSES 10

/* The command reported for a key code that the device's keymap lacks. */
#define RCTL_CMD_NONE 1023
/* In mode filters: every mode. Also the current mode until the first selection. */
#define RCTL_MODE_ANY 256

/* The attach's outcome: RCTL_OK while this process has a device; otherwise RCTL_ERR_VERSION,
 * RCTL_ERR_NODEVICE, RCTL_ERR_WINDOW or RCTL_ERR_NOPORT. Opens nothing itself. */
int32_t _DrvRCTLOpen(void);
/* RCTL_OK; the driver is closed when the library is unloaded. */
int32_t _DrvRCTLClose(void);

/* Enumerates this process's devices in the order they came: *device 0 starts, then call again
 * with the handle it returned while the result is RCTL_OK. RCTL_ERR_NOTAVAILABLE when there is
 * no device, RCTL_ERR_NOMORE past the last one, RCTL_ERR_INVALID (and the enumeration ends)
 * for a handle other than the one returned last. */
int32_t _DrvRCTLEnumDevices(uint32_t *device);

/* Selector RCTL_INFO_VERSION or RCTL_INFO_RESERVED into *value. */
int32_t _DrvRCTLGetInfo(uint32_t selector, uint32_t *value);
/* Device information (RCTL_DEVINFO_*) into *value: a 32-bit value, or a buffer of
 * RCTL_DEVICE_NAME_SIZE bytes for the name. RCTL_ERR_BADHANDLE for a device that names nothing. */
int32_t _DrvRCTLGetDeviceInfo(uint32_t device, uint32_t selector, void *value);
/* Nothing can be set this way: always RCTL_ERR_NOTAVAILABLE; nothing is read. */
int32_t _DrvRCTLSetInfo(uint32_t selector, const uint32_t *value);
/* Sets a speed percent (RCTL_DEVINFO_REPEATPERCENT, RCTL_DEVINFO_DELAYPERCENT) from *value; it
 * applies from the next press and is told to the RCTL_NOTIFY_SPEED registrations. Any other
 * selector does nothing and answers RCTL_OK without reading value, which may then be NULL. */
int32_t _DrvRCTLSetDeviceInfo(uint32_t device, uint32_t selector, const int32_t *value);

/* Registers `window` for the process-wide notices of `kind` (RCTL_NOTIFY_DEVICE,
 * RCTL_NOTIFY_SPEED), posted as `message`. *value: in the user value, out the registration
 * handle. */
int32_t _DrvRCTLEnableNotif(uint32_t window, uint32_t message, uint32_t kind, uint32_t *value);
/* Registers `window` for a device's notices of `kind` (0 to 2) under `filter` (see
 * RCTL_FILTER_*), posted as `message`. *value: in the user value, out the registration handle.
 * Registrations are told in the order they were made. */
int32_t _DrvRCTLEnableDeviceNotif(uint32_t device, uint32_t window, uint32_t message, uint32_t kind,
                                  uint32_t filter, uint32_t *value);
/* Removes a registration. RCTL_ERR_BADHANDLE when it names none (any more). */
int32_t _DrvRCTLDisableNotif(uint32_t registration);

/* How many command registrations of the device pass `mode` (its low 16 bits) into *count. */
int32_t _DrvRCTLUseCount(uint32_t device, int32_t mode, uint32_t *count);
/* Sends a command (its low 16 bits) with a value to the device through the receiver driver. */
int32_t _DrvRCTLCommand(uint32_t device, uint32_t command, uint32_t value);
/* The device's current mode into *mode. */
int32_t _DrvRCTLGetMode(uint32_t device, int16_t *mode);
/* Selects `mode` (its low 16 bits) in every attached process, this one included: each process's
 * most recently created device takes it if its keymap has it, and tells its RCTL_NOTIFY_MODE
 * registrations. `device` is not used. Waits until each process's window thread has handled it,
 * one second at most in all: processes that died are passed over, and so are those that did not
 * answer within the second (stopped, or their window thread does not dispatch); such a process
 * takes the mode when its window thread dispatches again (see _DrvRCTLSetModeUnanswered).
 * Always RCTL_OK. */
int32_t _DrvRCTLSetMode(uint32_t device, int32_t mode);

/* Beyond the fourteen, with no ordinal: which processes the calling thread's last
 * _DrvRCTLSetMode passed over because they did not answer in time. Writes up to `capacity`
 * process ids to `processes` and their number (which may be larger) to *count. RCTL_OK;
 * RCTL_ERR_NOTAVAILABLE when this thread made no _DrvRCTLSetMode yet, or when its last one
 * reached no process because the driver's shared data stayed locked (a process stopped while
 * holding it); RCTL_ERR_INVALID for a null `count`, or null `processes` with a capacity. */
int32_t _DrvRCTLSetModeUnanswered(int32_t *processes, uint32_t capacity, uint32_t *count);

/* Ordinals: RctlOrdinalTable[ordinal - RCTL_ORDINAL_BASE] is the function of that ordinal (100
 * _DrvRCTLOpen to 113 _DrvRCTLSetMode, in the order above), cast to RctlProc; cast it back to
 * its own type to call it. */
#define RCTL_ORDINAL_BASE 100
#define RCTL_ORDINAL_COUNT 14
typedef void (*RctlProc)(void);
extern const RctlProc RctlOrdinalTable[RCTL_ORDINAL_COUNT];

#ifdef __cplusplus
}
#endif

#endif /* RAVONEL_RAVONEL_H */
