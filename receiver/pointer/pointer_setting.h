// SPDX-License-Identifier: MIT
// Which pointer backend the driver uses: a value of the settings store beside the driver's own.
#pragma once

#include <string>

namespace pembrix {

/// The `PointerBackend` value under the driver key's "Platform" subkey: "auto" (also when the
/// value is missing: it is read, never created), "uinput", "x11" or "recorder".
std::string PointerBackendSetting();

} // namespace pembrix
