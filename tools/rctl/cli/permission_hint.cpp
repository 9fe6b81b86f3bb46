// SPDX-License-Identifier: MIT
#include "tools/rctl/cli/permission_hint.h"

#include <cerrno>
#include <cstring>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace rctl {

namespace {

// Works out, for a device that cannot be opened or written, a sentence telling the person what to
// do; nothing here changes the system. The group that owns the device's node is looked up and
// compared first with the groups of this process, then with the group database, which separates a
// wrong mode, a login older than the membership and a missing membership. Serial ports and uinput
// nodes share these checks but word the result differently. An empty string from the uinput,
// keyboard and pointer functions means there is nothing to advise.
constexpr const char *kSeeManual = "see 'man rctl', PERMISSIONS";

bool ProcessHasGroup(gid_t group)
{
    // Asked separately, as POSIX leaves open whether getgroups lists the effective group.
    if (getegid() == group)
        return true;
    // A size of 0 only asks for the number of groups, which then sizes the buffer.
    const int count = getgroups(0, nullptr);
    if (count <= 0)
        return false;
    std::vector<gid_t> groups(static_cast<size_t>(count));
    const int got = getgroups(count, groups.data());
    // If the second call fails, `got` is -1, the loop does not run and the answer is false.
    for (int i = 0; i < got; ++i) {
        if (groups[static_cast<size_t>(i)] == group)
            return true;
    }
    return false;
}

// The group database lists the user as a member although this process lacks the group: the
// user joined it after logging in.
bool UserListedInGroup(const group &entry)
{
    // gr_mem holds names, not numbers, so the user's name is needed for the comparison.
    const passwd *user = getpwuid(geteuid());
    if (user == nullptr || entry.gr_mem == nullptr)
        return false;
    for (char **member = entry.gr_mem; *member != nullptr; ++member) {
        if (std::strcmp(*member, user->pw_name) == 0)
            return true;
    }
    return false;
}

// What someone not allowed into `path`, which belongs to `entry`, does about it.
std::string GroupAdvice(const std::string &path, const group &entry)
{
    const std::string name = entry.gr_name;
    // The process's own groups are checked first. A user listed in the database whose session
    // already has the group would otherwise be told to log in again, which would change nothing.
    if (ProcessHasGroup(entry.gr_gid))
        return path + " belongs to group '" + name + "', which you are in; check its mode (ls -l " +
               path + "); " + kSeeManual;
    if (UserListedInGroup(entry))
        return "you joined group '" + name + "', which " + path + " belongs to, after logging " +
               "in: log in again; " + kSeeManual;
    return path + " belongs to group '" + name + "': join it (sudo usermod -aG " + name +
           " $USER) and log in again; " + kSeeManual;
}

// The group `path` belongs to, or null when it cannot be told.
const group *GroupOf(const std::string &path)
{
    struct stat st {};
    // getgrgid returns storage of the C library that a later group lookup may overwrite: use the
    // entry at once and do not free it.
    return stat(path.c_str(), &st) == 0 ? getgrgid(st.st_gid) : nullptr;
}

// How to get write access to `path`, a uinput node that exists: the group it belongs to, or
// the udev rule that gives it to the group 'input'.
std::string UinputAccessAdvice(const std::string &path)
{
    const group *entry = GroupOf(path);
    // Only when the node already belongs to 'input' is membership the question. With another
    // group, such as root, joining it is not advised; the udev rule is to hand the node to 'input'
    // first.
    if (entry != nullptr && std::strcmp(entry->gr_name, "input") == 0)
        return GroupAdvice(path, *entry);
    return "to write " + path +
           ", install the udev rule 60-irremote-uinput.rules (package irremote-tools, or cmake "
           "--install), apply it (sudo udevadm control --reload; sudo udevadm trigger "
           "--sysname-match=uinput), join group 'input' (sudo usermod -aG input $USER) and log "
           "in again; " +
           kSeeManual;
}

} // namespace

std::string SerialAccessFix(const std::string &device)
{
    const group *entry = GroupOf(device);
    // The node cannot be examined or its group has no name, so the advice falls back to 'dialout'.
    if (entry == nullptr)
        return "join group 'dialout' to open " + device +
               ": sudo usermod -aG dialout $USER, then log in again";
    const std::string name = entry->gr_name;
    if (ProcessHasGroup(entry->gr_gid))
        return "check the mode of " + device + " (ls -l " + device + "): you are in its group '" +
               name + "'";
    if (UserListedInGroup(*entry))
        return "log in again: you joined group '" + name + "', which " + device +
               " needs, after logging in";
    return "join group '" + name + "' to open " + device + ": sudo usermod -aG " + name +
           " $USER, then log in again";
}

std::string PortOpenFix(const std::string &device, int error)
{
    // `error` is the errno value of the failed open. Only the two permission errors lead to advice
    // on groups; a busy or absent port needs something else.
    switch (error) {
    case EACCES:
    case EPERM:
        return SerialAccessFix(device);
    case EBUSY:
        return "close the program that holds " + device +
               " (the driver in another process? see 'rctl status')";
    case ENOENT:
    case ENODEV:
    case ENXIO:
        return device + " is not there: 'rctl ports' finds the receiver and says how to make it "
                        "COM1";
    default:
        return "'rctl ports' finds the receiver's port and says how to make it COM1";
    }
}

std::string UinputPermissionHint(const std::string &path, const std::string &consequence)
{
    // A node that does not exist is no matter of permissions, and a writable one needs no hint;
    // both give an empty string.
    if (access(path.c_str(), F_OK) != 0 || access(path.c_str(), W_OK) == 0)
        return {};
    return path + " is not writable for you, so " + consequence + ": " + UinputAccessAdvice(path);
}

std::string KeyboardFix(const std::string &backend, const std::string &uinputPath, bool displaySet)
{
    std::string uinput;
    // "x11" rules out the uinput advice and "uinput" the display advice below. Any other backend
    // name may get both.
    if (backend != "x11") {
        // Existence comes first: without the node there is no group or mode to advise on, only a
        // module to load.
        if (access(uinputPath.c_str(), F_OK) != 0)
            uinput = "load the uinput module (sudo modprobe uinput)";
        else if (access(uinputPath.c_str(), W_OK) != 0)
            uinput = UinputAccessAdvice(uinputPath);
    }
    const std::string display = backend != "uinput" && !displaySet
                                    ? "run rctl keys in a graphical session (DISPLAY set)"
                                    : "";
    // With at most one advice present, joining the two gives that one, or "" when neither applies.
    // The ", or " is only for two alternatives.
    if (uinput.empty() || display.empty())
        return uinput + display;
    return display + ", or " + uinput;
}

std::string PointerPermissionHint(const std::string &backend, const std::string &reason)
{
    // The hint is added only when the reason names /dev/uinput and the backend was not explicitly
    // "uinput".
    if (backend == "uinput" || reason.find("/dev/uinput") == std::string::npos)
        return {};
    return UinputPermissionHint();
}

} // namespace rctl
