// SPDX-License-Identifier: MIT
// Key translation: a key code word becomes a command through the device's active mode row; the
// key's flags switch the mode or start the auto-repeat; every registration of the device is
// offered the result. Also mode selection and the speed percents. Nothing here allocates.
#include "remote/remote_driver.h"

#include "ravonel/ravonel.h"
#include "remote/keymaps/keymap_layout.h"
#include "remote/translation/delay_tables.h"

namespace ravonel {

void RemoteDriver::StopRepeat()
{
    repeat_.repeatKeyWord = 0;
    repeat_.repeatDevice = nullptr;
    host_.KillTimer(TIMER_REPEAT_DELAY);
    host_.KillTimer(TIMER_REPEAT);
}

void RemoteDriver::ProcessKeyWord(RemoteDevice &device, uint16_t word)
{
    // Any word of any device ends the running repeat: the release of the held key, or the
    // press of another (the receiver sends no release for the key before).
    if (repeat_.repeatKeyWord != 0)
        StopRepeat();

    const auto code = static_cast<uint16_t>(word & ~RCTL_PRESSED);
    uint16_t command = RCTL_CMD_NONE;
    uint16_t flags = 0;
    unsigned key = 0;
    for (; key < device.keyCount; ++key) {
        if (device.keyCodes[key] == code) {
            command = device.modeRow[key];
            flags = device.keyFlags[key];
            break;
        }
    }

    if (command != 0) {
        if (flags & KEY_MODESWITCH) {
            // On the press and on the release alike, with the row active at that moment.
            SelectMode(device, static_cast<int16_t>(command));
        } else if ((word & RCTL_PRESSED) && (flags & KEY_REPEAT)) {
            device.currentInitialDelay = device.initialDelays[key];
            device.currentRepeatInterval = device.repeatIntervals[key];
            device.repeatCommand = command;
            device.repeatFlags = flags;
            repeat_.repeatKeyWord = word;
            repeat_.repeatInterval = device.currentRepeatInterval;
            repeat_.repeatDevice = &device;
            host_.SetTimer(TIMER_REPEAT_DELAY, device.currentInitialDelay);
        }
    }

    // The command of the row that was active when the word came; the filters see the new mode.
    const auto commandWord = static_cast<uint16_t>(command | (word & RCTL_PRESSED));
    Position position = device.notifyList.First();
    while (auto *record = static_cast<NotifyRecord *>(PtrList::Next(position)))
        DeliverKey(host_, *record, word, commandWord, flags);
}

void RemoteDriver::RepeatTick()
{
    RemoteDevice *device = repeat_.repeatDevice;
    if (repeat_.repeatKeyWord == 0 || device == nullptr)
        return;
    const auto commandWord = static_cast<uint16_t>(device->repeatCommand | RCTL_PRESSED);
    Position position = device->notifyList.First();
    while (auto *record = static_cast<NotifyRecord *>(PtrList::Next(position)))
        DeliverKey(host_, *record, repeat_.repeatKeyWord, commandWord, device->repeatFlags);
}

int32_t RemoteDriver::SelectMode(RemoteDevice &device, int16_t mode)
{
    // The loader made sure that the end-of-modes word follows the last row.
    const uint16_t *row = device.modeTable;
    while (*row != kKeymapEndOfModes) {
        if (static_cast<int16_t>(*row) == mode) {
            device.mode = mode;
            device.modeRow = row + 1;
            host_.SetCurrentMode(mode);
            if (HoldsSlot() && publishedDevice_ == device.handle)
                host_.PublishSlotMode(processSlot_, mode);
            return RCTL_OK;
        }
        row += device.keyCount + 1u;
    }
    return RCTL_ERR_INVALID;
}

int32_t RemoteDriver::SetDeviceMode(RemoteDevice &device, int16_t mode)
{
    if (SelectMode(device, mode) != RCTL_OK)
        return RCTL_ERR_INVALID;
    Position position = device.notifyList.First();
    while (auto *record = static_cast<NotifyRecord *>(PtrList::Next(position)))
        DeliverMode(host_, *record, mode);
    return RCTL_OK;
}

int32_t RemoteDriver::SetDeviceSpeed(RemoteDevice &device, uint32_t selector, const int32_t *value)
{
    // Other selectors set nothing, so they rescale and tell nothing either; they never read
    // the value, so its address may be anything, null included.
    if (selector != RCTL_DEVINFO_REPEATPERCENT && selector != RCTL_DEVINFO_DELAYPERCENT)
        return RCTL_OK;
    if (value == nullptr)
        return RCTL_ERR_INVALID;
    const int32_t percent = *value;
    if (percent < RCTL_SPEED_MIN || percent > RCTL_SPEED_MAX)
        return RCTL_ERR_INVALID;
    if (selector == RCTL_DEVINFO_REPEATPERCENT)
        device.repeatIntervalPercent = percent;
    else
        device.initialDelayPercent = percent;
    // Multiplies the current values: successive settings compound. A running repeat keeps
    // the delays it copied.
    ScaleDelayTable(device, static_cast<int32_t>(selector));
    DeliverSpeedNotices(device, selector);
    return RCTL_OK;
}

void RemoteDriver::DeliverSpeedNotices(RemoteDevice &device, uint32_t selector)
{
    // The device's own list holds no speed registrations; the global list's kind-17 records
    // are where they are made, after it.
    for (const PtrList *list : {&device.notifyList, &globalNotifyList_}) {
        Position position = list->First();
        while (auto *record = static_cast<NotifyRecord *>(PtrList::Next(position)))
            DeliverSpeed(host_, *record, selector);
    }
}

} // namespace ravonel
