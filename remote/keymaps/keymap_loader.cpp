// SPDX-License-Identifier: MIT
#include "remote/keymaps/keymap_loader.h"

#include "ravonel/ravonel.h"
#include "remote/keymaps/keymap_layout.h"
#include "remote/keymaps/keymap_places.h"
#include "remote/translation/delay_tables.h"

#include <cerrno>
#include <cstring>
#include <span>
#include <unistd.h>

namespace ravonel {

namespace {

// Loads a device's keymap: LoadKeymap turns the hardware key into candidate names, opens the first
// file found, has ReadImage copy it into one block and hands that block to AdoptKeymapImage. There
// the image is checked, the record's table pointers are set into it and the delay tables are
// built. Those pointers own nothing and hold only while keymapMemory keeps its block.
// KeymapHasCommand then searches the image in place.
void SetFileName(KeymapFields &device, const std::string &name)
{
    std::strncpy(device.fileName, name.c_str(), sizeof device.fileName - 1);
    device.fileName[sizeof device.fileName - 1] = '\0';
}

// Reads the whole file into a block of its size. The size is checked before anything is
// allocated, so a huge file costs nothing.
int32_t ReadImage(int fd, MemoryBlock &block, size_t &size, BlockAllocator &allocator)
{
    // Seeking to the end gives the length and fails on a descriptor that cannot seek. The second
    // seek is needed because read starts at the current offset.
    off_t end = lseek(fd, 0, SEEK_END);
    if (end <= 0 || lseek(fd, 0, SEEK_SET) != 0)
        return RCTL_ERR_KEYMAP;
    if (static_cast<uint64_t>(end) > kKeymapMaxSize)
        return RCTL_ERR_KEYMAP;
    size = static_cast<size_t>(end);
    block = MemoryBlock(allocator, size);
    auto *image = static_cast<uint8_t *>(block.get());
    if (!image)
        return RCTL_ERR_NOMEM;
    // Every byte of the block must come from the file: a file that shrank since the size was
    // taken is not used.
    size_t done = 0;
    while (done < size) {
        // A read may return less than asked for, so each pass continues after the done bytes;
        // EINTR only repeats the request.
        ssize_t got = read(fd, image + done, size - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return RCTL_ERR_KEYMAP;
        done += static_cast<size_t>(got);
    }
    return RCTL_OK;
}

} // namespace

int32_t LoadKeymap(KeymapFields &device, uint16_t index, const KeymapEnvironment &env,
                   std::string *problem)
{
    const auto fail = [&](int32_t result, const std::string &why) {
        if (problem != nullptr)
            *problem = "the keymap " + std::string(device.fileName) + " in " +
                       device.fileDirectory + " cannot be loaded: " + why;
        return result;
    };
    int32_t query =
        env.keys.GetDeviceHardwareKey(index, device.hardwareKey, sizeof device.hardwareKey);
    device.hardwareKey[sizeof device.hardwareKey - 1] = '\0'; // whatever the driver wrote
    std::vector<std::string> names{KeymapFileName(query, device.hardwareKey)};
    // The default name is a second choice, added only when the first differs, so that it is not
    // tried twice.
    if (names.front() != kDefaultKeymapName)
        names.emplace_back(kDefaultKeymapName);

    OpenedKeymap opened = OpenKeymapFile({env.overrides, env.directory}, names);
    // Name and directory are recorded even when nothing opened, because fail builds its message
    // from them.
    SetFileName(device, opened.name);
    device.fileDirectory = opened.directory;
    if (env.passedOver != nullptr)
        *env.passedOver = std::move(opened.passedOver);
    const int fd = opened.fd;
    if (fd < 0)
        return fail(RCTL_ERR_KEYMAP, std::strerror(opened.error));
    MemoryBlock image;
    size_t size = 0;
    int32_t result = ReadImage(fd, image, size, env.allocator);
    // Saved before close, which may overwrite errno.
    const int readError = errno;
    close(fd);
    if (result == RCTL_ERR_NOMEM)
        return fail(result, "no memory for its image");
    // ReadImage sets size only after its length checks, so 0 here means the file was refused
    // before any read.
    if (result != RCTL_OK)
        return fail(result, size > kKeymapMaxSize || size == 0
                                ? "it is empty, longer than 65,535 bytes or no regular file"
                                : std::string("reading it failed: ") + std::strerror(readError));
    result = AdoptKeymapImage(device, std::move(image), size, env.allocator);
    if (result != RCTL_OK) {
        // AdoptKeymapImage keeps the block in the record even when it refuses the image, so the
        // check can run again here to name the fault.
        auto *bytes = static_cast<const uint8_t *>(device.keymapMemory.get());
        const KeymapFault fault =
            bytes ? CheckKeymapImage(std::span(bytes, size), nullptr) : KeymapFault::None;
        return fail(result, fault != KeymapFault::None ? DescribeKeymapFault(fault)
                                                       : "no memory for its tables");
    }
    return result;
}

int32_t AdoptKeymapImage(KeymapFields &device, MemoryBlock image, size_t size,
                         BlockAllocator &allocator)
{
    device.keymapMemory = std::move(image);
    auto *bytes = static_cast<const uint8_t *>(device.keymapMemory.get());
    if (!bytes)
        return RCTL_ERR_NOMEM;
    KeymapLayout layout;
    if (CheckKeymapImage(std::span(bytes, size), &layout) != KeymapFault::None)
        return RCTL_ERR_KEYMAP;

    device.keymap = bytes;
    device.modeTable = reinterpret_cast<const uint16_t *>(bytes + kKeymapModeTableOffset);
    // Word 0 of a row is its mode id, so the first row's commands start at byte 62.
    device.modeRow = device.modeTable + 1;
    device.keyCodes = reinterpret_cast<const uint16_t *>(bytes + layout.keyCodes);
    device.keyFlags = reinterpret_cast<const uint16_t *>(bytes + layout.keyFlags);
    device.keyDelays = bytes + layout.keyDelays;
    device.keyCount = layout.keyCount;
    return BuildDelayTables(device, layout.keyCount, allocator);
}

bool KeymapHasCommand(const KeymapFields &device, uint32_t command)
{
    if (!device.modeTable)
        return false;
    auto wanted = static_cast<uint16_t>(command);
    // Starts from modeTable because modeRow follows the active mode. Only the low 16 bits of the
    // command count: 0x10005 matches 5.
    const uint16_t *firstRow = device.modeTable + 1;
    for (unsigned n = 0; n < device.keyCount; ++n) {
        if (firstRow[n] == wanted)
            return true;
    }
    return false;
}

} // namespace ravonel
