// SPDX-License-Identifier: MIT
// What rctl monitor prints for sequences of notices: the key word before its command, repeats
// told from new presses, mode notices and the names of the default keymap.
#include "tools/rctl/commands/monitor_text.h"

#include <gtest/gtest.h>

namespace {

using rctl::NoticeText;

// A key notice pair: the key word, then its command word.
std::string Key(NoticeText &text, uint16_t keyWord, uint16_t commandWord)
{
    text.NoteKeyWord(0, keyWord);
    return text.Command(0, commandWord);
}

TEST(MonitorText, KeysWithTheirCommandsAndPhases)
{
    NoticeText text(rctl::DefaultKeymapNames());
    const std::string held = "device 0  key 0x0e channel up   command 407            ";
    // A press, its repeats, then another key with the same command and no release between
    // (the receiver sends none when one key follows another): a press, not a repeat.
    EXPECT_EQ(Key(text, 0x800E, 0x8197), held + "pressed");
    EXPECT_EQ(Key(text, 0x800E, 0x8197), held + "repeat");
    EXPECT_EQ(Key(text, 0x801F, 0x8197),
              "device 0  key 0x1f next         command 407            pressed");
    EXPECT_EQ(Key(text, 0x001F, 0x0197),
              "device 0  key 0x1f next         command 407            released");
    EXPECT_EQ(Key(text, 0x8025, 0x8002),
              "device 0  key 0x25 music mode   command 2 (mode music) pressed");
    EXPECT_EQ(Key(text, 0x8032, 0x83FF),
              "device 0  key 0x32              command 1023 (not in the keymap) pressed");
    EXPECT_EQ(text.KeyWord(3, 0x8005), "device 3  key 0x05 digit 5      pressed");
    EXPECT_EQ(text.KeyWord(3, 0x8005), "device 3  key 0x05 digit 5      repeat");
}

TEST(MonitorText, ModesDevicesAndSpeeds)
{
    const NoticeText text(rctl::DefaultKeymapNames());
    EXPECT_EQ(text.Mode(0, 3), "device 0  mode 3 (video) selected");
    EXPECT_EQ(text.Mode(0, 0x8001), "device 0  mode 1 (tv) by its key");
    EXPECT_EQ(text.Mode(1, 7), "device 1  mode 7 selected");
    EXPECT_EQ(text.ModeName(256), "256 (any)");
    EXPECT_EQ(text.DeviceChange(0x0003, 1), "a device arrived (handle ending 0x0003)");
    EXPECT_EQ(text.DeviceChange(0x0003, 0), "a device was removed (handle ending 0x0003)");
    EXPECT_EQ(text.Speed(2), "speed: a device's repeat interval percent was set");
}

} // namespace
