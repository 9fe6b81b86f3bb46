// SPDX-License-Identifier: MIT
#include "tools/rctl/names/loaded_keymap.h"

#include "remote/keymap_source/keymap_image.h"
#include "remote/keymaps/keymap_layout.h"
#include "remote/keymaps/keymap_name.h"
#include "tools/rctl/names/default_keymaps.h"
#include "tools/rctl/names/keymap_names.h"

#include <unistd.h>

#include <span>
#include <vector>

namespace rctl {

namespace {

// At most the largest keymap and a byte more, so that a longer file is seen as one.
std::vector<uint8_t> ReadKeymapBytes(int fd)
{
    std::vector<uint8_t> bytes(ravonel::kKeymapMaxSize + 1);
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t got = read(fd, bytes.data() + done, bytes.size() - done);
        if (got <= 0)
            break;
        done += static_cast<size_t>(got);
    }
    bytes.resize(done);
    return bytes;
}

// The keymap's tables as the driver reads them: bytes the driver never reads (the reserved
// ones, the rest of the name field, anything after the tables) do not count.
std::optional<std::vector<uint8_t>> Tables(std::span<const uint8_t> image)
{
    std::string unused;
    std::optional<keymap_source::KeymapSource> decoded = keymap_source::DecodeKeymap(image, unused);
    if (!decoded)
        return std::nullopt;
    return keymap_source::EncodeKeymap(*decoded);
}

} // namespace

ravonel::KeymapPlaces RctlKeymapPlaces()
{
    return {ravonel::KeymapOverrideDirectories(), DefaultKeymapDirectory()};
}

std::string LoadedKeymapPath()
{
    ravonel::OpenedKeymap opened =
        ravonel::OpenKeymapFile(RctlKeymapPlaces(), {ravonel::kDefaultKeymapName});
    if (opened.fd < 0)
        return {};
    close(opened.fd);
    return opened.directory + opened.name;
}

std::optional<NamingSource> ChooseNamingSource(const std::string &explicitFile, std::string *error)
{
    NamingSource choice;
    ravonel::OpenedKeymap opened =
        ravonel::OpenKeymapFile(RctlKeymapPlaces(), {ravonel::kDefaultKeymapName});
    std::vector<uint8_t> loaded;
    if (opened.fd >= 0) {
        loaded = ReadKeymapBytes(opened.fd);
        close(opened.fd);
        choice.loadedPath = opened.directory + opened.name;
    }

    // The source installed with the keymap lies beside it under the same name.
    std::string beside;
    if (!choice.loadedPath.empty()) {
        beside = choice.loadedPath.substr(0, choice.loadedPath.size() - 4) + ".toml";
        if (access(beside.c_str(), F_OK) != 0)
            beside.clear();
    }
    const std::string &file = explicitFile.empty() ? beside : explicitFile;
    if (file.empty()) {
        choice.source = DefaultKeymapSource();
        choice.origin = "the default keymap's source";
    } else {
        std::optional<keymap_source::KeymapSource> read = ReadKeymapSourceFile(file, error);
        if (!read)
            return std::nullopt;
        choice.source = std::move(*read);
        choice.origin = file;
    }
    // A loaded file that does not decode is refused by the driver too, which then says why.
    if (const std::optional<std::vector<uint8_t>> tables = Tables(loaded))
        choice.matches = keymap_source::EncodeKeymap(choice.source) == *tables;
    return choice;
}

std::string RefusedNamesLine(const NamingSource &choice, const std::string &then)
{
    if (choice.matches)
        return {};
    return "the names of " + choice.origin + " are not shown: it does not compile to the keymap " +
           "the driver loads, " + choice.loadedPath + "; " + then;
}

} // namespace rctl
