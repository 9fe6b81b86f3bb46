/*
 * Turns stored settings into numbers or name table indexes. The value's text is read into a local
 * buffer and passed to the parsers. Whether the read succeeded is not checked, because after a
 * failure the buffer holds the default text, which parses the same way. White space is removed
 * before names are matched.
 */
#include "receiver/settings_readers.h"

#include <cstdio>

namespace pembrix {

int32_t ReadNumberSetting(const SettingPlace &place, int32_t defaultNumber)
{
    char defaultText[16];
    // The longest text, "-2147483648", takes 12 bytes with its zero.
    std::snprintf(defaultText, sizeof defaultText, "%d", static_cast<int>(defaultNumber));
    ValueBuffer buffer;
    ReadOrCreateValue(place, buffer, defaultText);
    return ParseSettingNumber(buffer);
}

int32_t ReadChoiceSetting(const SettingPlace &place, const char *defaultText, NameTable table)
{
    ValueBuffer buffer;
    ReadOrCreateValue(place, buffer, defaultText);
    RemoveWhitespace(buffer);
    return ChoiceIndex(buffer, defaultText, table);
}

int32_t ReadOnOffSetting(const SettingPlace &place, int32_t defaultFlag)
{
    const int32_t index = ReadChoiceSetting(place, defaultFlag != 0 ? "On" : "Off", OnOffNames);
    return index != 0 ? 1 : 0;
}

int32_t ReadListSetting(const SettingPlace &place, const char *defaultText, NameTable table,
                        IndexList &list)
{
    ValueBuffer buffer;
    ReadOrCreateValue(place, buffer, defaultText);
    RemoveWhitespace(buffer);
    return ParseNameList(buffer, defaultText, table, list);
}

} // namespace pembrix
