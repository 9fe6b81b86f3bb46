// SPDX-License-Identifier: MIT
#include "platform/registry/registry.h"

#include "platform/registry/reg_document.h"
#include "platform/registry/reg_file.h"

#include <cstring>

namespace platform {

namespace {

// Joins a parent's path and a relative name, checking every part of the name.
bool JoinPath(const std::string &parent, std::string_view name, std::string *path)
{
    // An empty name skips the loop and gives the parent's own path. The test is <= so that a
    // trailing backslash is caught: for "A\" the second turn starts at 2, equal to the size, and
    // checks an empty part, which is refused. For "A\B" the last turn leaves start at 4, past the
    // size of 3, and the loop ends.
    for (size_t start = 0; start <= name.size() && !name.empty();) {
        size_t end = name.find('\\', start);
        if (end == std::string_view::npos)
            end = name.size();
        if (!IsStorableKeyName(name.substr(start, end - start)))
            return false;
        start = end + 1;
    }
    *path = parent;
    if (!name.empty()) {
        // A root's path is empty, so its direct children get no leading backslash: "A" under the
        // root stays "A", and "B" under that becomes "A\B".
        if (!path->empty())
            path->push_back('\\');
        path->append(name);
    }
    return true;
}

// The path of `name` under an open parent.
RegStatus ChildPath(const RegKey &parent, std::string_view name, std::string *path)
{
    // A closed handle still has a root and an empty path, so without this test it would pass for
    // the root key.
    if (!parent.IsOpen())
        return RegStatus::InvalidHandle;
    return JoinPath(parent.path(), name, path) ? RegStatus::Ok : RegStatus::InvalidArgument;
}

// Loads the file of a root for reading; why it failed matters only to CheckSettingsFile.
RegStatus Load(RegRoot root, RegDocument *document)
{
    std::string problem;
    return LoadSettings(root, document, &problem);
}

} // namespace

RegKey::RegKey(RegKey &&other) noexcept
    : root_(other.root_), path_(std::move(other.path_)), open_(other.open_)
{
    // Moving a bool only copies it, so the source has to be closed by hand for a single handle to
    // remain open.
    other.open_ = false;
}

RegKey &RegKey::operator=(RegKey &&other) noexcept
{
    root_ = other.root_;
    path_ = std::move(other.path_);
    open_ = other.open_;
    other.open_ = false;
    return *this;
}

RegKey RegKey::Root(RegRoot root)
{
    // No file is read here, so a root handle is open even if its file is missing or cannot be
    // parsed.
    return RegKey(root, std::string());
}

void RegKey::Close()
{
    open_ = false;
    path_.clear();
}

// The path is built in a local string and the handle assigned last, so `key` may be the same
// object as `parent`.
RegStatus OpenRegKey(const RegKey &parent, std::string_view name, RegKey *key)
{
    std::string path;
    RegDocument document(parent.root());
    RegStatus status = ChildPath(parent, name, &path);
    if (status == RegStatus::Ok)
        status = Load(parent.root(), &document);
    if (status != RegStatus::Ok)
        return status;
    if (!document.HasKey(path))
        return RegStatus::NotFound;
    *key = RegKey(parent.root(), std::move(path));
    return RegStatus::Ok;
}

RegStatus CreateRegKey(const RegKey &parent, std::string_view name, RegKey *key)
{
    std::string path;
    RegDocument document(parent.root());
    RegStatus status = ChildPath(parent, name, &path);
    // Most creates find the key there already: look without taking the lock first.
    if (status == RegStatus::Ok)
        status = Load(parent.root(), &document);
    // The edit works on the document handed to the callback, not on the copy loaded above, which
    // another process may have outdated by now. AddKey's result becomes the callback's answer on
    // whether there is a change to save.
    if (status == RegStatus::Ok && !document.HasKey(path))
        status = EditSettings(parent.root(), [&](RegDocument &doc) { return doc.AddKey(path); });
    if (status != RegStatus::Ok)
        return status;
    *key = RegKey(parent.root(), std::move(path));
    return RegStatus::Ok;
}

RegStatus QueryRegValue(const RegKey &key, std::string_view name, uint32_t *type, void *data,
                        uint32_t *size)
{
    if (!key.IsOpen())
        return RegStatus::InvalidHandle;
    // Data without a size is refused because the buffer's length would be unknown. Both may be
    // null, which asks only for the type or whether the value exists.
    if (size == nullptr && data != nullptr)
        return RegStatus::InvalidArgument;
    RegDocument document(key.root());
    if (const RegStatus loaded = Load(key.root(), &document); loaded != RegStatus::Ok)
        return loaded;
    const RegValue *value = document.FindValue(key.path(), name);
    if (value == nullptr)
        return RegStatus::NotFound;

    const auto needed = static_cast<uint32_t>(value->data.size());
    // With 6 bytes stored and a buffer of 4, `*size` becomes 6 and neither the buffer nor `*type`
    // is written. With `data` null the incoming `*size` is not looked at.
    if (data != nullptr && *size < needed) {
        *size = needed;
        return RegStatus::MoreData;
    }
    if (data != nullptr)
        std::memcpy(data, value->data.data(), needed);
    if (size != nullptr)
        *size = needed;
    if (type != nullptr)
        *type = value->type;
    return RegStatus::Ok;
}

RegStatus SetRegValue(const RegKey &key, std::string_view name, uint32_t type, const void *data,
                      uint32_t size)
{
    if (!key.IsOpen())
        return RegStatus::InvalidHandle;
    // Null data is accepted with size 0, which stores an empty value.
    if (!IsStorableValueName(name) || (data == nullptr && size != 0))
        return RegStatus::InvalidArgument;
    const std::string_view bytes(static_cast<const char *>(data), size);
    // The comparison is made inside the edit, so it is against the very document that would be
    // saved. Type and bytes must both match to count as unchanged.
    return EditSettings(key.root(), [&](RegDocument &document) {
        const RegValue *old = document.FindValue(key.path(), name);
        if (old != nullptr && old->type == type && old->data == bytes)
            return false; // nothing to change: leave the file alone
        document.SetValue(key.path(), name, type, bytes);
        return true;
    });
}

RegStatus SetRegString(const RegKey &key, std::string_view name, std::string_view text)
{
    // The copy is needed because a string_view need not be followed by a zero. "COM1" is stored as
    // 5 bytes, and an empty text as 1.
    std::string data(text);
    data.push_back('\0');
    return SetRegValue(key, name, kRegString, data.data(), static_cast<uint32_t>(data.size()));
}

RegStatus DeleteRegValue(const RegKey &key, std::string_view name)
{
    if (!key.IsOpen())
        return RegStatus::InvalidHandle;
    // The edit gives Ok both when it removed the value and when there was nothing to remove; this
    // flag carries the difference out of the callback. A failure of the edit itself is returned as
    // it is.
    bool found = false;
    const RegStatus status = EditSettings(key.root(), [&](RegDocument &document) {
        found = document.RemoveValue(key.path(), name);
        return found;
    });
    if (status == RegStatus::Ok && !found)
        return RegStatus::NotFound;
    return status;
}

void CloseRegKey(RegKey *key)
{
    key->Close();
}

RegStatus CheckSettingsFile(RegRoot root, std::string *problem)
{
    RegDocument document(root);
    // Cleared first, so that text left from an earlier call is not taken for a new problem. The
    // lock is checked only once the file has loaded, so a load failure is the one reported.
    problem->clear();
    const RegStatus loaded = LoadSettings(root, &document, problem);
    return loaded != RegStatus::Ok ? loaded : CheckSettingsLock(root, problem);
}

} // namespace platform
