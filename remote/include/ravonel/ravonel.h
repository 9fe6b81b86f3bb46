/* The remote control driver's interface: what applications call.
 *
 * For now this holds the result codes and the fixed command and mode values; the _DrvRCTL*
 * functions join them as they are built.
 */
#ifndef RAVONEL_RAVONEL_H
#define RAVONEL_RAVONEL_H

/* Result codes: 0 for success, negative for failure. */
#define RCTL_OK 0
#define RCTL_ERR_NOMEM (-1)
#define RCTL_ERR_INVALID (-4)
#define RCTL_ERR_BADHANDLE (-5)
#define RCTL_ERR_NOTAVAILABLE (-6)
#define RCTL_ERR_NOMORE (-7)
#define RCTL_ERR_REGISTER (-8)
#define RCTL_ERR_COMMAND (-9)
#define RCTL_ERR_VERSION (-10)
#define RCTL_ERR_OPENDRIVER (-11) /* inside process attach only */
#define RCTL_ERR_NODEVICE (-13)
#define RCTL_ERR_KEYMAP (-14) /* inside device creation only */
#define RCTL_ERR_WINDOW (-17)
#define RCTL_ERR_NOSLOT (-19) /* inside process attach only */
#define RCTL_ERR_NOPORT (-20)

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

/* Notification kinds. */
#define RCTL_NOTIFY_COMMAND 0  /* on a device: its key presses, releases and repeats */
#define RCTL_NOTIFY_RESERVED 1 /* on a device: nothing */
#define RCTL_NOTIFY_MODE 2     /* on a device: its mode selections */
#define RCTL_NOTIFY_DEVICE 16  /* global: device arrival (lParam 1) and removal (lParam 0) */
#define RCTL_NOTIFY_SPEED 17   /* global: speed percent changes, wParam the selector */

/* The filter of a command registration: bits 0-15 a mode (RCTL_MODE_ANY: every mode), and: */
#define RCTL_FILTER_KEYWORD 0x10000 /* deliver key code words instead of command words */
#define RCTL_FILTER_ANYMODE 0x20000 /* deliver in every mode */

/* Sent to each process's driver window by _DrvRCTLSetMode: wParam that process's device,
 * lParam the mode; the result is 0, or RCTL_ERR_INVALID for an unknown device or mode. */
#define WM_RCTL_SETMODE 1026
/* Processes that can have the driver attached at the same time. */
#define RCTL_MAX_PROCESSES 10

/* The command reported for a key code that the device's keymap lacks. */
#define RCTL_CMD_NONE 1023
/* In mode filters: every mode. Also the current mode until the first selection. */
#define RCTL_MODE_ANY 256

#endif /* RAVONEL_RAVONEL_H */
