// SPDX-License-Identifier: MIT
#include "tools/rctl/bridges/bridge_options.h"

#include "tools/rctl/cli/service_line.h"

#include <csignal>
#include <cstdio>

namespace rctl {

bool ReadBridgeOptions(const CommandLine &line, BridgeOptions *options, std::string *error)
{
    options->verbose = line.Has("--verbose");
    if (const std::string *keymap = line.Value("--keymap"))
        options->keymapFile = *keymap;
    return ReadStopLimits(line, &options->limits, error);
}

std::optional<keymap_source::KeymapSource> BridgeKeymap(const BridgeOptions &options,
                                                        std::string *error)
{
    if (options.keymapFile.empty())
        return DefaultKeymapSource();
    return ReadKeymapSourceFile(options.keymapFile, error);
}

std::string DescribeKeyEvent(const RemoteKeyEvent &event, const KeymapNames &names)
{
    char key[24];
    std::snprintf(key, sizeof key, "key 0x%02x", static_cast<unsigned>(event.code));
    std::string text = "device " + std::to_string(event.device) + "  " + key;
    const std::string name = names.Key(event.code);
    if (!name.empty())
        text += " " + name;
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
