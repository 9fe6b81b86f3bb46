// SPDX-License-Identifier: MIT
// rctl lircd: the remote for the clients of the Linux remote-control daemon's socket (irw,
// irexec, media centres). An application of the remote control driver that listens on a Unix
// socket (and TCP ports, if asked) and writes a line of that protocol to every client for each
// key press and auto-repeat, and answers the commands clients send.
#include "tools/rctl/bridges/bridge_options.h"
#include "tools/rctl/bridges/lirc_protocol.h"
#include "tools/rctl/bridges/lirc_server.h"
#include "tools/rctl/bridges/remote_bridge.h"
#include "tools/rctl/bridges/tcp_listen.h"
#include "tools/rctl/cli/command_line.h"
#include "tools/rctl/cli/text_escape.h"
#include "tools/rctl/cli/work_wait.h"
#include "tools/rctl/commands/commands.h"
#include "tools/rctl/drivers/remote_attach.h"

#include "platform/messaging/window_messages.h"

#include <algorithm>
#include <chrono>
#include <unistd.h>

#include <cstdio>
#include <string>

#ifndef RCTL_TOOL_VERSION
#error "RCTL_TOOL_VERSION must be defined by the build (the project's version)"
#endif

namespace rctl {

namespace {

using Clock = std::chrono::steady_clock;

// Where the protocol's clients look when they are not told otherwise.
#define RCTL_LIRCD_DEFAULT_SOCKET "/var/run/lirc/lircd"
constexpr const char *kDefaultSocket = RCTL_LIRCD_DEFAULT_SOCKET;

constexpr OptionSpec kOptions[] = {
    {"--socket", 0, "PATH", "a path",
     "listen here (default " RCTL_LIRCD_DEFAULT_SOCKET ", where\n"
     "clients look; else point them here with\n"
     "LIRC_SOCKET_PATH or irw PATH)"},
    {"--listen", 0, "[ADDRESS:]PORT", "[ADDRESS:]PORT",
     "also serve the protocol over TCP (port 8765 when\n"
     "only an address is given, 127.0.0.1 when only a\n"
     "port is): whoever reaches it hears every key"},
    {"--remote-name", 0, "NAME", "a name",
     "the remote's name in the lines and LIST (default:\n"
     "the device's; media centres' maps know devinput)"},
    {"--keymap", 0, "FILE", "a keymap source file",
     "button names from this keymap source (default: the source beside\n"
     "the keymap the driver loads, else the default keymap's)"},
    {"--verbose", 'v', {}, {}, "print every line written and every client that comes and goes"},
    {"--count", 0, "N", "a value", "end after N lines"},
    {"--seconds", 0, "S", "a value", "end after S seconds"},
};
constexpr CommandSyntax kSyntax{"lircd", kOptions};

void PrintUsage(FILE *out)
{
    std::fprintf(
        out, "usage: rctl lircd [--socket PATH] [--listen [ADDRESS:]PORT] [--remote-name NAME]\n"
             "                  [--keymap FILE.toml] [--verbose] [--count N | --seconds S]\n"
             "\n"
             "The remote for the programs that read the Linux remote-control daemon's socket\n"
             "(irw, irexec, media centres): an application of the remote control driver that\n"
             "listens on a Unix socket and writes one line to every client for each key press\n"
             "and auto-repeat: the key code in 16 hex digits, the repeat count in hex (00 for\n"
             "the press), the button name and the remote name, e.g.\n"
             "  000000000000000c 00 KEY_VOLUMEUP Media_Remote\n"
             "Button names are the keys' input names in the keymap source (KEY_VOLUMEUP), else\n"
             "their names with blanks as '_'; the remote name is the device's unless\n"
             "--remote-name gives one. Clients may send VERSION and LIST [remote [button]];\n"
             "SEND_ONCE and the other commands of a transmitter are answered with an error.\n"
             "Nothing a client sends ends the bridge.\n"
             "A client that does not read loses lines (they are counted); it never holds up\n"
             "the others. Ends on Ctrl-C (or SIGTERM) and removes its socket.\n"
             "\n");
    PrintOptionLines(out, kOptions);
    std::fprintf(out,
                 "\n"
                 "Exit status: 0 ended, 1 the socket or the driver could not be used, 2 a usage\n"
                 "error.\n");
}

struct Options {
    BridgeOptions bridge;
    std::string socket = kDefaultSocket;
    std::optional<ListenAddress> listen;
    std::string remoteName; // empty: each device's own
};

// The options of the command line; 0 when they are usable, else the exit code.
int ReadOptions(const CommandLine &commandLine, Options *options)
{
    std::string error;
    if (!ReadBridgeOptions(commandLine, &options->bridge, &error))
        return UsageError(kSyntax.command, error);
    if (const std::string *socket = commandLine.Value("--socket"))
        options->socket = *socket;
    if (const std::string *listen = commandLine.Value("--listen")) {
        options->listen = ParseListenAddress(*listen, &error);
        if (!options->listen)
            return UsageError(kSyntax.command, "--listen: " + PrintableText(error));
    }
    if (const std::string *name = commandLine.Value("--remote-name")) {
        if (!IsRemoteName(*name, &error))
            return UsageError(kSyntax.command, "--remote-name " + QuoteText(*name) + ": " + error);
        options->remoteName = *name;
    }
    return 0;
}

} // namespace

int RunLircd(int argc, char **argv)
{
    const CommandLine commandLine = ParseCommandLine(kSyntax, argc, argv);
    if (commandLine.result != ParseResult::Run)
        return HelpOrUsageError(kSyntax, commandLine, PrintUsage);
    Options options;
    if (const int read = ReadOptions(commandLine, &options); read != 0)
        return read;
    std::string error;
    std::optional<NamingSource> naming = BridgeKeymap("lircd", options.bridge, &error);
    if (!naming) {
        std::fprintf(stderr, "rctl lircd: %s\n", error.c_str());
        return 2;
    }
    const keymap_source::KeymapSource *keymap = &naming->source;
    const InputBindings bindings = InputBindings::From(*keymap);
    const KeymapNames names = naming->matches ? KeymapNames::From(*keymap) : KeymapNames{};
    // Started with `&` from a script, the bridge shares the script's process group: Ctrl-C
    // meant for a client in the foreground (an irsend waiting) must not end it.
    CatchStopSignals(IgnoredInterrupt::Keep);
    IgnoreBrokenPipes();

    const Clock::time_point start = Clock::now();
    auto remoteOf = [&](const RemoteBridge::Device &device) {
        return options.remoteName.empty() ? OneWord(device.name) : options.remoteName;
    };
    const RemoteBridge *bridgeSeen = nullptr; // set once attached, for LIST
    auto answer = [&](std::string_view line) {
        std::vector<LircRemote> remotes;
        if (bridgeSeen != nullptr) {
            for (const RemoteBridge::Device &device : bridgeSeen->devices()) {
                const std::string name = remoteOf(device);
                if (std::none_of(remotes.begin(), remotes.end(),
                                 [&](const LircRemote &remote) { return remote.name == name; }))
                    remotes.push_back({name, bindings.Buttons()});
            }
        }
        return LircReply(line, remotes, "rctl " RCTL_TOOL_VERSION);
    };
    // Before libravonel is loaded, which starts threads: Listen sets the process's umask.
    std::unique_ptr<LircServer> server = LircServer::Listen(options.socket, answer, &error);
    if (!server) {
        // The default place belongs to root: an ordinary user is told the way that works.
        if (options.socket == kDefaultSocket && geteuid() != 0)
            std::fprintf(stderr,
                         "rctl lircd: as yourself, listen in your runtime directory: rctl lircd "
                         "--socket $XDG_RUNTIME_DIR/lirc/lircd, or the user unit: systemctl "
                         "--user enable --now rctl-lircd\n  ");
        else
            std::fprintf(stderr, "rctl lircd: ");
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    if (options.listen && !server->ListenTcp(*options.listen, &error)) {
        std::fprintf(stderr, "rctl lircd: %s\n", error.c_str());
        return 1;
    }
    server->SetWarning(
        [](const std::string &text) { std::fprintf(stderr, "rctl lircd: %s\n", text.c_str()); });
    std::optional<RemoteLibrary> library = AttachRemoteLibrary("lircd");
    if (!library)
        return 1;
    auto stamp = [&] { return WatchTime(Clock::now() - start); };
    if (options.bridge.verbose)
        server->SetNote([&](const std::string &text) {
            std::printf("%s  %s\n", stamp().c_str(), text.c_str());
            std::fflush(stdout);
        });

    uint64_t lines = 0;
    auto onKey = [&](const RemoteKeyEvent &event, const RemoteBridge::Device &device,
                     int16_t mode) {
        if (event.phase == KeyPhase::Released)
            return; // the protocol has presses and repeats only
        const InputBinding *binding = bindings.Find(event.code, event.command, mode);
        if (binding == nullptr)
            return; // a key the keymap source lacks has no button name
        const std::string line =
            LircLine(event.code, event.repeats, binding->button, remoteOf(device));
        server->Broadcast(line);
        ++lines;
        if (options.bridge.verbose) {
            std::printf("%s  %s: %s", stamp().c_str(), DescribeKeyEvent(event, names).c_str(),
                        line.c_str());
            std::fflush(stdout);
        }
    };
    RemoteBridge bridge(*library, onKey);
    if (!bridge.Attach("lircd", &error)) {
        std::fprintf(stderr, "rctl lircd: %s\n", error.c_str());
        return 1;
    }
    bridgeSeen = &bridge;
    std::string places = server->path();
    for (const TcpListener &listener : server->tcpListeners())
        places += " and " + listener.shown + " (TCP)";
    // The clients' sockets beside everything else: no wait has a time limit of its own.
    WorkWait work(options.bridge.limits, start);
    if (!work.ok(&error)) {
        std::fprintf(stderr, "rctl lircd: %s\n", error.c_str());
        return 1;
    }
    const std::unique_ptr<ReceiverPresence> presence = WatchReceiverPresence(work);
    // Said once everything the bridge keeps open is open: from here on, only clients take
    // descriptors.
    std::printf("rctl lircd: listening on %s; remote %s\n", places.c_str(),
                remoteOf(bridge.devices().front()).c_str());
    std::fflush(stdout);
    while (!StopSignalled() && !LimitReached(options.bridge.limits, lines, start)) {
        if (server->Wait(work.fd(), -1)) {
            WorkWait::Dispatch();
            TellPresenceChanges("lircd", presence.get());
        }
    }
    std::printf("rctl lircd: ended after %llu lines; %llu dropped for clients too slow to "
                "read them\n",
                static_cast<unsigned long long>(lines),
                static_cast<unsigned long long>(server->LinesDropped()));
    return 0;
}

} // namespace rctl
