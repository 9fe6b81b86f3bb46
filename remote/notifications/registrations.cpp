// SPDX-License-Identifier: MIT
// Registrations: made on a device or on the process's global list, removed by handle, counted,
// and told of device arrivals and removals.
#include "remote/remote_driver.h"

#include "ravonel/ravonel.h"

#include <new>

namespace ravonel {

// A record with its handle; null when no memory or no handle can be had.
NotifyRecord *RemoteDriver::NewRegistration(uint32_t window, uint32_t message, uint32_t kind,
                                            uint32_t filter, RemoteDevice *device,
                                            uint32_t userValue)
{
    void *memory = allocator_.Allocate(sizeof(NotifyRecord));
    if (memory == nullptr)
        return nullptr;
    auto *record = new (memory) NotifyRecord(window, message, kind, filter, device, userValue);
    record->handle = registrations_.Add(record);
    if (record->handle == 0) {
        DestroyRegistration(record);
        return nullptr;
    }
    return record;
}

void RemoteDriver::DestroyRegistration(NotifyRecord *record)
{
    registrations_.Remove(record->handle);
    record->~NotifyRecord();
    allocator_.Free(record);
}

int32_t RemoteDriver::EnableNotif(uint32_t window, uint32_t message, uint32_t kind, uint32_t *value)
{
    if (value == nullptr)
        return RCTL_ERR_INVALID;
    NotifyRecord *record = NewRegistration(window, message, kind, 0, nullptr, *value);
    if (record == nullptr)
        return RCTL_ERR_NOMEM;
    *value = record->handle;
    if (globalNotifyList_.Append(record) == nullptr) {
        DestroyRegistration(record); // the application keeps a handle that names nothing
        return RCTL_ERR_REGISTER;
    }
    return RCTL_OK;
}

int32_t RemoteDriver::EnableDeviceNotif(uint32_t device, uint32_t window, uint32_t message,
                                        uint32_t kind, uint32_t filter, uint32_t *value)
{
    RemoteDevice *target = DeviceFromHandle(device);
    if (target == nullptr || kind > RCTL_NOTIFY_MODE || value == nullptr)
        return RCTL_ERR_INVALID;
    NotifyRecord *record = NewRegistration(window, message, kind, filter, target, *value);
    if (record == nullptr)
        return RCTL_ERR_NOMEM;
    // A record that no list holds could never be removed: no node, no registration.
    if (target->notifyList.Append(record) == nullptr) {
        DestroyRegistration(record);
        return RCTL_ERR_NOMEM;
    }
    *value = record->handle;
    return RCTL_OK;
}

int32_t RemoteDriver::DisableNotif(uint32_t registration)
{
    if (registration == 0)
        return RCTL_ERR_INVALID;
    const NotifyRecord *record = registrations_.Find(registration);
    if (record == nullptr)
        return RCTL_ERR_BADHANDLE; // never given, removed, or gone with its device
    // A global registration of a device kind has no device: it lies on the global list.
    PtrList &list =
        record->onDevice && record->device ? record->device->notifyList : globalNotifyList_;
    return RemoveRegistration(list, registration);
}

int32_t RemoteDriver::RemoveRegistration(PtrList &list, uint32_t handle)
{
    NotifyRecord *record = FindRegistration(list, handle);
    if (record == nullptr)
        return RCTL_ERR_BADHANDLE;
    list.RemoveCurrent();
    DestroyRegistration(record);
    return RCTL_OK;
}

int32_t RemoteDriver::UseCount(uint32_t device, int32_t mode, uint32_t *count) const
{
    const RemoteDevice *target = DeviceFromHandle(device);
    if (target == nullptr || count == nullptr)
        return RCTL_ERR_INVALID;
    *count = CountUsers(*target, static_cast<int16_t>(mode));
    return RCTL_OK;
}

void RemoteDriver::NotifyDeviceChange(uint32_t device, uint32_t arrived)
{
    if (globalNotifyList_.IsEmpty())
        return;
    // The walk runs on the enumeration's position, so an enumeration in progress ends.
    enumPosition_ = globalNotifyList_.First();
    while (auto *record = static_cast<NotifyRecord *>(PtrList::Next(enumPosition_))) {
        if (record->kind == RCTL_NOTIFY_DEVICE)
            host_.PostMessage(record->window, record->message, device & 0xFFFF,
                              static_cast<int32_t>(arrived));
    }
}

} // namespace ravonel
