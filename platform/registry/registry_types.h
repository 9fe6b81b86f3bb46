// SPDX-License-Identifier: MIT
// Names shared by every part of the settings store: its roots, result codes and value types.
#pragma once

#include <cstdint>
#include <string_view>

namespace platform {

/// The two roots of the settings store; each is kept in a file of its own.
enum class RegRoot : uint32_t {
    LocalMachine, ///< HKEY_LOCAL_MACHINE: the machine's settings
    CurrentUser,  ///< HKEY_CURRENT_USER: the person's settings
};

/// Result of a settings-store operation; Ok is 0, every failure says what went wrong.
enum class RegStatus : int32_t {
    Ok = 0,
    NotFound,        ///< the key or the value does not exist
    MoreData,        ///< the value's data needs more than the buffer holds
    InvalidHandle,   ///< the key handle is closed
    InvalidArgument, ///< a name the file cannot hold (empty part, control character) or a missing
                     ///< argument
    AccessDenied,    ///< the file or the directory may not be read or written
    BadFile,         ///< the file cannot be parsed, is too large or is not a regular file
    IoError,         ///< any other failure of the operating system
    TooLarge,        ///< the change would make the file larger than the store reads
};

/// Value types, numbered as the stored files write them in hex(N).
inline constexpr uint32_t kRegNone = 0;
inline constexpr uint32_t kRegString = 1;       ///< text with its terminating zero byte
inline constexpr uint32_t kRegExpandString = 2; ///< text, kept as it is
inline constexpr uint32_t kRegBinary = 3;       ///< bytes
inline constexpr uint32_t kRegDword = 4;        ///< 32-bit number, least significant byte first
inline constexpr uint32_t kRegMultiString = 7;  ///< texts, each with its zero, and a final zero

/// The root's name as files and people write it, e.g. "HKEY_LOCAL_MACHINE".
std::string_view RegRootName(RegRoot root);

/// A short English description of a result code.
const char *RegStatusText(RegStatus status);

} // namespace platform
