// SPDX-License-Identifier: MIT
#include "tools/rctl/learn/input_key_completion.h"

#include "remote/keymap_source/input_key_names.h"

#include <algorithm>

namespace rctl {

namespace {

// Matches what a person types against the table of kernel key names. Both lookups first reduce the
// text to upper case without a leading "KEY_", so "vol", "VOL" and "key_vol" ask for the same
// thing. The exact lookup puts the prefix back and asks for the code of that name; completion
// tries that first, then scans the table twice, beginnings before inner matches.
std::string Upper(std::string_view text)
{
    std::string upper(text);
    for (char &c : upper)
        c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    return upper;
}

// What is typed, upper case and without a leading "KEY_".
std::string Wanted(std::string_view typed)
{
    std::string wanted = Upper(typed);
    if (wanted.rfind("KEY_", 0) == 0)
        wanted.erase(0, 4);
    return wanted;
}

} // namespace

std::optional<std::string> ExactInputKey(std::string_view typed)
{
    const std::string name = "KEY_" + Wanted(typed);
    if (!keymap_source::InputKeyCode(name))
        return std::nullopt;
    return name;
}

std::vector<std::string> CompleteInputKey(std::string_view typed, size_t limit)
{
    const std::string wanted = Wanted(typed);
    std::vector<std::string> offers;
    if (wanted.empty() || limit == 0)
        return offers;
    // Drops repeats as well: the second scan meets again each name the first one offered, since a
    // beginning is also found inside.
    auto offer = [&](const std::string &name) {
        if (offers.size() < limit && std::find(offers.begin(), offers.end(), name) == offers.end())
            offers.push_back(name);
    };
    if (std::optional<std::string> exact = ExactInputKey(typed))
        offer(*exact);
    for (size_t i = 0; i < keymap_source::kInputKeyEntryCount; ++i) {
        const std::string name = keymap_source::kInputKeyEntries[i].name;
        // Offset 4 is just past "KEY_"; compare throws on a name shorter than that.
        if (name.compare(4, wanted.size(), wanted) == 0)
            offer(name);
    }
    for (size_t i = 0; i < keymap_source::kInputKeyEntryCount; ++i) {
        const std::string name = keymap_source::kInputKeyEntries[i].name;
        if (name.find(wanted, 4) != std::string::npos)
            offer(name);
    }
    return offers;
}

} // namespace rctl
