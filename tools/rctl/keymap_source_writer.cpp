// A keymap to TOML source text, in the shape people write it: one command when every mode gives
// the same, mode names for mode-switch targets, and only the flags and delays that are set.
#include "tools/rctl/keymap_source.h"
#include "tools/rctl/keymap_toml.h"

#include "remote/keymap_layout.h"

namespace rctl {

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

bool AllEqual(const std::vector<int64_t> &values)
{
    for (int64_t v : values) {
        if (v != values.front())
            return false;
    }
    return true;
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

} // namespace rctl
