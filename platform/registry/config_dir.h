// SPDX-License-Identifier: MIT
// Where the settings store keeps its files.
#pragma once

#include "platform/registry/registry_types.h"

#include <string>

namespace platform {

/// The configuration directory: $IRR_CONFIG_DIR when set, else $XDG_CONFIG_HOME/irremote, else
/// ~/.config/irremote. Empty when no home directory can be found. Nothing is created here.
std::string ConfigDirectory();

/// The settings file of a root in the configuration directory: local_machine.reg for
/// HKEY_LOCAL_MACHINE, current_user.reg for HKEY_CURRENT_USER.
std::string SettingsFilePath(RegRoot root);

} // namespace platform
