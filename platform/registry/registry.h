// SPDX-License-Identifier: MIT
// The settings store: keys and values in human-readable text files, one per root, opened,
// created, queried and set the way the receiver's settings readers expect.
#pragma once

#include "platform/registry/registry_types.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace platform {

/// An open key of the settings store: a root and a key path. Move-only; closing (explicitly or
/// at destruction) ends the handle. Each operation reads the file anew, so a handle never holds
/// stale data and changes by other processes are seen at once.
class RegKey {
public:
    /// A closed handle.
    RegKey() = default;
    ~RegKey() = default;
    RegKey(RegKey &&other) noexcept;
    RegKey &operator=(RegKey &&other) noexcept;
    RegKey(const RegKey &) = delete;
    RegKey &operator=(const RegKey &) = delete;

    /// The always-open handle of a root.
    static RegKey Root(RegRoot root);

    /// True until the handle is closed.
    bool IsOpen() const { return open_; }
    /// The root the key is under.
    RegRoot root() const { return root_; }
    /// The key's path under its root, parts separated by backslashes ("" for the root).
    const std::string &path() const { return path_; }
    /// Ends the handle; operations on it then give InvalidHandle.
    void Close();

private:
    friend RegStatus OpenRegKey(const RegKey &, std::string_view, RegKey *);
    friend RegStatus CreateRegKey(const RegKey &, std::string_view, RegKey *);
    RegKey(RegRoot root, std::string path) : root_(root), path_(std::move(path)), open_(true) {}

    RegRoot root_ = RegRoot::LocalMachine;
    std::string path_;
    bool open_ = false;
};

/// Opens the existing key `name` (one or more parts separated by backslashes; "" for `parent`
/// itself) under `parent` into `key`. NotFound when it does not exist; BadFile when the file
/// cannot be read or parsed. `key` is changed only on success.
RegStatus OpenRegKey(const RegKey &parent, std::string_view name, RegKey *key);

/// Opens the key `name` under `parent`, creating it (and the file and directory) when missing.
/// A file that cannot be parsed is not touched: BadFile. `key` is changed only on success.
RegStatus CreateRegKey(const RegKey &parent, std::string_view name, RegKey *key);

/// Reads a value whatever its type. `type` (may be null) receives the type. With `data` null
/// only the size is reported. `*size` gives the buffer's size and receives the data's size;
/// MoreData (with the size needed in `*size`) when the buffer is smaller, NotFound when the key
/// or value is missing. Nothing is written to `data` on failure.
RegStatus QueryRegValue(const RegKey &key, std::string_view name, uint32_t *type, void *data,
                        uint32_t *size);

/// Writes a value of `size` bytes; for kRegString the data is the text with its terminating
/// zero, as the store gives it back. Atomic: other processes see the old file or the new one.
RegStatus SetRegValue(const RegKey &key, std::string_view name, uint32_t type, const void *data,
                      uint32_t size);

/// Writes a text as a kRegString value, with its terminating zero.
RegStatus SetRegString(const RegKey &key, std::string_view name, std::string_view text);

/// Removes a value, so that it is missing again (RegDeleteValueA). NotFound when the key or
/// the value does not exist; the file is then left alone.
RegStatus DeleteRegValue(const RegKey &key, std::string_view name);

/// Closes a key; the same as key->Close().
void CloseRegKey(RegKey *key);

/// Tells whether the settings file of `root` can be read and parsed (a missing file can: it
/// is empty) and its lock file used; when not, `problem` says why, naming the file, with the
/// line number for a parse error.
RegStatus CheckSettingsFile(RegRoot root, std::string *problem);

} // namespace platform
