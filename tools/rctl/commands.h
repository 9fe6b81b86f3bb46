// The subcommands of rctl. Each returns the process exit code: 0 success, 1 runtime failure,
// 2 usage error.
#pragma once

namespace rctl {

/// `rctl demo`: a simulated receiver on a pseudo-terminal drives the receiver core.
int RunDemo(int argc, char **argv);

/// `rctl keymap`: compile keymap sources, show and check binary keymap files.
int RunKeymap(int argc, char **argv);

} // namespace rctl
