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

/* The command reported for a key code that the device's keymap lacks. */
#define RCTL_CMD_NONE 1023
/* In mode filters: every mode. Also the current mode until the first selection. */
#define RCTL_MODE_ANY 256

#endif /* RAVONEL_RAVONEL_H */
