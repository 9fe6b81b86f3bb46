// SPDX-License-Identifier: MIT
#include "receiver/settings/priority_setting.h"

#include "platform/core/thread.h"
#include "receiver/settings/settings.h"
#include "receiver/settings/settings_text.h"
#include "receiver/settings/settings_value.h"

#include <algorithm>

namespace pembrix {

int RealtimePriorityFromText(const char *text)
{
    if (text[0] == '\0')
        return platform::kDefaultRealtimePriority;
    const int32_t number = ParseSettingNumber(text);
    return std::clamp<int32_t>(number, 0, platform::kMaxRealtimePriority);
}

int RealtimePrioritySetting()
{
    // Read without the read-or-create rule, as PointerBackend: a value of this port of the
    // driver, which a fresh store does not show.
    const SettingPlace place{platform::RegRoot::LocalMachine, DriverKey, "Platform",
                             "RealtimePriority"};
    ValueBuffer buffer{};
    if (ReadValue(place, buffer) != platform::RegStatus::Ok)
        return platform::kDefaultRealtimePriority;
    return RealtimePriorityFromText(buffer);
}

} // namespace pembrix
