// Reading and replacing the settings files: atomic replacement under a lock, and refusal to
// touch a file that cannot be read or parsed.
#pragma once

#include "platform/registry/reg_document.h"
#include "platform/registry/registry_types.h"

#include <cstddef>
#include <functional>
#include <string>

namespace platform {

/// The largest settings file the store reads; a larger one is a BadFile, left as it is.
inline constexpr size_t kMaxSettingsFileBytes = 1024 * 1024;

/// Reads the settings file of `root` whole. NotFound when it does not exist; BadFile when it is
/// not a regular file or is too large, with the reason in `problem`.
RegStatus ReadSettingsFile(RegRoot root, std::string *text, std::string *problem);

/// Reads and parses the settings file of `root`; a missing file gives an empty document.
/// BadFile, with the reason in `problem`, when the file cannot be parsed.
RegStatus LoadSettings(RegRoot root, RegDocument *document, std::string *problem);

/// Changes the settings file of `root`: under an exclusive lock on the file's lock file, loads
/// the current file, lets `edit` change it (returning true when it did) and puts the new text
/// in place by writing a temporary file and renaming it over the old one. Readers take no lock:
/// they see the old file or the new one, never a mixture. A file that cannot be read or parsed
/// is left exactly as it is and the result says why.
RegStatus EditSettings(RegRoot root, const std::function<bool(RegDocument &)> &edit);

} // namespace platform
