// SPDX-License-Identifier: MIT
// A keymap to TOML source text, in the shape people write it: one command when every mode gives
// the same, mode names for mode-switch targets, and only the flags and delays that are set.
#include "remote/keymap_source/keymap_source.h"
#include "remote/keymap_source/keymap_toml.h"

#include "remote/keymaps/keymap_layout.h"

namespace keymap_source {

namespace {

// A mode-switch key's command as the name of its target, when a mode has that id and the name
// can be written back.
std::string CommandText(const KeymapSource &keymap, const KeySource &key, int64_t command)
{
    if ((key.flags & ravonel::KEY_MODESWITCH) && command != 0) {
        for (const ModeSource &mode : keymap.modes) {
            if (mode.id == command)
                return toml::Quote(mode.name);
        }
    }
    return std::to_string(command);
}

template <typename T>
bool AllEqual(const std::vector<T> &values)
{
    for (const T &v : values) {
        if (v != values.front())
            return false;
    }
    return true;
}

// `input` when every mode sends the same key, else `inputs` with the modes that send one.
std::string InputsText(const KeymapSource &keymap, const KeySource &key)
{
    if (key.inputs.empty())
        return "";
    if (AllEqual(key.inputs))
        return key.inputs.front().empty() ? ""
                                          : "input = " + toml::Quote(key.inputs.front()) + "\n";
    std::string out = "inputs = {";
    bool first = true;
    for (size_t m = 0; m < key.inputs.size() && m < keymap.modes.size(); ++m) {
        if (key.inputs[m].empty())
            continue;
        out += std::string(first ? " " : ", ") + keymap.modes[m].name + " = " +
               toml::Quote(key.inputs[m]);
        first = false;
    }
    return out + " }\n";
}

} // namespace

std::string WriteKeymapSource(const KeymapSource &keymap)
{
    std::string out = "device = " + toml::Quote(keymap.device) + "\n";
    for (const ModeSource &mode : keymap.modes) {
        out += "\n[[mode]]\nname = " + toml::Quote(mode.name) + "\n";
        out += "id = " + std::to_string(mode.id) + "\n";
    }
    for (const KeySource &key : keymap.keys) {
        out += "\n[[key]]\ncode = " + std::to_string(key.code) + "\n";
        if (!key.name.empty())
            out += "name = " + toml::Quote(key.name) + "\n";
        if (!key.commands.empty() && AllEqual(key.commands)) {
            out += "command = " + CommandText(keymap, key, key.commands.front()) + "\n";
        } else {
            out += "commands = {";
            for (size_t m = 0; m < key.commands.size() && m < keymap.modes.size(); ++m)
                out += std::string(m ? ", " : " ") + keymap.modes[m].name + " = " +
                       CommandText(keymap, key, key.commands[m]);
            out += " }\n";
        }
        out += InputsText(keymap, key);
        if (key.flags & ravonel::KEY_REPEAT)
            out += "repeat = true\n";
        if (key.flags & ravonel::KEY_MODESWITCH)
            out += "mode_switch = true\n";
        if (key.initialDelayMs)
            out += "initial_delay_ms = " + std::to_string(key.initialDelayMs) + "\n";
        if (key.repeatIntervalMs)
            out += "repeat_interval_ms = " + std::to_string(key.repeatIntervalMs) + "\n";
    }
    return out;
}

} // namespace keymap_source
