// SPDX-License-Identifier: MIT
// NotifyRecord: one application registration, and the rules that decide what it is posted.
#pragma once

#include "remote/lists/ptr_list.h"
#include "remote/remote_host.h"

#include <cstdint>

namespace ravonel {

struct RemoteDevice;

/// A registration: where to post, what, and for which events.
struct NotifyRecord {
    /// A record for `kind` with the application's `filter` (used by kind 0 only), on `device`
    /// (null for the global list), passing `userValue` back with its notices.
    NotifyRecord(uint32_t window, uint32_t message, uint32_t kind, uint32_t filter,
                 RemoteDevice *device, uint32_t userValue);

    uint32_t window;      ///< posted to
    uint32_t message;     ///< the application's message number
    int16_t modeFilter;   ///< kind 0: the mode listened to; 256 every mode
    RemoteDevice *device; ///< the device of a device registration; null for a global one
    uint32_t kind;        ///< RCTL_NOTIFY_*
    bool sendCommand;     ///< kind 0: wParam carries the command word, else the key word
    bool anyMode;         ///< kind 0: deliver in every mode
    bool onDevice;        ///< kinds 0 to 2
    uint32_t handle = 0;  ///< what the application names it by (the registration handle table)
    uint32_t userValue;   ///< lParam of the notices of kinds 0 and 2
};

/// True when the record's mode filter is `mode` or every mode.
bool MatchesMode(const NotifyRecord &record, int16_t mode);

/// A key press, release or repeat: kind 0 gets the command word (or the key word) when its
/// filter passes the device's mode; kind 2 gets the command word of a pressed mode-switch key.
void DeliverKey(MessagePoster &poster, const NotifyRecord &record, uint16_t keyWord,
                uint16_t commandWord, uint16_t keyFlags);
/// A mode selected on the device: kind 2 gets the mode.
void DeliverMode(MessagePoster &poster, const NotifyRecord &record, int16_t mode);
/// A speed percent set: kind 17 gets the selector, lParam 0.
void DeliverSpeed(MessagePoster &poster, const NotifyRecord &record, uint32_t selector);

/// The record of `list` whose handle is `handle`, leaving its node in the list's `current`;
/// null for handle 0 or when no record of the list has it.
NotifyRecord *FindRegistration(PtrList &list, uint32_t handle);

/// The number of the device's kind-0 records that match `mode` (their any-mode bit is not
/// considered).
uint32_t CountUsers(const RemoteDevice &device, int16_t mode);

} // namespace ravonel
