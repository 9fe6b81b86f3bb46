// SPDX-License-Identifier: MIT
#include "tools/rctl/names/keymap_names.h"

#include "remote/keymaps/keymap_layout.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace rctl {

// Reads keymap sources, from the built-in text or from a file, and reduces them to name tables for
// display and for parsing a mode the user typed. `ReadKeymapNames` and `DefaultKeymapNames` each
// obtain a full source first and pass it to `From`. The lookups answer with an empty string for an
// unnamed code, so callers choose their own fallback. Failures while reading a file come back as
// an empty optional with a message.
KeymapNames KeymapNames::From(const keymap_source::KeymapSource &keymap)
{
    KeymapNames names;
    for (const keymap_source::KeySource &key : keymap.keys) {
        if (!key.name.empty())
            names.keys[static_cast<uint16_t>(key.code)] = key.name;
        if (key.flags & ravonel::KEY_MODESWITCH)
            names.modeSwitchKeys.insert(static_cast<uint16_t>(key.code));
    }
    for (const keymap_source::ModeSource &mode : keymap.modes)
        if (!mode.name.empty())
            names.modes[static_cast<int16_t>(mode.id)] = mode.name;
    return names;
}

std::string KeymapNames::Key(uint16_t code) const
{
    auto it = keys.find(code);
    return it != keys.end() ? it->second : std::string();
}

std::string KeymapNames::Mode(int16_t id) const
{
    auto it = modes.find(id);
    return it != modes.end() ? it->second : std::string();
}

// Names are tried before numbers, so a mode named "2" wins over the mode with id 2. If two modes
// share a name, the lower id is taken, as the map is ordered. A number need not belong to a known
// mode.
bool KeymapNames::ModeFrom(const std::string &text, int16_t *mode) const
{
    for (const auto &[id, name] : modes) {
        if (name == text) {
            *mode = id;
            return true;
        }
    }
    char *end = nullptr;
    // Base 0 lets the prefix choose the base: "16" and "0x10" both give 16.
    const long value = std::strtol(text.c_str(), &end, 0);
    // Empty text needs its own test, because strtol leaves `end` at the terminator and returns 0,
    // which would pass as mode 0. A number too big for long is clamped by strtol and then fails
    // the range test.
    if (text.empty() || *end != '\0' || value < -32768 || value > 32767)
        return false;
    *mode = static_cast<int16_t>(value);
    return true;
}

keymap_source::KeymapSource DefaultKeymapSource()
{
    std::vector<keymap_source::SourceProblem> problems;
    std::optional<keymap_source::KeymapSource> keymap =
        keymap_source::ReadKeymapSource(kDefaultKeymapSource, problems);
    // Problems are dropped here: a built-in text that does not parse yields a source without keys
    // or modes.
    return keymap ? std::move(*keymap) : keymap_source::KeymapSource{};
}

KeymapNames DefaultKeymapNames()
{
    return KeymapNames::From(DefaultKeymapSource());
}

std::optional<keymap_source::KeymapSource> ReadKeymapSourceFile(const std::string &path,
                                                                std::string *error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = "cannot open '" + path + "': " + std::strerror(errno);
        return std::nullopt;
    }
    std::ostringstream text;
    text << in.rdbuf();
    std::vector<keymap_source::SourceProblem> problems;
    std::optional<keymap_source::KeymapSource> keymap =
        keymap_source::ReadKeymapSource(text.str(), problems);
    if (!keymap) {
        *error = "'" + path + "' is not a keymap source";
        // The list is tested first because `front` on an empty vector is undefined.
        if (!problems.empty())
            *error += " (line " + std::to_string(problems.front().line) + ": " +
                      problems.front().message + ")";
        return std::nullopt;
    }
    return keymap;
}

std::optional<KeymapNames> ReadKeymapNames(const std::string &path, std::string *error)
{
    std::optional<keymap_source::KeymapSource> keymap = ReadKeymapSourceFile(path, error);
    if (!keymap)
        return std::nullopt;
    return KeymapNames::From(*keymap);
}

} // namespace rctl
