/* SPDX-License-Identifier: MIT */
/* libpembrix: the receiver driver's interface.
 *
 * A client opens the driver with a window of its own (a handle of the message service, see
 * platform/platform.h) and from then on receives WM_WMD_SCANCODE for every key pressed and
 * released on the remote. The first open in the system starts the receiver in the opening
 * process; the close that brings the open count back to 0 stops it, whichever process makes it.
 *
 * Every function returns a WMD_* result (0 success, negative failure) unless it says otherwise;
 * out-values are written only on success. All arguments and results are 32 bits.
 */
#ifndef PEMBRIX_PEMBRIX_H
#define PEMBRIX_PEMBRIX_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* clang-format off */
/* Results. */
#define WMD_OK 0
#define WMD_ERR_NODEVICE (-1) /* a port opened but no receiver answered the presence test */
#define WMD_ERR_TABLE (-3)    /* the client table is full (open), or the window is not in it */
#define WMD_ERR_INVALID (-4)  /* a null window, unknown device or capability, small buffer,
                                 or a start that failed for another reason */
#define WMD_ERR_PORT (-5)     /* opening or configuring the last port tried failed */
#define WMD_ERR_BUSY (-6)     /* the driver's shared data stayed locked for a second: the process
                                 holding it is stopped (or hangs); nothing was changed */
/* clang-format on */

/* The one capability the driver's device reports: it is a remote control. */
#define WMD_CAP_REMOTE 16

/* Messages. */
#define WM_WMD_SCANCODE 1044      /* to client windows: wParam device index, lParam key word */
#define WM_WMD_ACTIVITY 1224      /* to the standby window on pointer activity: 0, 0 */
#define WM_RCTL_DEVICECHANGE 1025 /* device arrival and removal (never posted by this driver) */

/* A key code word: bits 0-7 the key code, bit 15 set while the key is pressed. */
#define WMD_KEY_PRESSED 0x8000

/* Ordinals: WmdOrdinalTable[ordinal - WMD_ORDINAL_BASE] is the function of that ordinal, cast
 * to WmdProc (null for the unassigned ordinal 211). Callers cast it back to its own type. */
#define WMD_ORDINAL_BASE 200
#define WMD_ORDINAL_COUNT 20
typedef void (*WmdProc)(void);
extern const WmdProc WmdOrdinalTable[WMD_ORDINAL_COUNT];

/* 200, 201: accepted and ignored. */
int32_t WmdAttach(void);
int32_t WmdDetach(void);

/* 202: posts WM_WMD_SCANCODE with the low 16 bits of `wParam` (device index) and `lParam` (key
 * code word) to every client window, in slot order; no result. */
void WmdSendScanCode(uint32_t wParam, uint32_t lParam);

/* 203: copies the device's hardware key ("NOID": the device has no identifier of its own) with
 * its terminating zero into `buffer` of `size` bytes. Device 0 and 1 only; `size` must exceed 4. */
int32_t WmdGetDeviceHardwareKey(uint32_t device, char *buffer, uint32_t size);

/* 204, 205: accepted and ignored; nothing is stored, written back or ever posted. */
int32_t WmdEnableMsg(uint32_t window, uint32_t message, uint32_t wParam, int32_t lParam,
                     uint32_t *registration);
int32_t WmdDisableMsg(uint32_t registration);

/* 206: writes WMD_CAP_REMOTE to `flags` for device 0 asked for capability WMD_CAP_REMOTE. */
int32_t WmdGetDeviceCapabilities(uint32_t device, uint32_t capability, uint32_t *flags);

/* 207, 208: accepted and ignored. */
int32_t WmdEnableDevice(void);
int32_t WmdDisableDevice(void);

/* 209: writes the number of devices (1). */
int32_t WmdGetMaximumDeviceNumber(uint32_t *count);

/* 210: writes the interface version (1). */
int32_t WmdGetVersion(uint32_t *version);

/* 212: registers `window` for key code words; the first open in the system starts the receiver
 * in this process (port search, settings, reader thread, tick). Unless the application handles
 * or ignores SIGTSTP itself, installs a handler for it: at Ctrl-Z the process hands a receiver
 * it runs to another client process before it stops. */
int32_t WmdOpenDriver(uint32_t window);

/* 213: unregisters `window` (its first slot); the close that brings the open count to 0 stops
 * the receiver, in whichever process it runs. */
int32_t WmdCloseDriver(uint32_t window);

/* 214-218: accepted and ignored. */
int32_t WmdGetDeviceAcceleration(void);
int32_t WmdGetDeviceSpeed(void);
int32_t WmdSetDeviceSpeed(void);
int32_t WmdGetDeviceDoubleClick(void);
int32_t WmdSetDeviceDoubleClick(void);

/* 219: accepted and ignored; nothing is written to `result`. */
int32_t WmdSendDeviceCommand(uint32_t device, uint32_t reserved1, uint32_t reserved2,
                             uint32_t value, uint32_t command, uint32_t reserved3,
                             uint32_t *result);

#ifdef __cplusplus
}
#endif

#endif /* PEMBRIX_PEMBRIX_H */
