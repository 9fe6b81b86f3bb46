// SPDX-License-Identifier: MIT
#include "receiver/settings/settings_value.h"

#include "platform/registry/registry.h"

#include <cstring>

namespace pembrix {

using platform::RegKey;
using platform::RegStatus;

platform::RegStatus ReadValue(const SettingPlace &place, ValueBuffer &buffer)
{
    buffer[0] = '\0';
    RegKey key;
    RegStatus status = platform::OpenRegKey(RegKey::Root(place.root), place.keyPath, &key);
    if (status != RegStatus::Ok)
        return status;
    RegKey subkey;
    status = platform::OpenRegKey(key, place.subkey, &subkey);
    if (status == RegStatus::Ok) {
        auto size = static_cast<uint32_t>(kValueBufferSize);
        status = platform::QueryRegValue(subkey, place.valueName, nullptr, buffer, &size);
        if (status == RegStatus::Ok && size < kValueBufferSize) {
            buffer[size] = '\0';
        } else if (status == RegStatus::Ok &&
                   std::memchr(buffer, '\0', kValueBufferSize) == nullptr) {
            // Data that fills the whole buffer without a zero byte leaves no room for the
            // text's end: it is as much too long as a text of 32 characters.
            status = RegStatus::MoreData;
        }
        if (status != RegStatus::Ok)
            buffer[0] = '\0';
        platform::CloseRegKey(&subkey);
    }
    platform::CloseRegKey(&key);
    return status;
}

bool WriteValue(const SettingPlace &place, const char *text)
{
    RegKey key;
    if (platform::CreateRegKey(RegKey::Root(place.root), place.keyPath, &key) != RegStatus::Ok)
        return false;
    RegKey subkey;
    bool written = false;
    if (platform::CreateRegKey(key, place.subkey, &subkey) == RegStatus::Ok) {
        written = platform::SetRegString(subkey, place.valueName, text) == RegStatus::Ok;
        platform::CloseRegKey(&subkey);
    }
    platform::CloseRegKey(&key);
    return written;
}

bool ReadOrCreateValue(const SettingPlace &place, ValueBuffer &buffer, const char *defaultText)
{
    RegStatus status = ReadValue(place, buffer);
    if (status == RegStatus::Ok)
        return true;
    // A value too long for the buffer is left as it is: the default serves for this start.
    if (status != RegStatus::MoreData && WriteValue(place, defaultText))
        status = ReadValue(place, buffer);
    if (status == RegStatus::Ok)
        return true;
    std::strncpy(buffer, defaultText, kValueBufferSize - 1);
    buffer[kValueBufferSize - 1] = '\0';
    return false;
}

} // namespace pembrix
