// SPDX-License-Identifier: MIT
// rctl lircd: the remote for the clients of the Linux remote-control daemon's socket (irw,
// irexec, media centres). An application of the remote control driver that listens on a Unix
// socket and writes a line of that protocol to every client for each key press and
// auto-repeat, and answers the commands clients send.
#include "tools/rctl/bridges/bridge_options.h"
#include "tools/rctl/bridges/lirc_protocol.h"
#include "tools/rctl/bridges/lirc_server.h"
#include "tools/rctl/bridges/remote_bridge.h"
#include "tools/rctl/commands/commands.h"
#include "tools/rctl/drivers/remote_attach.h"

#include "platform/messaging/window_messages.h"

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

constexpr int kWaitMs = 200;
// Where the protocol's clients look when they are not told otherwise.
constexpr const char *kDefaultSocket = "/var/run/lirc/lircd";

void PrintUsage(FILE *out)
{
    std::fprintf(
        out,
        "usage: rctl lircd [--socket PATH] [--keymap FILE.toml] [--verbose]\n"
        "                  [--count N | --seconds S]\n"
        "\n"
        "The remote for the programs that read the Linux remote-control daemon's socket\n"
        "(irw, irexec, media centres): an application of the remote control driver that\n"
        "listens on a Unix socket and writes one line to every client for each key press\n"
        "and auto-repeat: the key code in 16 hex digits, the repeat count in hex (00 for\n"
        "the press), the button name and the remote name, e.g.\n"
        "  000000000000000c 00 KEY_VOLUMEUP Media_Remote\n"
        "Button names are the keys' input names in the keymap source (KEY_VOLUMEUP), else\n"
        "their names with blanks as '_'; the remote name is the device's. Clients may send\n"
        "VERSION and LIST [remote [button]]; other commands are answered with an error.\n"
        "A client that does not read loses lines (they are counted); it never holds up\n"
        "the others. Ends on Ctrl-C (or SIGTERM) and removes its socket.\n"
        "\n"
        "  --socket PATH  listen here (default %s, where clients look;\n"
        "                 point them elsewhere with LIRC_SOCKET_PATH or irw PATH)\n"
        "  --keymap FILE  button names from this keymap source (default: the default\n"
        "                 keymap's, keymaps/ravonel.toml)\n"
        "  --verbose      print every line written and every client that comes and goes\n"
        "  --count N      end after N lines\n"
        "  --seconds S    end after S seconds\n"
        "\n"
        "Exit status: 0 ended, 1 the socket or the driver could not be used, 2 a usage\n"
        "error.\n",
        kDefaultSocket);
}

struct Options {
    BridgeOptions bridge;
    std::string socket = kDefaultSocket;
};

// 1 parsed, 0 --help shown, -1 a usage error (already reported).
int ParseOptions(int argc, char **argv, Options *options)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        std::string error;
        if (arg == "--help" || arg == "-h") {
            PrintUsage(stdout);
            return 0;
        }
        if (arg == "--socket" && i + 1 < argc) {
            options->socket = argv[++i];
            continue;
        }
        const OptionResult taken = arg == "--socket"
                                       ? OptionResult::Invalid
                                       : TakeBridgeOption(argc, argv, &i, &options->bridge, &error);
        if (arg == "--socket")
            error = "--socket needs a path";
        else if (taken == OptionResult::Other)
            error = "unknown argument '" + arg + "'";
        if (taken != OptionResult::Taken) {
            std::fprintf(stderr, "rctl lircd: %s; see 'rctl lircd --help'\n", error.c_str());
            return -1;
        }
    }
    return 1;
}

} // namespace

int RunLircd(int argc, char **argv)
{
    Options options;
    const int parsed = ParseOptions(argc, argv, &options);
    if (parsed <= 0)
        return parsed == 0 ? 0 : 2;
    std::string error;
    std::optional<keymap_source::KeymapSource> keymap = BridgeKeymap(options.bridge, &error);
    if (!keymap) {
        std::fprintf(stderr, "rctl lircd: %s\n", error.c_str());
        return 2;
    }
    const InputBindings bindings = InputBindings::From(*keymap);
    const KeymapNames names = KeymapNames::From(*keymap);
    CatchStopSignals();

    std::optional<RemoteLibrary> library = AttachRemoteLibrary("lircd");
    if (!library)
        return 1;
    const Clock::time_point start = Clock::now();
    const RemoteBridge *bridgeSeen = nullptr; // set once attached, for LIST
    auto answer = [&](std::string_view line) {
        std::vector<LircRemote> remotes;
        if (bridgeSeen != nullptr) {
            for (const RemoteBridge::Device &device : bridgeSeen->devices())
                remotes.push_back({OneWord(device.name), bindings.Buttons()});
        }
        return LircReply(line, remotes, "rctl " RCTL_TOOL_VERSION);
    };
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
            LircLine(event.code, event.repeats, binding->button, OneWord(device.name));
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
    std::printf("rctl lircd: listening on %s; remote %s\n", server->path().c_str(),
                OneWord(bridge.devices().front().name).c_str());
    std::fflush(stdout);

    const int messages = platform::ThreadMessageFd();
    while (!StopSignalled() && !LimitReached(options.bridge.limits, lines, start)) {
        if (server->Wait(messages, kWaitMs))
            platform::DispatchMessages(0);
    }
    std::printf("rctl lircd: ended after %llu lines; %llu dropped for clients too slow to "
                "read them\n",
                static_cast<unsigned long long>(lines),
                static_cast<unsigned long long>(server->LinesDropped()));
    return 0;
}

} // namespace rctl
