// SPDX-License-Identifier: MIT
#include "platform/registry/com_ports.h"

#include "platform/registry/registry.h"

#include <climits>
#include <cstring>
#include <vector>

namespace platform {

namespace {

// The stored device of a COM name; empty when there is none or it is not text.
std::string StoredComPortDevice(std::string_view comName)
{
    RegKey key;
    if (OpenRegKey(RegKey::Root(RegRoot::LocalMachine), kSerialPortsKey, &key) != RegStatus::Ok)
        return {};
    std::vector<char> data(PATH_MAX);
    auto size = static_cast<uint32_t>(data.size());
    uint32_t type = 0;
    const RegStatus status = QueryRegValue(key, comName, &type, data.data(), &size);
    key.Close();
    if (status != RegStatus::Ok || (type != kRegString && type != kRegExpandString))
        return {};
    // Stops at the first NUL or after size bytes, whichever comes first, so text stored without a
    // terminator is not read past its data.
    return std::string(data.data(), strnlen(data.data(), size));
}

} // namespace

std::string DefaultComPortDevice(std::string_view comName)
{
    // Setting bit 0x20 folds ASCII capitals to lower case: 'C' (0x43) becomes 'c' (0x63). COM
    // numbers start at 1 and ttyS numbers at 0, so "COM1" gives /dev/ttyS0 and "com9" gives
    // /dev/ttyS8; "COM0" and "COM10" give an empty string.
    if (comName.size() == 4 && (comName[0] | 0x20) == 'c' && (comName[1] | 0x20) == 'o' &&
        (comName[2] | 0x20) == 'm' && comName[3] >= '1' && comName[3] <= '9')
        return "/dev/ttyS" + std::to_string(comName[3] - '1');
    return {};
}

bool ComPortDevicePath(std::string_view comName, std::string *devicePath)
{
    // A stored device wins over the default; when neither exists, *devicePath is left untouched.
    std::string device = StoredComPortDevice(comName);
    if (device.empty())
        device = DefaultComPortDevice(comName);
    if (device.empty())
        return false;
    *devicePath = std::move(device);
    return true;
}

} // namespace platform
