/* The receiver driver's interface: what client programs and the remote control driver call.
 *
 * All arguments and results are 32 bits. Window handles are the message service's handles,
 * valid in every process of the user (see platform/platform.h).
 */
#ifndef PEMBRIX_PEMBRIX_H
#define PEMBRIX_PEMBRIX_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Messages the driver posts. */
#define WM_WMD_SCANCODE 1044 /* to client windows: wParam device index, lParam key code word */
#define WM_WMD_ACTIVITY 1224 /* to the standby window on pointer activity: 0, 0 */

/* A key code word: bits 0-7 the key code, bit 15 set while the key is pressed. */
#define WMD_KEY_PRESSED 0x8000

/* Posts WM_WMD_SCANCODE with the low 16 bits of `wParam` and `lParam` to every client window,
 * in the order they registered their slots; no result. */
void WmdSendScanCode(uint32_t wParam, uint32_t lParam);

#ifdef __cplusplus
}
#endif

#endif /* PEMBRIX_PEMBRIX_H */
