// SPDX-License-Identifier: MIT
// The replay script: one directive per line, read into a list that the replay then runs.
#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

namespace pembrix {
struct DriverSetting;
}

namespace rctl {

/// One directive of a replay script.
struct ReplayDirective {
    enum class Kind {
        Set,
        StandbyOn,
        StandbyOff,
        Byte,
        Silence,
        Fail,
        Tick
    };

    Kind kind = Kind::Tick;
    int line = 0;                                    ///< its line number, from 1
    const pembrix::DriverSetting *setting = nullptr; ///< Set: the setting
    std::string text;                                ///< Set: the stored text, verbatim
    uint8_t byte = 0;                                ///< Byte: the byte read
    uint32_t errors = 0;                             ///< Byte: the port's error flags with it
    uint32_t count = 1;                              ///< Tick: how many ticks
};

/// Most ticks one `tick` line may ask for.
inline constexpr uint32_t kMaxTicksPerLine = 1'000'000;

/// Reads one line (without its line end). True with `*isDirective` false for a blank or
/// comment line; false with the reason in `error` for a malformed one. Knows nothing of the
/// lines around it.
bool ParseReplayLine(std::string_view line, ReplayDirective *directive, bool *isDirective,
                     std::string *error);

/// Reads a whole script, also checking the order of its lines: `set` and `standby on` only
/// before the first read or tick. False on the first malformed line, with its number in
/// `errorLine` and the reason in `error`.
bool ReadReplayScript(std::istream &in, std::vector<ReplayDirective> *script, int *errorLine,
                      std::string *error);

} // namespace rctl
