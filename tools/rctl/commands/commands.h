// SPDX-License-Identifier: MIT
// The subcommands of rctl. Each returns the process exit code: 0 success, 1 runtime failure,
// 2 usage error.
#pragma once

namespace rctl {

/// `rctl capture`: the raw bytes on the receiver's port, opened as the driver opens it.
int RunCapture(int argc, char **argv);

/// `rctl keymap`: compile keymap sources, show and check binary keymap files.
int RunKeymap(int argc, char **argv);
/// rctl keymap learn: press a key on the remote, say what it should do (argv[0] is "learn").
int RunKeymapLearn(int argc, char **argv);
/// `rctl keys`: the remote's keys as key events of the system (uinput or XTest).
int RunKeys(int argc, char **argv);
/// `rctl lircd`: the remote's keys on the socket of the Linux remote-control daemon's clients.
int RunLircd(int argc, char **argv);

/// `rctl mode`: every attached process's mode, or a mode selected in all of them.
int RunMode(int argc, char **argv);
/// `rctl monitor`: an application of the remote control driver printing what it delivers.
int RunMonitor(int argc, char **argv);
/// `rctl ports`: the machine's serial devices, each tried for the receiver as the driver does.
int RunPorts(int argc, char **argv);
/// `rctl replay`: runs a script of reads and ticks through the receiver's logic.
int RunReplay(int argc, char **argv);
/// `rctl scancodes`: a client of the driver printing its key code words and pointer events.
int RunScancodes(int argc, char **argv);
/// `rctl settings`: lists, shows, sets and removes the driver's settings and COM names.
int RunSettings(int argc, char **argv);
/// `rctl simulate`: a simulated receiver playing actions into a pseudo-terminal or a port.
int RunSimulate(int argc, char **argv);
/// `rctl status`: the receiver driver's shared state.
int RunStatus(int argc, char **argv);

} // namespace rctl
