// SPDX-License-Identifier: MIT
// Handing the receiver on when its process is stopped by job control (Ctrl-Z: SIGTSTP): a
// stopped owner would leave every client deaf for as long as it stays stopped.
#pragma once

namespace pembrix {

class ReceiverKeeper;

/// Installs this process's handler of SIGTSTP, unless the application handles or ignores that
/// signal itself: before the process stops, the handler has `keeper` hand the receiver to
/// another client process (when one has clients), then stops the process as the default action
/// does; once continued, the keeper stays a client. Does nothing when installed already.
void InstallStopHandover(ReceiverKeeper &keeper);

/// Puts SIGTSTP back to its default when this process's handler is still installed, before
/// `keeper` (or the library holding the handler) goes.
void RemoveStopHandover(ReceiverKeeper &keeper);

} // namespace pembrix
