// SPDX-License-Identifier: MIT
// Reading one setting's text from the settings store, creating it with its default when it is
// missing: the read-or-create rule every driver setting follows.
#pragma once

#include "platform/registry/registry_types.h"
#include "receiver/settings/settings_text.h"

namespace pembrix {

/// Where a setting lives: a root, a key path, a subkey under it and a value name. The key path
/// and the subkey are always opened or created as two separate steps.
struct SettingPlace {
    platform::RegRoot root;
    const char *keyPath;
    const char *subkey;
    const char *valueName;
};

/// The value buffer every setting's text is read into.
using ValueBuffer = char[kValueBufferSize];

/// Reads the value's text into `buffer`: the data up to its first zero byte, or all of it when
/// it holds none, whatever the value's type. Ok on success; MoreData when the text does not
/// fit with its terminating zero (more than 31 characters); else why the key or value could
/// not be read. `buffer` holds "" on failure.
platform::RegStatus ReadValue(const SettingPlace &place, ValueBuffer &buffer);

/// Creates (or opens) the key path and the subkey and sets the value to `text` as a string
/// with its terminating zero. False when nothing could be written.
bool WriteValue(const SettingPlace &place, const char *text);

/// Reads the value; when it is missing or cannot be read for a reason other than its length,
/// writes `defaultText` and reads again. True when the value was read; otherwise `buffer`
/// holds `defaultText` (cut to 31 characters) for the caller to use.
bool ReadOrCreateValue(const SettingPlace &place, ValueBuffer &buffer, const char *defaultText);

} // namespace pembrix
