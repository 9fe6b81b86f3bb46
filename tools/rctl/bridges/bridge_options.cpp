// SPDX-License-Identifier: MIT
#include "tools/rctl/bridges/bridge_options.h"

#include "tools/rctl/cli/service_line.h"

#include <csignal>
#include <cstdio>

namespace rctl {

// The result is that of ReadStopLimits alone. The other fields are set before it runs, so after a
// false return the options are already partly filled.
bool ReadBridgeOptions(const CommandLine &line, BridgeOptions *options, std::string *error)
{
    options->verbose = line.Has("--verbose");
    // Without --keymap, keymapFile keeps whatever the caller had in it.
    if (const std::string *keymap = line.Value("--keymap"))
        options->keymapFile = *keymap;
    return ReadStopLimits(line, &options->limits, error);
}

// Empty only when ChooseNamingSource finds no source; refused names merely print a line on
// standard error, and the source is still returned.
std::optional<NamingSource> BridgeKeymap(const char *command, const BridgeOptions &options,
                                         std::string *error)
{
    std::optional<NamingSource> naming = ChooseNamingSource(options.keymapFile, error);
    if (naming) {
        // Only a source holds the input keys: they are still sent, by key code.
        const std::string refused =
            RefusedNamesLine(*naming, "its input keys are still used, matched by key code");
        if (!refused.empty())
            std::fprintf(stderr, "rctl %s: %s\n", command, refused.c_str());
    }
    return naming;
}

// With code 0x05, device 1, no name and a second repeat, the text is "device 1  key 0x05  repeat
// 2".
std::string DescribeKeyEvent(const RemoteKeyEvent &event, const KeymapNames &names)
{
    char key[24];
    std::snprintf(key, sizeof key, "key 0x%02x", static_cast<unsigned>(event.code));
    std::string text = "device " + std::to_string(event.device) + "  " + key;
    const std::string name = names.Key(event.code);
    if (!name.empty())
        text += " " + name;
    // Released leaves the switch for the final return, which also covers a value outside the
    // enumerators.
    switch (event.phase) {
    case KeyPhase::Pressed:
        return text + "  pressed";
    case KeyPhase::Repeated:
        return text + "  repeat " + std::to_string(event.repeats);
    case KeyPhase::Released:
        break;
    }
    return text + "  released";
}

// Process-wide: a write to a closed pipe then fails with EPIPE instead of ending the process.
void IgnoreBrokenPipes()
{
    // The sockets are written with MSG_NOSIGNAL; this is for standard output.
    std::signal(SIGPIPE, SIG_IGN);
}

void TellPresenceChanges(const char *command, ReceiverPresence *presence)
{
    if (presence == nullptr)
        return;
    for (const PresenceChange &change : presence->Take())
        PrintServiceLine(command, change.back ? ServiceLevel::Notice : ServiceLevel::Warning,
                         DescribePresenceChange(change));
}

} // namespace rctl
