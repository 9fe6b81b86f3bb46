// SPDX-License-Identifier: MIT
// What IRR_LOG asks for: a level per log category, read from text such as "debug" or
// "serial:debug,settings:info".
#pragma once

#include "platform/core/log.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

/// Per category (index: LogCategory) the least severe level written; 0 writes nothing.
using LogThresholds = std::array<uint8_t, kLogCategoryCount>;

/// Reads IRR_LOG's text: items separated by commas, each a level alone (every category at that
/// level), a category alone (that category at debug) or "category:level". Levels are off,
/// error, warning, info and debug; categories as LogCategoryName spells them. Items apply in
/// order, a later one over an earlier one; letter case and blanks around the words do not
/// matter. An item that is not understood is skipped and named in `problem`, which stays empty
/// when every item was understood.
LogThresholds ParseLogLevels(std::string_view text, std::string *problem);

} // namespace platform
