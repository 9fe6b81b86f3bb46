// SPDX-License-Identifier: MIT
#include "tools/rctl/names/default_keymaps.h"

#include <filesystem>
#include <system_error>

namespace rctl {

std::string DefaultKeymapDirectory()
{
    // An installed rctl lies in <prefix>/bin and the keymaps in <prefix>/<libdir>/ravonel;
    // the relative step between the two comes from the build, so any prefix works.
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) {
        const std::filesystem::path installed = self.parent_path() / RCTL_INSTALLED_KEYMAP_RELDIR;
        if (std::filesystem::is_regular_file(installed / "ravonel.bin", error))
            return installed.lexically_normal().string();
    }
    return RCTL_BUILD_KEYMAP_DIR;
}

} // namespace rctl
