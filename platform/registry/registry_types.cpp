// SPDX-License-Identifier: MIT
#include "platform/registry/registry_types.h"

#include "platform/registry/reg_file.h"

namespace platform {

// Turns the store's root and result codes into fixed text for messages and files. Both functions
// return string literals, so the results stay valid for the whole run and need no freeing. A root
// other than CurrentUser is named as the machine's.
std::string_view RegRootName(RegRoot root)
{
    return root == RegRoot::CurrentUser ? "HKEY_CURRENT_USER" : "HKEY_LOCAL_MACHINE";
}

const char *RegStatusText(RegStatus status)
{
    // Stops the build if the limit changes while the number written out in the text below does
    // not.
    static_assert(kMaxSettingsFileBytes == 1048576, "the text of TooLarge names the limit");
    switch (status) {
    case RegStatus::Ok:
        return "success";
    case RegStatus::NotFound:
        return "key or value not found";
    case RegStatus::MoreData:
        return "value larger than the buffer";
    case RegStatus::InvalidHandle:
        return "key handle is closed";
    case RegStatus::InvalidArgument:
        return "invalid name or argument";
    case RegStatus::AccessDenied:
        return "access denied";
    case RegStatus::BadFile:
        return "settings file cannot be used";
    case RegStatus::IoError:
        return "input/output error";
    case RegStatus::TooLarge:
        return "the file would grow beyond 1048576 bytes, the most the store reads; remove "
               "values or comments from it first";
    }
    // Reached only by a number that is no enumerator.
    return "unknown result";
}

} // namespace platform
