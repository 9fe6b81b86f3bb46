#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""An application of the remote control in Python, with ctypes: prints each command the
remote's keys give, with the name of its key, until the "exit" key is let go.

    python3 remote_commands.py [--library PATH] [--keymap FILE.toml]

Loading libravonel attaches this process on the loading thread (here the main thread), which
then serves the remote control driver's window while it dispatches (irr_dispatch). Key names
come from the keymap's source (default: the installed ravonel.toml, if there is one).
"""
import argparse
import ctypes
import os
import sys
import tomllib

MSG_COMMAND = 1024 + 100          # IRR_WM_USER + 100: the message commands are posted as
RCTL_OK, RCTL_NOTIFY_COMMAND, RCTL_MODE_ANY, RCTL_PRESSED = 0, 0, 256, 0x8000
EXIT_COMMAND = 208                # the "exit" key in the default keymap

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
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--library", default="libravonel.so.0")
    parser.add_argument("--keymap", default="/usr/share/irremote/keymaps/ravonel.toml")
    args = parser.parse_args()

    ravonel = ctypes.CDLL(args.library)          # attaches this process, on this thread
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

    def on_message(window, msg, wparam, lparam, user):
        nonlocal done
        if msg != MSG_COMMAND:
            return platform.irr_default_proc(window, msg, wparam, lparam)
        command, pressed = wparam & 0x7FFF, bool(wparam & RCTL_PRESSED)
        name = names.get(command)
        words = ["command", str(command)] + ([name] if name else [])
        print(" ".join(words + ["pressed" if pressed else "released"]), flush=True)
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
