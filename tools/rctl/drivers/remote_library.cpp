// SPDX-License-Identifier: MIT
#include "tools/rctl/drivers/remote_library.h"

#include "tools/rctl/cli/permission_hint.h"
#include "tools/rctl/drivers/busy_driver.h"

#include "platform/platform.h"

#include <cerrno>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <mutex>

namespace rctl {

namespace {

// The library's name as the loader finds it in the system's library directories.
constexpr const char *kLibraryName = "libravonel.so.0";

// rctl run from its build tree loads the library built with it, by its full path: the run path
// would do too, but a sanitizer's dlopen loads for itself, not for rctl, and does not see it.
std::string LibraryToLoad()
{
    std::error_code error;
    if (std::filesystem::equivalent("/proc/self/exe", RCTL_BUILD_TREE_BINARY, error))
        return RCTL_BUILD_TREE_LIBRARY;
    return kLibraryName;
}

template <typename Function>
bool Find(void *library, const char *name, Function *function, std::string *error)
{
    *function = reinterpret_cast<Function>(dlsym(library, name));
    if (*function == nullptr)
        *error = std::string(kLibraryName) + " has no " + name + "; is it another library?";
    return *function != nullptr;
}

// While it lives, keeps the warnings the drivers log in this process about serial ports, the
// remote control driver's devices and keymaps, shared files and the runtime directory: the
// causes of a failed open.
class PortWarningLog {
public:
    PortWarningLog() { irr_set_log_handler(Keep, IRR_LOG_WARNING, this); }
    ~PortWarningLog() { irr_set_log_handler(nullptr, 0, nullptr); }
    PortWarningLog(const PortWarningLog &) = delete;
    PortWarningLog &operator=(const PortWarningLog &) = delete;

    std::vector<std::string> Take()
    {
        std::lock_guard lock(mutex_);
        return std::move(warnings_);
    }

private:
    static void Keep(int, const char *category, const char *text, void *user)
    {
        auto *log = static_cast<PortWarningLog *>(user);
        if (std::strcmp(category, "serial") != 0 && std::strcmp(category, "remote") != 0 &&
            std::strcmp(category, "shared") != 0 && std::strcmp(category, "messaging") != 0)
            return;
        std::lock_guard lock(log->mutex_);
        log->warnings_.emplace_back(text);
    }

    std::mutex mutex_;
    std::vector<std::string> warnings_;
};

// The cause a result stands for, after the fix that leads the message.
std::string OpenResultCause(int32_t result)
{
    switch (result) {
    case RCTL_ERR_NOPORT:
        return "the receiver driver could open no serial port of its search ('rctl settings get "
               "PortSearchOrder'; the COM names: 'rctl settings list')";
    case RCTL_ERR_NODEVICE:
        return "the receiver driver could not be opened or reported no receiver";
    case RCTL_ERR_WINDOW:
        return "no process slot: ten processes have the remote control driver attached "
               "already, or the runtime directory cannot be used";
    case RCTL_ERR_VERSION:
        return "the receiver driver's version is unusable";
    default:
        return "unexpected result " + std::to_string(result);
    }
}

// The errno a port warning's cause stands for ("COM1 (/dev/ttyS0): Permission denied"), with
// the device; 0 when the warning is of another kind.
int WarningError(const std::string &warning, std::string *device)
{
    const size_t open = warning.find(" (");
    const size_t close = warning.find("): ", open == std::string::npos ? 0 : open);
    if (open == std::string::npos || close == std::string::npos)
        return 0;
    const std::string cause = warning.substr(close + 3);
    for (const int error : {EACCES, EPERM, EBUSY, ENOENT, ENODEV, ENXIO}) {
        if (cause == std::strerror(error)) {
            *device = warning.substr(open + 2, close - open - 2);
            return error;
        }
    }
    return 0;
}

// The one short line that leads the message: what to do.
std::string OpenResultFix(int32_t result, const std::vector<std::string> &portWarnings)
{
    for (const std::string &warning : portWarnings) {
        std::string device;
        if (const int error = WarningError(warning, &device))
            return PortOpenFix(device, error);
        // The runtime directory's refusal says what to do itself (chmod, IRR_RUNTIME_DIR).
        if (warning.starts_with("the runtime directory "))
            return "the runtime directory cannot be used; what to do follows";
    }
    switch (result) {
    case RCTL_ERR_NOPORT:
        return PortOpenFix("", 0);
    case RCTL_ERR_NODEVICE:
        return "is the receiver plugged in? 'rctl ports' finds it, 'rctl scancodes' tries it";
    case RCTL_ERR_WINDOW:
        return "close a process that uses the remote (see 'rctl status')";
    case RCTL_ERR_VERSION:
        return "install libpembrix and libravonel from the same build";
    default:
        return "see 'rctl status'";
    }
}

} // namespace

std::optional<RemoteLibrary> RemoteLibrary::Load(std::string *error, const std::string &given)
{
    const std::string path = given.empty() ? LibraryToLoad() : given;
    PortWarningLog portLog; // loading attaches, which may search for the receiver's port
    void *library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char *why = dlerror();
        *error = "cannot load " + path + ": " + (why ? why : "unknown") + "; is it installed?";
        return std::nullopt;
    }
    RemoteLibrary functions{};
    if (!Find(library, "_DrvRCTLOpen", &functions.Open, error) ||
        !Find(library, "_DrvRCTLEnumDevices", &functions.EnumDevices, error) ||
        !Find(library, "_DrvRCTLGetDeviceInfo", &functions.GetDeviceInfo, error) ||
        !Find(library, "_DrvRCTLEnableNotif", &functions.EnableNotif, error) ||
        !Find(library, "_DrvRCTLEnableDeviceNotif", &functions.EnableDeviceNotif, error) ||
        !Find(library, "_DrvRCTLGetMode", &functions.GetMode, error) ||
        !Find(library, "_DrvRCTLSetMode", &functions.SetMode, error) ||
        !Find(library, "_DrvRCTLSetModeUnanswered", &functions.SetModeUnanswered, error))
        return std::nullopt;
    functions.portWarnings = portLog.Take();
    return functions;
}

std::string DescribeOpenResult(int32_t result, const std::vector<std::string> &portWarnings)
{
    // An attach that gave up waiting for a stopped holder of a driver's lock fails as if that
    // part were missing: the holder is the cause, and letting it go the fix.
    const std::string busy = StoppedLockHolders();
    std::string text = busy.empty() ? OpenResultFix(result, portWarnings) : busy;
    for (const std::string &warning : portWarnings)
        text += "\n  " + warning;
    return text + "\n  " + OpenResultCause(result) + " (" + std::to_string(result) + ")";
}

} // namespace rctl
