// SPDX-License-Identifier: MIT
/* An application of the remote control: prints each command the remote's keys give (pressed,
 * repeated while an auto-repeat key is held, released), until the "exit" key (the default
 * keymap's command 208) is let go or its input ends. It keeps a poll
 * loop of its own, as a program with other things to watch would: the message service's
 * descriptor (irr_thread_fd) beside its standard input.
 *
 * Linked with libravonel, it is attached before main runs, on the main thread: the remote
 * control driver's window is served by the same irr_dispatch calls as its own. */
#include <platform/platform.h>
#include <ravonel/ravonel.h>

#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#define MSG_COMMAND (IRR_WM_USER + 100) /* the message the driver posts commands as */
#define EXIT_COMMAND 208                /* the "exit" key in the default keymap */

#define NO_COMMAND 0xFFFFFFFFu

static int quit;
/* The command of the key that is down. The driver tells an auto-repeat as a press again (bit 15
 * set) without a release before it: a press of the command already down is a repeat. */
static unsigned held = NO_COMMAND;

static void print_help(void)
{
    printf("usage: remote_commands [--help]\n"
           "\n"
           "Prints each command the remote control's keys give, one line each, until the\n"
           "\"exit\" key (command 208 in the default keymap) is let go or standard input ends:\n"
           "  ready: press the remote's keys; the exit key ends   once it is registered\n"
           "  command N pressed    a key went down; N is the command the keymap gives it\n"
           "  command N repeated   a held key that auto-repeats, again at each repeat\n"
           "  command N released   the key was let go\n"
           "  bye                  at the end\n"
           "Command 1023 is a key that the keymap lacks.\n"
           "\n"
           "options:\n"
           "  -h, --help   print this text and exit\n"
           "\n"
           "Exit status: 0 ended by the exit key or the end of standard input, 1 no remote\n"
           "control device (see 'rctl status') or the registration failed, 2 a usage error.\n");
}

static int32_t on_message(uint32_t window, uint32_t msg, uint32_t wparam, int32_t lparam,
                          void *user)
{
    (void)user;
    if (msg != MSG_COMMAND)
        return irr_default_proc(window, msg, wparam, lparam);
    unsigned command = wparam & 0x7FFF;
    int pressed = (wparam & RCTL_PRESSED) != 0;
    const char *what = !pressed ? "released" : command == held ? "repeated" : "pressed";
    held = pressed ? command : NO_COMMAND;
    printf("command %u %s\n", command, what);
    fflush(stdout);
    if (command == EXIT_COMMAND && !pressed)
        quit = 1;
    return 0;
}

int main(int argc, char **argv)
{
    if (argc == 2 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0)) {
        print_help();
        return 0;
    }
    if (argc > 1) {
        fprintf(stderr, "remote_commands: unknown argument '%s'; see 'remote_commands --help'\n",
                argv[1]);
        return 2;
    }
    int32_t result = _DrvRCTLOpen();
    if (result != RCTL_OK) {
        fprintf(stderr, "remote_commands: no remote control device (%d); see 'rctl status'\n",
                result);
        return 1;
    }
    uint32_t window = irr_create_window("remote-commands", "example", on_message, NULL);
    uint32_t device = 0;
    uint32_t handle = 0; /* in: a value of ours (lParam of each notice), out: the registration */
    if (window == 0 || _DrvRCTLEnumDevices(&device) != RCTL_OK ||
        _DrvRCTLEnableDeviceNotif(device, window, MSG_COMMAND, RCTL_NOTIFY_COMMAND, RCTL_MODE_ANY,
                                  &handle) != RCTL_OK) {
        fprintf(stderr, "remote_commands: cannot register for the device's commands\n");
        return 1;
    }
    printf("ready: press the remote's keys; the exit key ends\n");
    fflush(stdout);

    struct pollfd fds[2] = {{irr_thread_fd(), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    while (!quit) {
        if (poll(fds, 2, -1) < 0)
            continue;
        if (fds[0].revents)
            irr_dispatch(0); /* the driver's window and ours; never read the descriptor */
        if (fds[1].revents) {
            char buffer[64];
            if (read(STDIN_FILENO, buffer, sizeof buffer) <= 0)
                quit = 1;
        }
    }
    _DrvRCTLDisableNotif(handle);
    printf("bye\n");
    return 0; /* the library detaches as the program exits */
}
