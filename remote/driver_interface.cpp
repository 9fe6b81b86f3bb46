// SPDX-License-Identifier: MIT
// The application interface of one process: open status, enumeration, information, speeds,
// modes and device commands. Registrations are in registrations.cpp.
#include "remote/remote_driver.h"

#include "pembrix/pembrix.h"
#include "ravonel/ravonel.h"
#include "remote/keymaps/keymap_layout.h"
#include "remote/keymaps/keymap_loader.h"

#include <cstring>

namespace ravonel {

// Answers application calls from this process's device records, the attach results and the host.
// Calls that name a device resolve its handle through DeviceFromHandle, and an unknown handle ends
// them before any out-value is written. Enumeration keeps its place between calls in enumPosition_
// and enumLast_, a single cursor that all callers share. Speed changes go on to SetDeviceSpeed and
// device commands to the host.
int32_t RemoteDriver::Open() const
{
    if (deviceCount_ != 0)
        return RCTL_OK;
    if (attachResult_ != RCTL_ERR_OPENDRIVER)
        return attachResult_;
    // RCTL_ERR_OPENDRIVER stays internal to the attach. OpenSequence returns right after the
    // failed open and leaves the reason in lastDriverResult_, which picks the code the application
    // sees.
    return lastDriverResult_ == WMD_ERR_PORT ? RCTL_ERR_NOPORT : RCTL_ERR_NODEVICE;
}

int32_t RemoteDriver::EnumDevices(uint32_t *device)
{
    if (device == nullptr)
        return RCTL_ERR_INVALID;
    if (*device == 0) {
        enumPosition_ = deviceList_.First();
        if (enumPosition_ == nullptr)
            return RCTL_ERR_NOTAVAILABLE;
    } else if (*device != enumLast_) {
        // Only compared with the handle returned last, never looked up.
        enumLast_ = 0;
        enumPosition_ = nullptr;
        return RCTL_ERR_INVALID;
    } else if (enumPosition_ == nullptr) {
        // With one device, the first call returns its handle and the second ends here. Clearing
        // enumLast_ makes a third call with that handle get RCTL_ERR_INVALID, not RCTL_ERR_NOMORE.
        enumLast_ = 0;
        return RCTL_ERR_NOMORE;
    }
    const auto *next = static_cast<const RemoteDevice *>(PtrList::Next(enumPosition_));
    enumLast_ = next->handle;
    *device = next->handle;
    return RCTL_OK;
}

int32_t RemoteDriver::GetInfo(uint32_t selector, uint32_t *value) const
{
    if (value == nullptr)
        return RCTL_ERR_INVALID;
    switch (selector) {
    case RCTL_INFO_VERSION:
        *value = RCTL_VERSION;
        return RCTL_OK;
    case RCTL_INFO_RESERVED:
        *value = 0;
        return RCTL_OK;
    default:
        return RCTL_ERR_INVALID;
    }
}

int32_t RemoteDriver::GetDeviceInfo(uint32_t device, uint32_t selector, void *value) const
{
    const RemoteDevice *target = DeviceFromHandle(device);
    if (target == nullptr)
        return RCTL_ERR_BADHANDLE;
    if (value == nullptr)
        return RCTL_ERR_INVALID;
    uint32_t word = 0;
    switch (selector) {
    case RCTL_DEVINFO_INDEX:
        word = target->index;
        break;
    case RCTL_DEVINFO_NAME: {
        // The name is NUL-terminated within its 40 bytes; a file whose name is not still gives
        // the application a terminated string.
        const auto *name = reinterpret_cast<const char *>(target->keymap + kKeymapNameOffset);
        // At most 39 bytes are counted, so the NUL lands at index 39 at the latest, inside a
        // 40-byte buffer.
        const size_t length = strnlen(name, RCTL_DEVICE_NAME_SIZE - 1);
        std::memcpy(value, name, length);
        static_cast<char *>(value)[length] = '\0';
        return RCTL_OK;
    }
    case RCTL_DEVINFO_REPEATPERCENT:
        // A negative percent keeps its bits: -100 becomes 0xFFFFFF9C and reads back as -100
        // through an int32_t.
        word = static_cast<uint32_t>(target->repeatIntervalPercent);
        break;
    case RCTL_DEVINFO_DELAYPERCENT:
        word = static_cast<uint32_t>(target->initialDelayPercent);
        break;
    case RCTL_DEVINFO_HASCOMMAND:
        // The buffer is input as well as output: the command must be read before the answer
        // overwrites it.
        std::memcpy(&word, value, sizeof word);
        word = static_cast<uint32_t>(KeymapHasCommand(*target, word));
        break;
    default:
        return RCTL_ERR_INVALID;
    }
    std::memcpy(value, &word, sizeof word);
    return RCTL_OK;
}

int32_t RemoteDriver::SetInfo() const
{
    return RCTL_ERR_NOTAVAILABLE;
}

int32_t RemoteDriver::SetDeviceInfo(uint32_t device, uint32_t selector, const int32_t *value)
{
    RemoteDevice *target = DeviceFromHandle(device);
    if (target == nullptr)
        return RCTL_ERR_INVALID;
    // The value goes on unchecked, since it may be null for a selector that sets nothing.
    return SetDeviceSpeed(*target, selector, value);
}

int32_t RemoteDriver::Command(uint32_t device, uint32_t command, uint32_t value)
{
    const RemoteDevice *target = DeviceFromHandle(device);
    if (target == nullptr)
        return RCTL_ERR_BADHANDLE;
    // Only the low 16 bits name the command: 0x12345 is sent as 0x2345.
    if (host_.SendDeviceCommand(target->index, value, command & 0xFFFF) < 0)
        return RCTL_ERR_COMMAND;
    return RCTL_OK;
}

int32_t RemoteDriver::GetMode(uint32_t device, int16_t *mode) const
{
    const RemoteDevice *target = DeviceFromHandle(device);
    if (target == nullptr || mode == nullptr)
        return RCTL_ERR_INVALID;
    *mode = target->mode;
    return RCTL_OK;
}

} // namespace ravonel
