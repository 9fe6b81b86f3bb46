#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""An application of the remote control in Python, with ctypes: prints each command the
remote's keys give, with the name of its key, until the "exit" key is let go.

Loading libravonel attaches this process on the loading thread (here the main thread), which
then serves the remote control driver's window while it dispatches (irr_dispatch). Key names
come from the keymap's source (default: the installed ravonel.toml, if there is one), read
with tomllib: Python 3.11 or later.
"""
import argparse
import ctypes
import os
import sys
import tomllib

MSG_COMMAND = 1024 + 100          # IRR_WM_USER + 100: the message commands are posted as
RCTL_OK, RCTL_NOTIFY_COMMAND, RCTL_MODE_ANY, RCTL_PRESSED = 0, 0, 256, 0x8000
EXIT_COMMAND = 208                # the "exit" key in the default keymap

OUTPUT = """output, one line each:
  ready: press the remote's keys; the exit key ends   once it is registered
  command N [NAME] pressed    a key went down; N is the command the keymap gives it,
                              NAME the key's name in the keymap source, when it has one
  command N [NAME] repeated   a held key that auto-repeats, again at each repeat
  command N [NAME] released   the key was let go
  bye                         at the end (the exit key, or Ctrl-C)
Command 1023 is a key that the keymap lacks.

exit status: 0 ended by the exit key or Ctrl-C, 1 the library cannot be loaded, no
remote control device (see 'rctl status') or the registration failed, 2 a usage error.
"""

WindowProc = ctypes.CFUNCTYPE(ctypes.c_int32, ctypes.c_uint32, ctypes.c_uint32,
                              ctypes.c_uint32, ctypes.c_int32, ctypes.c_void_p)


def command_names(path):
    """Command number -> the name of the key that gives it in the first mode."""
    if not path or not os.path.exists(path):
        return {}
    with open(path, "rb") as source:
        keymap = tomllib.load(source)
    first_mode = keymap["mode"][0]["name"] if keymap.get("mode") else None
    names = {}
    for key in keymap.get("key", []):
        command = key.get("command", key.get("commands", {}).get(first_mode))
        if isinstance(command, int) and "name" in key:
            names.setdefault(command, key["name"])
    return names


def main():
    parser = argparse.ArgumentParser(description=__doc__, epilog=OUTPUT,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--library", metavar="PATH", default="libravonel.so.0",
                        help="the remote control library to load (default: %(default)s, "
                             "found as the dynamic linker finds libraries)")
    parser.add_argument("--keymap", metavar="FILE.toml",
                        default="/usr/share/irremote/keymaps/ravonel.toml",
                        help="the keymap source the key names come from (default: "
                             "%(default)s); without it, commands are printed without names")
    args = parser.parse_args()

    try:
        ravonel = ctypes.CDLL(args.library)      # attaches this process, on this thread
    except OSError as error:
        sys.exit(f"remote_commands: cannot load {args.library}: {error}")
    platform = ctypes.CDLL("libirplatform.so.0")  # loaded already, with libravonel
    platform.irr_create_window.restype = ctypes.c_uint32
    platform.irr_create_window.argtypes = [ctypes.c_char_p, ctypes.c_char_p, WindowProc,
                                           ctypes.c_void_p]
    platform.irr_default_proc.restype = ctypes.c_int32
    platform.irr_default_proc.argtypes = [ctypes.c_uint32, ctypes.c_uint32, ctypes.c_uint32,
                                          ctypes.c_int32]
    u32 = ctypes.c_uint32
    ravonel._DrvRCTLEnumDevices.argtypes = [ctypes.POINTER(u32)]
    ravonel._DrvRCTLEnableDeviceNotif.argtypes = [u32, u32, u32, u32, u32, ctypes.POINTER(u32)]
    ravonel._DrvRCTLDisableNotif.argtypes = [u32]
    platform.irr_dispatch.argtypes = [ctypes.c_int]
    names = command_names(args.keymap)
    done = False
    # The command of the key that is down. The driver tells an auto-repeat as a press again
    # (RCTL_PRESSED set) without a release before it: a press of the command down is a repeat.
    held = None

    def on_message(window, msg, wparam, lparam, user):
        nonlocal done, held
        if msg != MSG_COMMAND:
            return platform.irr_default_proc(window, msg, wparam, lparam)
        command, pressed = wparam & 0x7FFF, bool(wparam & RCTL_PRESSED)
        what = "released" if not pressed else "repeated" if command == held else "pressed"
        held = command if pressed else None
        name = names.get(command)
        words = ["command", str(command)] + ([name] if name else [])
        print(" ".join(words + [what]), flush=True)
        if command == EXIT_COMMAND and not pressed:
            done = True
        return 0

    proc = WindowProc(on_message)                # kept alive as long as the window is
    result = ravonel._DrvRCTLOpen()
    if result != RCTL_OK:
        sys.exit(f"remote_commands: no remote control device ({result}); see 'rctl status'")
    window = platform.irr_create_window(b"remote-commands", b"python", proc, None)
    device, handle = u32(0), u32(0)
    if (window == 0 or ravonel._DrvRCTLEnumDevices(ctypes.byref(device)) != RCTL_OK or
            ravonel._DrvRCTLEnableDeviceNotif(device, window, MSG_COMMAND, RCTL_NOTIFY_COMMAND,
                                              RCTL_MODE_ANY, ctypes.byref(handle)) != RCTL_OK):
        sys.exit("remote_commands: cannot register for the device's commands")
    print("ready: press the remote's keys; the exit key ends", flush=True)
    try:
        while not done:
            platform.irr_dispatch(200)           # the driver's window and ours
    except KeyboardInterrupt:
        pass
    ravonel._DrvRCTLDisableNotif(handle)
    print("bye", flush=True)


if __name__ == "__main__":
    main()
