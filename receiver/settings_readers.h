// The four kinds of driver setting: a number, a choice from a name table, "Off"/"On", and a
// list of names. Each reads its value with read-or-create and never fails.
#pragma once

#include "receiver/settings_text.h"
#include "receiver/settings_value.h"

#include <cstdint>

namespace pembrix {

/// A number; a missing value is created as the decimal text of `defaultNumber`.
int32_t ReadNumberSetting(const SettingPlace &place, int32_t defaultNumber);

/// The index of the value's name in `table` (white space removed, letter case ignored), else
/// the index of `defaultText`, else -1.
int32_t ReadChoiceSetting(const SettingPlace &place, const char *defaultText, NameTable table);

/// 1 for "On", 0 for "Off"; any other text gives the default, which is "Off" for a
/// `defaultFlag` of 0 and "On" otherwise.
int32_t ReadOnOffSetting(const SettingPlace &place, int32_t defaultFlag);

/// A comma-separated list of names from `table` as up to ten indexes in `list`; returns the
/// number of entries stored.
int32_t ReadListSetting(const SettingPlace &place, const char *defaultText, NameTable table,
                        IndexList &list);

} // namespace pembrix
