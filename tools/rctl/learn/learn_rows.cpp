// SPDX-License-Identifier: MIT
#include "tools/rctl/learn/learn_rows.h"

#include "remote/keymaps/keymap_layout.h"

#include <cstdio>

namespace rctl {

namespace {

// Builds the text rows of the learn screen from fixed column widths. The heads and the key rows
// use the same widths in the same order, with one command column per mode, so values stand under
// their heads. Both end in Fit, which cuts the line to the terminal and drops trailing blanks.
// Widths count bytes, so a name outside ASCII fills fewer cells than its column.
constexpr size_t kCodeWidth = 7;
constexpr size_t kNameWidth = 17;
constexpr size_t kInputWidth = 19;
constexpr size_t kCommandWidth = 6;

// `text` cut or padded to `width` characters, the last one kept blank as a gap.
std::string Column(std::string text, size_t width)
{
    // At width 19 the 20 characters of "KEY_BRIGHTNESS_CYCLE" become "KEY_BRIGHTNESS_CYC" and a
    // blank.
    if (text.size() >= width)
        text.resize(width - 1);
    text.resize(width, ' ');
    return text;
}

std::string Fit(std::string line, size_t width)
{
    if (line.size() > width)
        line.resize(width);
    while (!line.empty() && line.back() == ' ')
        line.pop_back();
    return line;
}

} // namespace

std::string KeyRowHeader(const keymap_source::KeymapSource &keymap, size_t width)
{
    std::string line =
        Column("CODE", kCodeWidth) + Column("NAME", kNameWidth) + Column("INPUT", kInputWidth);
    for (const auto &mode : keymap.modes)
        line += Column(mode.name, kCommandWidth);
    return Fit(line + "R DELAYS", width);
}

std::string KeyRow(const keymap_source::KeymapSource &keymap, size_t key, size_t width)
{
    const keymap_source::KeySource &k = keymap.keys[key];
    char code[16];
    std::snprintf(code, sizeof code, "0x%04llx", static_cast<unsigned long long>(k.code));
    std::string input = k.inputs.empty() ? "" : k.inputs.front();
    // When the first mode sends nothing but a later one does, this leaves "+" alone; "-" appears
    // only when no mode has an input.
    for (const std::string &other : k.inputs) {
        if (other != k.inputs.front()) {
            input += "+";
            break;
        }
    }
    std::string line = Column(code, kCodeWidth) + Column(k.name, kNameWidth) +
                       Column(input.empty() ? "-" : input, kInputWidth);
    for (int64_t command : k.commands)
        line += Column(std::to_string(command), kCommandWidth);
    // Two characters either way, which keeps the delays under their head.
    line += (k.flags & ravonel::KEY_REPEAT) ? "R " : "  ";
    // One delay set shows both: 500 and 0 give "500/0".
    if (k.initialDelayMs || k.repeatIntervalMs)
        line += std::to_string(k.initialDelayMs) + "/" + std::to_string(k.repeatIntervalMs);
    return Fit(line, width);
}

std::string ModesLine(const keymap_source::KeymapSource &keymap)
{
    std::string list;
    for (const auto &mode : keymap.modes)
        list += (list.empty() ? "" : "  ") + mode.name + " (" + std::to_string(mode.id) + ")";
    return list;
}

} // namespace rctl
