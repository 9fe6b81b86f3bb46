// SPDX-License-Identifier: MIT
// Process attach: the driver's window and slot, the receiver driver's open and version, the
// discovery of the devices; and the window's close at process detach.
#include "remote/remote_driver.h"

#include "pembrix/pembrix.h"
#include "ravonel/ravonel.h"

namespace ravonel {

namespace {

// Device indexes are 16 bits wide (the record's index, the scancode message's wParam): a
// larger count would only probe the same indexes again.
constexpr uint32_t kIndexCount = 0x10000;

} // namespace

RemoteDriver::RemoteDriver(RemoteHost &host, std::string keymapDirectory, BlockAllocator &allocator,
                           std::vector<std::string> keymapOverrides)
    : host_(host), keymapDirectory_(std::move(keymapDirectory)),
      keymapOverrides_(std::move(keymapOverrides)), allocator_(allocator),
      processSlot_(RCTL_ERR_NOSLOT), deviceList_(2, allocator), globalNotifyList_(2, allocator)
{
}

RemoteDriver::~RemoteDriver()
{
    repeat_ = RepeatState{}; // no timer to kill: the host may be going too
    while (!deviceList_.IsEmpty())
        DestroyDevice(static_cast<RemoteDevice *>(deviceList_.TakeFirst()));
    while (!globalNotifyList_.IsEmpty())
        DestroyRegistration(static_cast<NotifyRecord *>(globalNotifyList_.TakeFirst()));
}

int32_t RemoteDriver::OpenRemoteControl()
{
    attachResult_ = OpenSequence();
    return attachResult_;
}

int32_t RemoteDriver::OpenSequence()
{
    if (CreateDriverWindowAndSlot() != 1)
        return RCTL_ERR_WINDOW;

    lastDriverResult_ = host_.OpenDriver(driverWindow_);
    if (lastDriverResult_ < 0) {
        host_.DebugMessage("Cannot open low levelDriver");
        return RCTL_ERR_OPENDRIVER;
    }
    uint32_t version = 0;
    lastDriverResult_ = host_.GetVersion(&version);
    if (lastDriverResult_ < 0 || version == 0) {
        host_.CloseDriver(driverWindow_);
        host_.DebugMessage("Incorrect driver version");
        return RCTL_ERR_VERSION;
    }
    DiscoverDevices();
    // With no device the window stays registered with the receiver driver: devices may arrive.
    return deviceCount_ != 0 ? RCTL_OK : RCTL_ERR_NODEVICE;
}

// 1, -1 when no window was made, RCTL_ERR_NOSLOT when every slot is held (the window stays).
int32_t RemoteDriver::CreateDriverWindowAndSlot()
{
    driverWindow_ = host_.CreateDriverWindow();
    if (driverWindow_ == 0)
        return -1;
    // What the window's creation does: the receiver driver may now post device changes to it.
    host_.EnableMsg(driverWindow_, WM_RCTL_DEVICECHANGE, 0, 0, &msgRegistration_);
    processSlot_ = host_.TakeSlot(driverWindow_);
    if (!HoldsSlot()) {
        processSlot_ = RCTL_ERR_NOSLOT;
        return RCTL_ERR_NOSLOT;
    }
    return 1;
}

void RemoteDriver::DiscoverDevices()
{
    uint32_t count = 0;
    lastDriverResult_ = host_.GetMaximumDeviceNumber(&count);
    if (lastDriverResult_ < 0)
        return;
    if (count > kIndexCount)
        count = kIndexCount;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t flags = 0;
        lastDriverResult_ = host_.GetDeviceCapabilities(i, WMD_CAP_REMOTE, &flags);
        if (lastDriverResult_ >= 0 && (flags & WMD_CAP_REMOTE) &&
            CreateDevice(static_cast<uint16_t>(i)) != nullptr)
            ++deviceCount_;
    }
}

bool RemoteDriver::HoldsSlot() const
{
    return processSlot_ >= 0 && processSlot_ < RCTL_MAX_PROCESSES;
}

void RemoteDriver::CloseDriverWindow()
{
    if (driverWindow_ == 0)
        return;
    host_.DisableMsg(msgRegistration_);
    host_.CloseDriver(driverWindow_);
    host_.DestroyDriverWindow(driverWindow_);
    driverWindow_ = 0;
    if (HoldsSlot()) {
        host_.ReleaseSlot(processSlot_);
        publishedDevice_ = 0;
        processSlot_ = RCTL_ERR_NOSLOT;
    }
}

} // namespace ravonel
