// SPDX-License-Identifier: MIT
// What `rctl simulate` plays: key presses, pointer motion, buttons, pauses and markers, read
// from words such as "key:05:300" or "move:up-right:2:500".
#pragma once

#include <chrono>
#include <cstdint>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

namespace rctl {

/// One action of a simulated receiver.
struct SimAction {
    enum class Kind {
        Key,     ///< a key code held for `duration`
        Move,    ///< a motion code repeated for `duration`
        Buttons, ///< a button code held for `duration`; the buttons stay down afterwards
        Click,   ///< a button code held for `duration`, then all buttons up
        Pause,   ///< nothing on the line for `duration`
        Markers, ///< start markers before each press on (`on`) or off
        Byte,    ///< one byte as it is
    };
    Kind kind = Kind::Pause;
    uint8_t code = 0; ///< the code byte sent (Key, Move, Buttons, Click, Byte)
    std::chrono::milliseconds duration{0};
    bool on = false; ///< Markers
};

/// Longest hold, motion or pause one action may ask for.
inline constexpr std::chrono::milliseconds kMaxActionTime{60'000};

/// Names of the 16 directions of the motion codes, by direction index: "up", "up-up-right",
/// "up-right", ... "up-up-left".
const char *DirectionName(unsigned index);

/// Parses one action word. False with the reason in `error` when it is malformed.
bool ParseSimAction(std::string_view word, SimAction *action, std::string *error);

/// Reads actions from a script: words separated by blanks or line ends, '#' to the line's end
/// a comment. False on the first malformed word, with its line in `errorLine` and the reason
/// (which quotes the word) in `error`.
bool ReadSimScript(std::istream &in, std::vector<SimAction> *actions, int *errorLine,
                   std::string *error);

/// The action for people, e.g. "key 0x05 held 300 ms".
std::string DescribeSimAction(const SimAction &action);

} // namespace rctl
