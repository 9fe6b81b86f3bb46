// SPDX-License-Identifier: MIT
/* Example applications in C over platform/platform.h. */
#ifndef IRR_TEST_C_EVENT_LOOP_H
#define IRR_TEST_C_EVENT_LOOP_H

#ifdef __cplusplus
extern "C" {
#endif

/** Polls the thread's descriptor until its window closes; returns 30 + 3 ticks on success. */
int RunPollLoopExample(void);
/** Runs irr_run until the window quits; returns the quit code (4 + 3 ticks). */
int RunQuitLoopExample(void);

#ifdef __cplusplus
}
#endif

#endif
