// SPDX-License-Identifier: MIT
#include "tools/rctl/ports/serial_devices.h"

#include <dirent.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <fstream>

namespace rctl {

namespace {

std::vector<std::string> DirectoryEntries(const std::string &path)
{
    std::vector<std::string> names;
    DIR *dir = opendir(path.c_str());
    if (dir == nullptr)
        return names;
    while (const dirent *entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

bool Exists(const std::string &path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

// An 8250 slot the kernel made for every possible UART has type 0 when no chip answers there:
// listing those would show thirty ports that are not.
bool EmptyUartSlot(const std::string &ttyDir)
{
    std::ifstream type(ttyDir + "/type");
    int value = -1;
    // A missing or unreadable `type` gives false, so devices without that attribute stay listed.
    return type >> value && value == 0;
}

// The last part of where the link `path` points, or "" when it is no link.
std::string LinkTargetName(const std::string &path)
{
    char target[PATH_MAX];
    // readlink adds no terminator, so the text is built from the returned length.
    const ssize_t length = readlink(path.c_str(), target, sizeof target - 1);
    if (length <= 0)
        return {};
    const std::string text(target, static_cast<size_t>(length));
    // A link to "../../ttyUSB0" gives "ttyUSB0", which can be compared directly with the kernel's
    // name.
    const size_t slash = text.rfind('/');
    return slash == std::string::npos ? text : text.substr(slash + 1);
}

std::string GroupName(gid_t gid)
{
    // getgrgid returns storage that a later call may overwrite; the name is copied into the
    // returned string at once.
    if (const group *entry = getgrgid(gid))
        return entry->gr_name;
    return std::to_string(gid);
}

} // namespace

std::string DeviceRoot()
{
    const char *root = std::getenv("RCTL_DEVICE_ROOT");
    return root != nullptr ? root : "";
}

std::vector<SerialDevice> ListSerialDevices(const std::string &root)
{
    const std::string classDir = root + "/sys/class/tty";
    const std::string byIdDir = root + "/dev/serial/by-id";
    // Read once, before the loop, since every device is compared with the same links.
    const std::vector<std::string> links = DirectoryEntries(byIdDir);
    std::vector<SerialDevice> devices;
    for (const std::string &name : DirectoryEntries(classDir)) {
        const std::string ttyDir = classDir + "/" + name;
        // Virtual terminals, pseudo-terminals and the console have no device behind them.
        if (!Exists(ttyDir + "/device") || EmptyUartSlot(ttyDir))
            continue;
        SerialDevice device;
        device.name = name;
        device.path = root + "/dev/" + name;
        // The links are sorted, so when several point at one device the first by name is taken and
        // the choice is stable between runs.
        for (const std::string &link : links) {
            if (LinkTargetName(byIdDir + "/" + link) == name) {
                device.stableLink = byIdDir + "/" + link;
                break;
            }
        }
        struct stat st {};
        device.exists = stat(device.path.c_str(), &st) == 0;
        // Without a node, the group stays empty and `mayOpen` false.
        if (device.exists) {
            device.group = GroupName(st.st_gid);
            // access tests the real user and group ids, not the effective ones, and does not open
            // the device.
            device.mayOpen = access(device.path.c_str(), R_OK | W_OK) == 0;
        }
        devices.push_back(std::move(device));
    }
    return devices;
}

std::string DevicePathForName(const std::string &name)
{
    // Anything with a slash is already a path; an empty name stays empty instead of becoming
    // "/dev/".
    if (name.empty() || name.find('/') != std::string::npos)
        return name;
    return "/dev/" + name;
}

} // namespace rctl
