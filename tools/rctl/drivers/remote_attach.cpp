// SPDX-License-Identifier: MIT
#include "tools/rctl/drivers/remote_attach.h"

#include "tools/rctl/drivers/settings_warning.h"

#include <cstdio>
#include <string>

namespace rctl {

std::optional<RemoteLibrary> AttachRemoteLibrary(const char *command)
{
    // Comes before the load, because loading already attaches this process to the driver, which
    // then runs on its defaults in place of those files.
    WarnAboutUnusableSettings(command);
    std::string error;
    std::optional<RemoteLibrary> library = RemoteLibrary::Load(&error);
    if (!library)
        std::fprintf(stderr, "rctl %s: %s\n", command, error.c_str());
    return library;
}

} // namespace rctl
