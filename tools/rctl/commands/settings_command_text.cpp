// SPDX-License-Identifier: MIT
#include "tools/rctl/commands/settings_command_text.h"

#include "platform/core/thread.h"
#include "platform/pointer/pointer_backend.h"
#include "platform/registry/com_ports.h"
#include "platform/registry/registry_types.h"
#include "receiver/settings/priority_setting.h"
#include "receiver/settings/settings.h"
#include "tools/rctl/cli/text_escape.h"

#include <cstdio>
#include <cstring>

namespace rctl {

namespace {

using pembrix::DriverSetting;
using pembrix::SettingKind;

// The text the driver reads from stored data: up to the first zero byte.
std::string DriverText(const StoredSetting &stored)
{
    // c_str() ends at the first zero byte, and std::string supplies one at the end, so data stored
    // without a terminator works too. The bytes "ab", zero, "cd" give "ab".
    return std::string(stored.data.c_str());
}

// For a list, `value.value` is the number of entries and `value.list` holds indexes into
// `setting.names`. With the names A, B, C, a count of 2 and the indexes 2, 0, the text is "C,A (2
// entries)".
std::string ListText(const pembrix::SettingValue &value, const DriverSetting &setting)
{
    if (value.value == 0)
        return "(empty: no port is tried)";
    std::string text;
    for (int32_t i = 0; i < value.value; ++i) {
        const int32_t index = value.list[static_cast<size_t>(i)];
        if (i > 0)
            text += ',';
        // A negative index has no name and must not be used as a subscript, so it shows as "?".
        text += index >= 0 ? setting.names[static_cast<size_t>(index)] : "?";
    }
    return text + " (" + std::to_string(value.value) + (value.value == 1 ? " entry)" : " entries)");
}

// Why the value is not what the text says at first sight, or "".
std::string Reason(const DriverSetting &setting, const char *text, int32_t used)
{
    // RemoveWhitespace changes its argument in place, so the work is done on a copy with the size
    // of the driver's buffer.
    char buffer[pembrix::kValueBufferSize];
    std::strncpy(buffer, text, sizeof buffer - 1);
    // strncpy adds no zero when the text fills the space, so the last byte is set by hand.
    buffer[sizeof buffer - 1] = '\0';
    switch (setting.kind) {
    case SettingKind::Number:
        // The number is parsed again without the limits and compared with the one in use. If the
        // text says 500, the limits are 5 to 200 and 200 is used, the two differ and the range is
        // named.
        if (setting.limited && pembrix::ParseSettingNumber(buffer) != used) {
            return "limited to " + std::to_string(setting.low) + ".." +
                   std::to_string(setting.high);
        }
        return "";
    case SettingKind::Choice:
    case SettingKind::OnOff:
        pembrix::RemoveWhitespace(buffer);
        return pembrix::FindName(buffer, setting.names) < 0 ? "no name matches: the default" : "";
    case SettingKind::List:
        // Nothing to add for a list: ListText already shows the entries and marks those without a
        // name.
        return "";
    }
    return "";
}

} // namespace

std::string DescribeStored(const StoredSetting &stored)
{
    switch (stored.state) {
    case StoredSetting::State::Missing:
        return "(missing)";
    case StoredSetting::State::Text:
    case StoredSetting::State::TooLong:
        // The string types are shown up to the first zero byte. For other types the whole data is
        // shown with the type number, since a zero byte there need not be an end.
        if (stored.type == platform::kRegString || stored.type == platform::kRegExpandString)
            return QuoteText(DriverText(stored));
        return QuoteText(stored.data) + " (type " + std::to_string(stored.type) + ")";
    }
    return "";
}

std::string DescribeDriverValue(const DriverSetting &setting, const StoredSetting &stored)
{
    // A missing or overlong value is replaced by the default text, which then goes through the
    // same DriverValue call as a stored text.
    const bool usable = stored.state == StoredSetting::State::Text;
    const std::string text = usable ? DriverText(stored) : std::string(setting.defaultText);
    const pembrix::SettingValue value = pembrix::DriverValue(setting, text.c_str());

    std::string shown;
    switch (setting.kind) {
    case SettingKind::Number:
        shown = std::to_string(value.value);
        break;
    case SettingKind::Choice:
    case SettingKind::OnOff:
        // Both are the index of a name (an on/off value's 0 or 1 is the index of Off or On).
        shown = value.value >= 0 ? setting.names[static_cast<size_t>(value.value)] : "?";
        shown += " (" + std::to_string(value.value) + ")";
        break;
    case SettingKind::List:
        shown = ListText(value, setting);
        break;
    }

    // For a missing or overlong value the state is the reason. Reason is asked only about text
    // that was really stored, as it would otherwise explain the default.
    std::string why;
    if (stored.state == StoredSetting::State::Missing)
        why = "the default, written at the next start";
    else if (stored.state == StoredSetting::State::TooLong)
        why = "the default: the stored text is longer than 31 characters";
    else
        why = Reason(setting, text.c_str(), value.value);
    return why.empty() ? shown : shown + "  [" + why + "]";
}

// Only the verdict counts; the parsed wish is dropped.
bool IsPointerBackendName(const std::string &text)
{
    platform::PointerBackendWish wish{};
    return platform::ParsePointerBackendWish(text, &wish);
}

std::string DescribePointerBackend(const StoredSetting &stored)
{
    const bool usable = stored.state == StoredSetting::State::Text;
    const std::string text = usable ? DriverText(stored) : "";
    // A missing value, an overlong one and an empty text all arrive here as "" and get the same
    // wording.
    if (text.empty())
        return "auto  [the default: uinput, else XTest, else the recorder]";
    if (!IsPointerBackendName(text))
        return "auto  [no name matches: chosen automatically]";
    return text;
}

// Unlike the pointer backend, an empty stored text is not taken as the default here; it goes
// through RealtimePriorityFromText like other text.
std::string DescribeRealtimePriority(const StoredSetting &stored)
{
    const bool usable = stored.state == StoredSetting::State::Text;
    if (!usable)
        return std::to_string(platform::kDefaultRealtimePriority) + "  [the default]";
    const int priority = pembrix::RealtimePriorityFromText(DriverText(stored).c_str());
    // Tested before the limit, so a text that ends up as 0 gets this wording even if it held
    // another number.
    if (priority == 0)
        return "0 (no real-time priority)";
    const std::string shown = std::to_string(priority);
    // Compares the number as written with the priority in use; a difference means that the range
    // changed it.
    if (std::to_string(pembrix::ParseSettingNumber(DriverText(stored).c_str())) != shown)
        return shown + "  [limited to 0.." + std::to_string(platform::kMaxRealtimePriority) + "]";
    return shown;
}

std::string DescribeComDevice(std::string_view comName, const StoredSetting &stored)
{
    const bool isText =
        stored.type == platform::kRegString || stored.type == platform::kRegExpandString;
    // The state TooLong is accepted on purpose, since a device path may exceed the 32 bytes that
    // bind driver values. A value of a non-string type or an empty text counts as not set.
    if (stored.state != StoredSetting::State::Missing && isText && !DriverText(stored).empty())
        return DriverText(stored);
    return platform::DefaultComPortDevice(comName) + "  [the default]";
}

} // namespace rctl
