// SPDX-License-Identifier: MIT
#include "tools/rctl/commands/monitor_text.h"

#include "ravonel/ravonel.h"

#include <cstdio>

namespace rctl {

namespace {

// Turns notice words into aligned columns, remembering per device which key is held and which key
// word awaits its command. PhaseOf compares a word with pressed_ to tell a press from a repeat;
// NoteKeyWord keeps the result in noted_, and Command takes it out to name key and command
// together. A key word must therefore be noted before its command, and serves one command only.
constexpr uint16_t kCodeBits = RCTL_PRESSED - 1; // a word without its pressed bit
// Column widths: "key 0x25 music mode", "command 2 (mode music)" and a space.
constexpr size_t kKeyWidth = 22;
constexpr size_t kCommandWidth = 23;

// `text` padded with spaces to `width`, so that the columns line up; a longer one gets one.
std::string Pad(std::string text, size_t width)
{
    // Text of 19 characters in a width of 22 gets 3 spaces; at 22 or more it gets one and the rest
    // of the line shifts.
    text.append(text.size() < width ? width - text.size() : 1, ' ');
    return text;
}

std::string DeviceText(uint16_t index)
{
    return "device " + std::to_string(index) + "  ";
}

} // namespace

// Changes pressed_, so call it once per key word: a second call would turn a press into a repeat.
// With bit 15 as the pressed bit, 0x800c is pressed, 0x800c again is repeat, 0x000c is released.
const char *NoticeText::PhaseOf(uint16_t index, uint16_t word)
{
    if (!(word & RCTL_PRESSED)) {
        pressed_.erase(index);
        return "released";
    }
    auto it = pressed_.find(index);
    if (it != pressed_.end() && it->second == word)
        return "repeat";
    pressed_[index] = word;
    return "pressed";
}

std::string NoticeText::KeyText(uint16_t word) const
{
    char code[16];
    std::snprintf(code, sizeof code, "key 0x%02x", word & kCodeBits);
    const std::string name = names_.Key(word & kCodeBits);
    return name.empty() ? std::string(code) : std::string(code) + " " + name;
}

void NoticeText::NoteKeyWord(uint16_t index, uint16_t word)
{
    // Replaces a word whose command never came. The phase pointer stays valid because PhaseOf
    // returns string literals.
    noted_[index] = {word, PhaseOf(index, word)};
}

std::string NoticeText::KeyWord(uint16_t index, uint16_t word)
{
    const char *phase = PhaseOf(index, word);
    return DeviceText(index) + Pad(KeyText(word), kKeyWidth) + phase;
}

std::string NoticeText::Command(uint16_t index, uint16_t word)
{
    auto it = noted_.find(index);
    const bool noted = it != noted_.end();
    const uint16_t keyWord = noted ? it->second.keyWord : 0;
    // Without a noted key the word's own bit decides, so a repeat reads as pressed.
    const char *phase = noted ? it->second.phase : word & RCTL_PRESSED ? "pressed" : "released";
    if (noted)
        noted_.erase(it);

    const auto command = static_cast<uint16_t>(word & kCodeBits);
    std::string commandText = "command " + std::to_string(command);
    if (command == RCTL_CMD_NONE) {
        // For a mode-switch key the command number is the mode's id.
        commandText += " (not in the keymap)";
    } else if (noted && names_.modeSwitchKeys.count(keyWord & kCodeBits) != 0) {
        const std::string mode = names_.Mode(static_cast<int16_t>(command));
        commandText += " (mode" + (mode.empty() ? std::string() : " " + mode) + ")";
    }
    return DeviceText(index) + Pad(noted ? KeyText(keyWord) : std::string(), kKeyWidth) +
           Pad(commandText, kCommandWidth) + phase;
}

std::string NoticeText::Mode(uint16_t index, uint32_t wParam) const
{
    // 0x8002 is mode 2 by its key; plain 2 is mode 2 selected.
    if (wParam & RCTL_PRESSED)
        return DeviceText(index) + "mode " + ModeName(static_cast<int16_t>(wParam & kCodeBits)) +
               " by its key";
    return DeviceText(index) + "mode " + ModeName(static_cast<int16_t>(wParam & 0xFFFF)) +
           " selected";
}

std::string NoticeText::DeviceChange(uint32_t wParam, int32_t lParam) const
{
    char handle[16];
    std::snprintf(handle, sizeof handle, "0x%04x", wParam & 0xFFFF);
    return std::string("a device ") + (lParam != 0 ? "arrived" : "was removed") +
           " (handle ending " + handle + ")";
}

std::string NoticeText::Speed(uint32_t selector) const
{
    switch (selector) {
    case RCTL_DEVINFO_REPEATPERCENT:
        return "speed: a device's repeat interval percent was set";
    case RCTL_DEVINFO_DELAYPERCENT:
        return "speed: a device's initial delay percent was set";
    default:
        return "speed: selector " + std::to_string(selector) + " was set";
    }
}

std::string NoticeText::ModeName(int16_t mode) const
{
    if (mode == RCTL_MODE_ANY)
        return "256 (any)";
    const std::string name = names_.Mode(mode);
    return name.empty() ? std::to_string(mode) : std::to_string(mode) + " (" + name + ")";
}

} // namespace rctl
