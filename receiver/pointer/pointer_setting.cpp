// SPDX-License-Identifier: MIT
#include "receiver/pointer/pointer_setting.h"

#include "receiver/settings/settings.h"
#include "receiver/settings/settings_value.h"

namespace pembrix {

std::string PointerBackendSetting()
{
    // Read without the read-or-create rule: the value belongs to this port of the driver, and a
    // fresh store should show only the values every installation of the driver has.
    const SettingPlace place{platform::RegRoot::LocalMachine, DriverKey, "Platform",
                             "PointerBackend"};
    ValueBuffer buffer{};
    if (ReadValue(place, buffer) != platform::RegStatus::Ok || buffer[0] == '\0')
        return "auto";
    return buffer;
}

} // namespace pembrix
