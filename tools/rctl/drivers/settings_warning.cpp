// SPDX-License-Identifier: MIT
#include "tools/rctl/drivers/settings_warning.h"

#include "platform/registry/reg_file.h"

#include <cstdio>
#include <string>

namespace rctl {

void WarnAboutUnusableSettings(const char *command)
{
    // One line for each problem, and nothing when there is none. The command name only leads the
    // line, and the caller goes on either way.
    for (const std::string &problem : platform::UnusableSettingsProblems())
        std::fprintf(stderr,
                     "rctl %s: warning: %s; the driver leaves the file as it is and uses its "
                     "defaults instead: fix the file or move it away\n",
                     command, problem.c_str());
}

} // namespace rctl
