// SPDX-License-Identifier: MIT
/* An application outside the tree, built against the installed headers and libraries: it makes
 * a window with the platform's C interface, opens the receiver driver with it and prints the
 * key code words that arrive, until a key has been pressed and released (or ten seconds have
 * passed, which fails). */
#include <pembrix/pembrix.h>
#include <platform/platform.h>
#include <ravonel/ravonel.h>

#include <stdio.h>

enum {
    kGiveUp = 1
};

static int released;

static int32_t on_message(uint32_t window, uint32_t message, uint32_t wparam, int32_t lparam,
                          void *user)
{
    (void)user;
    if (message == WM_WMD_SCANCODE) {
        int pressed = (lparam & WMD_KEY_PRESSED) != 0;
        printf("key 0x%02x %s (device %u)\n", (unsigned)(lparam & 0xff),
               pressed ? "pressed" : "released", wparam);
        fflush(stdout);
        if (!pressed) {
            released = 1;
            irr_quit(0);
        }
        return 0;
    }
    if (message == IRR_WM_TIMER && wparam == kGiveUp) {
        fprintf(stderr, "key_words: no key pressed and released within ten seconds\n");
        irr_quit(1);
        return 0;
    }
    return irr_default_proc(window, message, wparam, lparam);
}

int main(void)
{
    uint32_t version = 0;
    if (WmdGetVersion(&version) != WMD_OK || version != 1) {
        fprintf(stderr, "key_words: unexpected driver interface version %u\n", version);
        return 1;
    }
    uint32_t window = irr_create_window("key_words", "key words", on_message, NULL);
    if (window == 0) {
        fprintf(stderr, "key_words: cannot create a window\n");
        return 1;
    }
    int32_t opened = WmdOpenDriver(window);
    if (opened != WMD_OK) {
        fprintf(stderr, "key_words: cannot open the driver: %d\n", opened);
        return 1;
    }
    irr_set_timer(window, kGiveUp, 10000);
    int code = irr_run();
    WmdCloseDriver(window);
    irr_destroy_window(window);
    return code == 0 && released ? RCTL_OK : 1;
}
