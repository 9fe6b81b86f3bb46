#include "platform/registry/registry_types.h"

namespace platform {

std::string_view RegRootName(RegRoot root)
{
    return root == RegRoot::CurrentUser ? "HKEY_CURRENT_USER" : "HKEY_LOCAL_MACHINE";
}

const char *RegStatusText(RegStatus status)
{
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
    }
    return "unknown result";
}

} // namespace platform
