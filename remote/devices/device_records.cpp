// SPDX-License-Identifier: MIT
// Device records: creation with the keymap, destruction with the registrations, the two
// searches, and hot-plug (a device that left is kept, absent, until the settle timer purges it).
#include "remote/remote_driver.h"

#include "pembrix/pembrix.h"
#include "ravonel/ravonel.h"
#include "remote/keymaps/keymap_loader.h"

#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace ravonel {

// Loads the device's keymap, logging which file it is (and the files passed over on the way)
// at debug level, and why it failed as a warning.
bool RemoteDriver::LoadDeviceKeymap(RemoteDevice &device, uint16_t index)
{
    std::string problem;
    std::vector<std::string> passedOver;
    const int32_t result =
        LoadKeymap(device, index,
                   {host_, keymapDirectory_, allocator_, keymapOverrides_, &passedOver}, &problem);
    const std::string who = "device " + std::to_string(index) + ": ";
    for (const std::string &file : passedOver)
        host_.DebugMessage((who + "keymap passed over: " + file).c_str());
    if (result != RCTL_OK) {
        host_.WarningMessage((who + problem).c_str());
        return false;
    }
    host_.DebugMessage((who + "keymap " + device.fileDirectory + device.fileName).c_str());
    return true;
}

RemoteDevice *RemoteDriver::CreateDevice(uint16_t index)
{
    void *memory = allocator_.Allocate(sizeof(RemoteDevice));
    if (memory == nullptr)
        return nullptr;
    auto *device = new (memory) RemoteDevice(index, host_.CurrentMode(), allocator_);
    device->handle = devices_.Add(device);
    if (device->handle != 0 && !LoadDeviceKeymap(*device, index)) {
        DestroyDevice(device);
        return nullptr;
    }
    if (device->handle == 0 || deviceList_.Append(device) == nullptr) {
        DestroyDevice(device);
        return nullptr;
    }
    if (HoldsSlot()) {
        host_.PublishSlotDevice(processSlot_, device->handle);
        host_.PublishSlotMode(processSlot_, device->mode);
        publishedDevice_ = device->handle;
    }
    return device;
}

// Releases everything the record holds (keymap, registrations, handle, a repeat of its key),
// then the record itself.
void RemoteDriver::DestroyDevice(RemoteDevice *device)
{
    if (repeat_.repeatDevice == device)
        StopRepeat();
    device->keymapMemory.Reset();
    device->delayMemory.Reset();
    while (!device->notifyList.IsEmpty())
        DestroyRegistration(static_cast<NotifyRecord *>(device->notifyList.TakeFirst()));
    device->notifyList.RemoveAll();
    devices_.Remove(device->handle);
    device->~RemoteDevice();
    allocator_.Free(device);
}

RemoteDevice *RemoteDriver::FindDeviceByIndex(uint32_t index)
{
    const auto wanted = static_cast<uint16_t>(index);
    return deviceList_.Search<RemoteDevice>(
        [wanted](const RemoteDevice &device) { return device.index == wanted; });
}

RemoteDevice *RemoteDriver::FindDeviceByKey(const char *key)
{
    if (key[0] == '\0')
        return nullptr;
    return deviceList_.Search<RemoteDevice>(
        [key](const RemoteDevice &device) { return std::strcmp(device.hardwareKey, key) == 0; });
}

void RemoteDriver::OnDeviceChange(uint32_t /*wParam*/, int32_t lParam)
{
    const auto bits = static_cast<uint32_t>(lParam);
    const auto index = static_cast<uint16_t>(bits >> 16);
    const bool arrived = (bits & 0xFFFF) != 0;

    uint32_t flags = 0;
    lastDriverResult_ = host_.GetDeviceCapabilities(index, WMD_CAP_REMOTE, &flags);
    if (lastDriverResult_ < 0 || !(flags & WMD_CAP_REMOTE))
        return;
    const int32_t keyResult =
        host_.GetDeviceHardwareKey(index, hardwareKeyBuffer_, sizeof hardwareKeyBuffer_);
    hardwareKeyBuffer_[sizeof hardwareKeyBuffer_ - 1] = '\0'; // whatever the driver wrote
    if (arrived)
        lastDriverResult_ = keyResult;
    if (keyResult < 0)
        return;

    RemoteDevice *device = FindDeviceByKey(hardwareKeyBuffer_);
    if (!arrived) {
        // Kept, working, until the purge; an arrival in time takes it back.
        if (device)
            device->absent = true;
        return;
    }
    if (device) {
        device->absent = false; // its keymap, mode, percents, registrations and index stay
        return;
    }
    device = CreateDevice(index);
    if (device) {
        ++deviceCount_;
        NotifyDeviceChange(device->handle, 1);
    }
}

void RemoteDriver::PurgeAbsentDevices()
{
    const bool hadDevices = !deviceList_.IsEmpty();
    Position position = deviceList_.First();
    while (position) {
        ListNode *node = position;
        auto *device = static_cast<RemoteDevice *>(PtrList::Next(position));
        if (!device->absent)
            continue;
        deviceList_.Unlink(node);
        --deviceCount_;
        NotifyDeviceChange(device->handle, 0);
        if (HoldsSlot() && publishedDevice_ == device->handle) {
            host_.PublishSlotDevice(processSlot_, 0);
            publishedDevice_ = 0;
        }
        DestroyDevice(device);
    }
    // An enumeration in progress ends at its next call.
    if (hadDevices)
        enumPosition_ = nullptr;
}

} // namespace ravonel
