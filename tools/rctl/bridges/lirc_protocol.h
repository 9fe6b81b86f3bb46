// SPDX-License-Identifier: MIT
// The socket protocol of the Linux remote-control daemon as its clients speak it: the line
// broadcast for every key press and auto-repeat, and the replies to the commands clients send.
// Pure text in, text out.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace rctl {

/// "<code> <repeat count> <button> <remote>\n": the code in 16 hex digits, the repeat count in
/// at least 2 (0 for the press), the button and the remote name, each one word.
std::string LircLine(uint16_t code, uint32_t repeats, std::string_view button,
                     std::string_view remote);

/// Longest remote name a person may give: with a button name it makes one line, and the
/// clients' library reads lines into buffers of a few hundred bytes.
constexpr size_t kMaxRemoteName = 64;

/// Whether `name` can be a remote's name in the protocol: one word of 1 to kMaxRemoteName
/// printable ASCII characters. False with the reason in `error`.
bool IsRemoteName(std::string_view name, std::string *error);

/// A remote as LIST shows it: its name and its buttons (key code, button name).
struct LircRemote {
    std::string name;
    std::vector<std::pair<uint16_t, std::string>> buttons;
};

/// The reply packet to one command line (without its newline): "BEGIN", the line exactly as
/// sent (blanks and a carriage return kept), "SUCCESS" or "ERROR", then for replies with data
/// "DATA", the number of lines and the lines, and "END". VERSION gives `version`; LIST the
/// remotes' names, LIST <remote> its buttons as "<code> <button>". Words are separated by
/// blanks (empty arguments vanish); commands are matched in any case. The commands that send or
/// simulate signals, and any other, get an ERROR with a line saying why. A blank line gets
/// nothing.
std::string LircReply(std::string_view line, const std::vector<LircRemote> &remotes,
                      std::string_view version);

} // namespace rctl
