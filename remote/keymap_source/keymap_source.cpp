// SPDX-License-Identifier: MIT
#include "remote/keymap_source/keymap_source.h"

#include "remote/keymap_source/input_key_names.h"

#include "remote/keymaps/keymap_layout.h"

#include <algorithm>
#include <map>

namespace keymap_source {

namespace {

// Checks a keymap held in memory against what the binary keymap file and its driver can take, and
// words each fault as a message with a source line. ValidateKeymap is the entry: it tests the
// device name, the modes, the keys and then the total size, and appends to one list, so a single
// call can report faults from all four. Names, ids and codes are remembered by their first holder,
// and later ones are reported against it. DescribeKey gives the messages one way to name a key.
constexpr int64_t kMaxWord15 = 0x7FFF; // codes and commands keep bit 15 for the key state
constexpr int64_t kDelayUnitMs = 50;
// 255 units of 50 ms make 12750 ms, the figure that the message in CheckDelay spells out, so the
// two must change together.
constexpr int64_t kMaxDelayMs = 255 * kDelayUnitMs;
constexpr size_t kMaxNameLength = ravonel::kKeymapNameSize - 1;

bool IsModeName(const std::string &name)
{
    if (name.empty())
        return false;
    for (char c : name) {
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                  c == '_' || c == '-';
        if (!ok)
            return false;
    }
    return true;
}

// Zero passes, since 0 % 50 is 0, and so does 12750. A delay of 120 leaves 20 and is reported. -50
// divides evenly, so the sign needs its own test.
void CheckDelay(std::vector<SourceProblem> &out, const KeymapSource &keymap, size_t k,
                const char *what, int64_t ms)
{
    if (ms < 0 || ms > kMaxDelayMs || ms % kDelayUnitMs != 0)
        out.push_back({keymap.keys[k].line, DescribeKey(keymap, k) + ": " + what + " " +
                                                std::to_string(ms) +
                                                " ms is not a multiple of 50 from 0 to 12750"});
}

void CheckModes(const KeymapSource &keymap, std::vector<SourceProblem> &out)
{
    if (keymap.modes.empty())
        out.push_back({0, "the keymap has no modes; give at least one [[mode]]"});
    // Both maps hold the index of the first mode with an id or name. emplace leaves an existing
    // entry alone, so a third duplicate is reported against the first as well.
    std::map<int64_t, size_t> ids;
    std::map<std::string, size_t> names;
    for (size_t m = 0; m < keymap.modes.size(); ++m) {
        const ModeSource &mode = keymap.modes[m];
        std::string who = "mode '" + mode.name + "'";
        // A malformed name stays out of the map, so two empty names give two messages about the
        // form and none about a duplicate.
        if (!IsModeName(mode.name))
            out.push_back({mode.line, who + ": a mode name is letters, digits, '_' and '-'"});
        else if (auto [at, fresh] = names.emplace(mode.name, m); !fresh)
            out.push_back({mode.line, who + ": the name is already used by mode " +
                                          std::to_string(at->second + 1)});
        // The test is made on the wide value: 65535 is refused here, while cut to 16 bits it would
        // read as -1, the end mark.
        if (mode.id < -32768 || mode.id > 32767 || mode.id == -1)
            out.push_back({mode.line, who + ": id " + std::to_string(mode.id) +
                                          " is not a mode id (-32768 to 32767, but not -1, "
                                          "which ends the mode table)"});
        else if (auto [at, fresh] = ids.emplace(mode.id, m); !fresh)
            out.push_back({mode.line, who + ": id " + std::to_string(mode.id) +
                                          " is already the id of mode '" +
                                          keymap.modes[at->second].name +
                                          "', which the driver would always find first"});
    }
}

// Each different value of a per-mode list with the modes that have it, in order of first use.
template <typename Value>
std::vector<std::pair<Value, std::vector<size_t>>> ModesByValue(const std::vector<Value> &values,
                                                                size_t modeCount)
{
    // The values {5, 7, 5} give (5, {0, 2}) and (7, {1}). Stopping at the shorter of the list and
    // the mode count keeps each index valid in keymap.modes, which ModesWhere relies on.
    std::vector<std::pair<Value, std::vector<size_t>>> groups;
    for (size_t m = 0; m < values.size() && m < modeCount; ++m) {
        auto group = std::find_if(groups.begin(), groups.end(),
                                  [&](const auto &g) { return g.first == values[m]; });
        if (group == groups.end())
            groups.push_back({values[m], {m}});
        else
            group->second.push_back(m);
    }
    return groups;
}

// " in mode 'tv'", " in modes 'tv' and 'music'"; "" when the modes are all of them.
std::string ModesWhere(const KeymapSource &keymap, const std::vector<size_t> &modes)
{
    // In a keymap with a single mode the name is still given; it is left out only when there are
    // several modes and all are meant.
    if (modes.size() == keymap.modes.size() && modes.size() > 1)
        return "";
    std::string where = modes.size() == 1 ? " in mode " : " in modes ";
    for (size_t n = 0; n < modes.size(); ++n) {
        if (n > 0)
            where += n + 1 == modes.size() ? " and " : ", ";
        where += "'" + keymap.modes[modes[n]].name + "'";
    }
    return where;
}

void CheckKeys(const KeymapSource &keymap, std::vector<SourceProblem> &out)
{
    if (keymap.keys.empty())
        out.push_back({0, "the keymap has no keys; the driver cannot build delay tables for "
                          "none and does not load such a file"});
    // Holds the first key with each code. Codes out of range are not entered, so they are never
    // reported as duplicates too.
    std::map<int64_t, size_t> codes;
    for (size_t k = 0; k < keymap.keys.size(); ++k) {
        const KeySource &key = keymap.keys[k];
        std::string who = DescribeKey(keymap, k);
        if (key.code < 0 || key.code > kMaxWord15)
            out.push_back({key.line, who + ": the key code must be 0 to 32767"});
        else if (auto [at, fresh] = codes.emplace(key.code, k); !fresh)
            out.push_back({key.line, who + ": the key code is already the code of " +
                                         DescribeKey(keymap, at->second) +
                                         ", which the driver would always find first"});
        // The mask is widened to 64 bits before it is inverted, so high bits are caught as well.
        // Flags 6 leave 6 & ~3 = 4 and are reported; flags 3 leave 0.
        if (key.flags & ~int64_t{ravonel::KEY_REPEAT | ravonel::KEY_MODESWITCH})
            out.push_back({key.line, who + ": flag bits other than repeat (1) and mode switch "
                                           "(2) are set"});
        // A value wrong in several modes (given once for all of them, as a plain `command`
        // or `input` is) is one mistake: said once, naming the modes only when not all.
        for (const auto &[command, modes] : ModesByValue(key.commands, keymap.modes.size())) {
            const std::string where = ModesWhere(keymap, modes);
            if (command < 0 || command > kMaxWord15) {
                out.push_back({key.line, who + ": command " + std::to_string(command) + where +
                                             " is not 0 to 32767"});
                continue;
            }
            // Command 0 on a mode-switch key is not looked up as a target. Since negative commands
            // were refused above, a mode with a negative id is valid but cannot be switched to.
            if (!(key.flags & ravonel::KEY_MODESWITCH) || command == 0)
                continue;
            bool found = false;
            for (const ModeSource &mode : keymap.modes)
                found = found || mode.id == command;
            if (!found)
                out.push_back({key.line, who + ": switches" + where + " to mode id " +
                                             std::to_string(command) +
                                             ", but no mode has that id"});
        }
        for (const auto &[input, modes] : ModesByValue(key.inputs, keymap.modes.size())) {
            if (!input.empty() && !InputKeyCode(input))
                out.push_back({key.line, who + ": input '" + input + "'" +
                                             ModesWhere(keymap, modes) +
                                             " is not a key name of the kernel (see "
                                             "linux/input-event-codes.h: KEY_VOLUMEUP, KEY_5)"});
        }
        CheckDelay(out, keymap, k, "initial delay", key.initialDelayMs);
        CheckDelay(out, keymap, k, "repeat interval", key.repeatIntervalMs);
    }
}

} // namespace

// The position counts from 0, so a nameless first key with code 5 reads "key 0 (code 5)". The
// index is not checked and must be below keys.size().
std::string DescribeKey(const KeymapSource &keymap, size_t key)
{
    const KeySource &k = keymap.keys[key];
    std::string text = k.name.empty() ? "key " + std::to_string(key) : "key '" + k.name + "'";
    return text + " (code " + std::to_string(k.code) + ")";
}

std::vector<SourceProblem> ValidateKeymap(const KeymapSource &keymap)
{
    std::vector<SourceProblem> out;
    if (keymap.device.size() > kMaxNameLength)
        out.push_back({keymap.deviceLine, "the device name is " +
                                              std::to_string(keymap.device.size()) +
                                              " characters long; the file holds at most 39"});
    for (char c : keymap.device) {
        auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte >= 0x7F) {
            out.push_back({keymap.deviceLine,
                           "the device name holds a character that is not printable ASCII"});
            // One message is enough: a single UTF-8 letter outside ASCII already holds two or more
            // such bytes.
            break;
        }
    }
    CheckModes(keymap, out);
    CheckKeys(keymap, out);
    // The counts are capped before the cast, because 65,537 keys would otherwise wrap to 1 and
    // give a small layout. The capped size says nothing of the true one, so the test below looks
    // at the counts themselves too.
    auto layout = ravonel::KeymapLayout::For(
        static_cast<uint16_t>(std::min<size_t>(keymap.modes.size(), 0xFFFF)),
        static_cast<uint16_t>(std::min<size_t>(keymap.keys.size(), 0xFFFF)));
    if (keymap.modes.size() > 0xFFFF || keymap.keys.size() > 0xFFFF ||
        layout.size > ravonel::kKeymapMaxSize)
        out.push_back({0, "the keymap would take more than 65,535 bytes, more than the driver "
                          "reads; use fewer modes or keys"});
    return out;
}

} // namespace keymap_source
