// SPDX-License-Identifier: MIT
#include "tools/rctl/bridges/lirc_protocol.h"

#include <cstdio>
#include <strings.h>

namespace rctl {

namespace {

// A carriage return separates words too: a client on a terminal or over TCP may end its lines
// with CR LF.
bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r';
}

// The words are views into `line`, so they are valid only as long as its text is.
std::vector<std::string_view> Words(std::string_view line)
{
    std::vector<std::string_view> words;
    size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && IsBlank(line[at]))
            ++at;
        size_t end = at;
        while (end < line.size() && !IsBlank(line[end]))
            ++end;
        // Blanks at the end of the line leave `end` equal to `at`, and no empty word is added.
        if (end > at)
            words.push_back(line.substr(at, end - at));
        at = end;
    }
    return words;
}

bool Is(std::string_view word, const char *command)
{
    // The lengths are compared first: strncasecmp looks at word.size() characters only, so "LIS"
    // would otherwise pass for "LIST". The bound is needed as a view has no terminating null.
    return word.size() == std::char_traits<char>::length(command) &&
           strncasecmp(word.data(), command, word.size()) == 0;
}

std::string Packet(std::string_view command, bool success, const std::vector<std::string> &data,
                   bool withData)
{
    std::string out = "BEGIN\n" + std::string(command) + "\n" + (success ? "SUCCESS\n" : "ERROR\n");
    // An empty list still gets its DATA part with a count of 0, so `withData` is asked and not
    // whether `data` is empty.
    if (withData) {
        out += "DATA\n" + std::to_string(data.size()) + "\n";
        for (const std::string &line : data)
            out += line + "\n";
    }
    return out + "END\n";
}

std::string Error(std::string_view command, const std::string &why)
{
    return Packet(command, false, {why}, true);
}

std::string CodeText(uint16_t code)
{
    // The 16 digits and the terminating null fit; code 0x0c becomes "000000000000000c".
    char text[24];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(code));
    return text;
}

} // namespace

bool IsRemoteName(std::string_view name, std::string *error)
{
    if (name.empty() || name.size() > kMaxRemoteName) {
        *error = "a remote name has 1 to " + std::to_string(kMaxRemoteName) + " characters, not " +
                 std::to_string(name.size());
        return false;
    }
    for (const char c : name) {
        // Where char is signed, a byte from 0x80 up would be negative and print with leading ff
        // digits; as unsigned char, 0xc3 is shown as "0xc3".
        const auto byte = static_cast<unsigned char>(c);
        // Passes 0x21 to 0x7E, which leaves out the space, control characters and DEL. The first
        // byte outside that range ends the check and is the one reported.
        if (byte > 0x20 && byte < 0x7F)
            continue;
        char shown[8];
        std::snprintf(shown, sizeof shown, "0x%02x", byte);
        *error = std::string("a remote name is one word of printable ASCII (clients split lines at "
                             "blanks), and this one has ") +
                 (byte == ' ' ? std::string("a space") : std::string("the byte ") + shown);
        return false;
    }
    return true;
}

std::string LircLine(uint16_t code, uint32_t repeats, std::string_view button,
                     std::string_view remote)
{
    char count[16];
    // The count is hexadecimal and grows past two digits when it must: 10 gives "0a", 16 gives
    // "10", 256 gives "100".
    std::snprintf(count, sizeof count, "%02x", repeats);
    return CodeText(code) + " " + count + " " + std::string(button) + " " + std::string(remote) +
           "\n";
}

std::string LircReply(std::string_view line, const std::vector<LircRemote> &remotes,
                      std::string_view version)
{
    // Every reply names `line` as it came, byte for byte: clients match replies to commands so
    // (irsend sends "LIST  " for LIST with empty arguments, and waits for exactly that).
    const std::vector<std::string_view> words = Words(line);
    // Also keeps words[0] below within bounds.
    if (words.empty())
        return "";
    const std::string_view verb = words[0];

    if (Is(verb, "VERSION"))
        return words.size() == 1 ? Packet(line, true, {std::string(version)}, true)
                                 : Error(line, "bad send packet: VERSION takes no argument");
    if (Is(verb, "LIST")) {
        if (words.size() == 1) {
            std::vector<std::string> names;
            for (const LircRemote &remote : remotes)
                names.push_back(remote.name);
            return Packet(line, true, names, true);
        }
        if (words.size() > 3)
            return Error(line, "bad send packet: LIST takes a remote and a button at most");
        for (const LircRemote &remote : remotes) {
            // Remote and button names must match exactly, case included, unlike the command word.
            if (remote.name != words[1])
                continue;
            std::vector<std::string> buttons;
            for (const auto &[code, name] : remote.buttons) {
                // With a button given, only entries of that name are listed; a name that stands
                // under several codes gives one line for each.
                if (words.size() == 3 && name != words[2])
                    continue;
                buttons.push_back(CodeText(code) + " " + name);
            }
            // Only a button that was asked for and not found is an error: a remote without buttons
            // gets SUCCESS with a count of 0.
            if (words.size() == 3 && buttons.empty())
                return Error(line, "unknown command: \"" + std::string(words[2]) + "\"");
            return Packet(line, true, buttons, true);
        }
        // Reached only when no remote in the loop had the name, since a match always returns.
        return Error(line, "unknown remote: \"" + std::string(words[1]) + "\"");
    }
    // These are told apart from unknown words so that the client learns the command is recognised
    // but not served. The message spells it as in this table, whatever case the client used.
    for (const char *sender : {"SEND_ONCE", "SEND_START", "SEND_STOP", "SIMULATE",
                               "SET_TRANSMITTERS", "SET_INPUTLOG", "DRV_OPTION"}) {
        if (Is(verb, sender))
            return Error(line, std::string(sender) + " is not supported: this bridge only "
                                                     "receives the remote's keys");
    }
    return Error(line, "unknown directive: \"" + std::string(verb) + "\"");
}

} // namespace rctl
