// SPDX-License-Identifier: MIT
#include "remote/notifications/notify_record.h"

#include "ravonel/ravonel.h"
#include "remote/devices/remote_device.h"
#include "remote/keymaps/keymap_layout.h"

namespace ravonel {

namespace {

// Decides which registrations hear of an event and what each is posted. The constructor splits the
// filter once into a mode and two flags; the Deliver functions then test the record's kind and
// post at most one message, passing over kinds that the event doesn't concern. The remaining
// functions search or count the records of a list by handle or by mode.
constexpr uint16_t kCommandBits = 0x3FF;

} // namespace

NotifyRecord::NotifyRecord(uint32_t toWindow, uint32_t messageNumber, uint32_t notifyKind,
                           uint32_t filter, RemoteDevice *forDevice, uint32_t value)
    : window(toWindow), message(messageNumber), modeFilter(0), device(forDevice), kind(notifyKind),
      sendCommand(false), anyMode(false), onDevice(false), userValue(value)
{
    if (kind == RCTL_NOTIFY_COMMAND) {
        // Only the low 16 bits become the mode: a filter of 0x10002 gives mode 2.
        modeFilter = static_cast<int16_t>(filter & 0xFFFF);
        sendCommand = (filter & RCTL_FILTER_KEYWORD) == 0;
        anyMode = (filter & RCTL_FILTER_ANYMODE) != 0;
    }
    // This depends on the kind alone and is true for a global record of these kinds as well, which
    // is why DisableNotif also tests the device.
    onDevice = kind <= RCTL_NOTIFY_MODE;
}

bool MatchesMode(const NotifyRecord &record, int16_t mode)
{
    return record.modeFilter == mode || record.modeFilter == RCTL_MODE_ANY;
}

void DeliverKey(MessagePoster &poster, const NotifyRecord &record, uint16_t keyWord,
                uint16_t commandWord, uint16_t keyFlags)
{
    if (record.kind == RCTL_NOTIFY_COMMAND) {
        // Wider than MatchesMode: a record for mode 2 with anyMode set gets keys in mode 5, yet
        // CountUsers doesn't count it there. A record without a device can pass only by the first
        // two tests.
        const bool passes = record.modeFilter == RCTL_MODE_ANY || record.anyMode ||
                            (record.device && record.modeFilter == record.device->mode);
        if (passes) {
            poster.PostMessage(record.window, record.message,
                               record.sendCommand ? commandWord : keyWord,
                               static_cast<int32_t>(record.userValue));
        }
    } else if (record.kind == RCTL_NOTIFY_MODE) {
        // Only the press of a mode-switch key that names a mode; its release is not told.
        if ((keyFlags & KEY_MODESWITCH) && (commandWord & RCTL_PRESSED) &&
            (commandWord & kCommandBits)) {
            // The pressed bit is still in this word, whereas DeliverMode posts the bare mode under
            // the same message number.
            poster.PostMessage(record.window, record.message, commandWord,
                               static_cast<int32_t>(record.userValue));
        }
    }
}

void DeliverMode(MessagePoster &poster, const NotifyRecord &record, int16_t mode)
{
    if (record.kind == RCTL_NOTIFY_MODE) {
        // Going through uint16_t stops sign extension, so a mode of -1 would arrive as 0xFFFF.
        poster.PostMessage(record.window, record.message, static_cast<uint16_t>(mode),
                           static_cast<int32_t>(record.userValue));
    }
}

void DeliverSpeed(MessagePoster &poster, const NotifyRecord &record, uint32_t selector)
{
    if (record.kind == RCTL_NOTIFY_SPEED)
        poster.PostMessage(record.window, record.message, selector, 0);
}

NotifyRecord *FindRegistration(PtrList &list, uint32_t handle)
{
    if (handle == 0)
        return nullptr;
    // After a failed search the list's current is the last node examined, so RemoveCurrent may
    // follow only a non-null result.
    return list.Search<NotifyRecord>(
        [handle](const NotifyRecord &record) { return record.handle == handle; });
}

uint32_t CountUsers(const RemoteDevice &device, int16_t mode)
{
    uint32_t count = 0;
    Position position = device.notifyList.First();
    while (auto *record = static_cast<const NotifyRecord *>(PtrList::Next(position))) {
        if (record->kind == RCTL_NOTIFY_COMMAND && MatchesMode(*record, mode))
            ++count;
    }
    return count;
}

} // namespace ravonel
