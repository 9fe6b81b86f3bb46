// SPDX-License-Identifier: MIT
// The pure half of the driver settings: turning a value's text into a number, a name's index
// or a list of indexes, and limiting it to its range. No settings store is involved.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace pembrix {

/// Size of the buffer a value's text is read into: a value holds at most 31 characters.
inline constexpr size_t kValueBufferSize = 32;
/// Size of the buffer a list token is held in: a token that can match holds at most 4.
inline constexpr size_t kTokenBufferSize = 5;
/// Most entries a list setting stores.
inline constexpr size_t kMaxListEntries = 10;

/// Up to ten indexes into a name table, as a list setting fills them.
using IndexList = std::array<int32_t, kMaxListEntries>;

/// A table of names; a name's position is its index.
using NameTable = std::span<const char *const>;

/// Ports the search can open: index 0 "None" names no port.
inline constexpr const char *PortNames[] = {"None", "COM1", "COM2", "COM3", "COM4",
                                            "COM5", "COM6", "COM7", "COM8", "COM9"};
/// Screen sizes the pointer scaling knows.
inline constexpr const char *ResolutionNames[] = {"640,480", "800,600", "1024,768", "1280,1024"};
/// Switch values: index 0 "Off", 1 "On".
inline constexpr const char *OnOffNames[] = {"Off", "On"};

/// Deletes every space, tab, line feed, vertical tab, form feed and carriage return from the
/// zero-terminated text, in place.
void RemoveWhitespace(char *text);

/// Parses a decimal number as atoi does: leading white space, an optional sign, digits up to
/// the first other character; no digits give 0. Beyond 32 bits it stays at the nearest limit.
int32_t ParseSettingNumber(const char *text);

/// Limits `value` to [low, high], comparing unsigned: a negative number gives `high`.
uint32_t ClampSetting(uint32_t value, uint32_t low, uint32_t high);

/// Index of the name equal to `text` without regard to the case of ASCII letters; -1 if none.
int32_t FindName(const char *text, NameTable table);

/// Index of `text` in the table, else of `defaultText`, else -1.
int32_t ChoiceIndex(const char *text, const char *defaultText, NameTable table);

/// Splits a comma-separated text (white space already removed) into up to ten indexes: each
/// token's index in the table, or the default text's index for a token that matches no name
/// (an empty one, or one too long for the token buffer). Returns the number of entries stored.
int32_t ParseNameList(const char *text, const char *defaultText, NameTable table, IndexList &list);

} // namespace pembrix
