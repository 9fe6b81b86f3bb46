// SPDX-License-Identifier: MIT
// Reading and replacing the settings files: atomic replacement under a lock, and refusal to
// touch a file that cannot be read or parsed.
#pragma once

#include "platform/registry/reg_document.h"
#include "platform/registry/registry_types.h"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace platform {

/// The largest settings file the store reads or writes; a larger one is a BadFile, left as it
/// is, and an edit that would make the file larger fails with TooLarge.
inline constexpr size_t kMaxSettingsFileBytes = 1024 * 1024;

/// Reads the settings file of `root` whole (through a symbolic link of one's own). NotFound
/// when it does not exist; BadFile when it is not a regular file, is too large or is a link to
/// nothing; AccessDenied when it or its directory belongs to another user or anyone may write
/// to it. The reason, naming the file, goes to `problem`.
RegStatus ReadSettingsFile(RegRoot root, std::string *text, std::string *problem);

/// Reads and parses the settings file of `root`; a missing file gives an empty document.
/// BadFile, with the reason in `problem`, when the file cannot be parsed.
RegStatus LoadSettings(RegRoot root, RegDocument *document, std::string *problem);

/// Why the settings files of the two roots cannot be used, each reason once: a directory that
/// stands in the way of both files is one problem, not two. Empty when both can be used.
std::vector<std::string> UnusableSettingsProblems();

/// Changes the settings file of `root`: under an exclusive lock on the file's lock file (never
/// opened through a link), removes temporary files that killed writers left, loads the current
/// file, lets `edit` change it (returning true when it did) and puts the new text in place by
/// writing a temporary file with an unpredictable name beside it and renaming it over the old
/// one (the target of a symbolic link of one's own, so that the link stays). Readers take no
/// lock: they see the old file or the new one, never a mixture. A file that cannot be read or
/// parsed, or may not be trusted, is left exactly as it is and the result says why; TooLarge
/// when the new text would exceed kMaxSettingsFileBytes.
RegStatus EditSettings(RegRoot root, const std::function<bool(RegDocument &)> &edit);

/// Tells whether the lock file of `root`, when there is one, is a regular file of one's own
/// that nobody else may write; `problem` says why not.
RegStatus CheckSettingsLock(RegRoot root, std::string *problem);

} // namespace platform
