// SPDX-License-Identifier: MIT
// rctl keys: the remote's keys as key events of the system. An application of the remote
// control driver (as rctl monitor is) that sends each press, auto-repeat and release of a key
// with an input key in the keymap source to a virtual keyboard on uinput, or to the X server
// through XTest, and releases every key it pressed when it ends.
#include "remote/keymap_source/input_key_names.h"
#include "tools/rctl/bridges/bridge_options.h"
#include "tools/rctl/bridges/key_presser.h"
#include "tools/rctl/bridges/remote_bridge.h"
#include "tools/rctl/cli/command_line.h"
#include "tools/rctl/cli/permission_hint.h"
#include "tools/rctl/cli/work_wait.h"
#include "tools/rctl/commands/commands.h"
#include "tools/rctl/drivers/remote_attach.h"

#include "platform/keyboard/keyboard_backend.h"
#include "platform/keyboard/uinput_keyboard.h"
#include "platform/keyboard/x11_keyboard.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

namespace rctl {

namespace {

using Clock = std::chrono::steady_clock;

// Turns the remote's key events into key events of the system. RunKeys reads the options and the
// keymap source, attaches to the driver, opens a keyboard and then waits in a loop; each event
// goes from the bridge to onKey, which looks up its binding and hands it to the KeyPresser, which
// writes to the sink. The callbacks share the sink, the presser, the event count and the `lost`
// flag with the loop. The bridge must be attached before the keyboard is opened, because the
// keyboard is named after the first device. Once the presser exists, each way out releases its
// keys first.
constexpr OptionSpec kOptions[] = {
    {"--keymap", 0, "FILE", "a keymap source file",
     "the input keys of this keymap source (default: the source beside\n"
     "the keymap the driver loads, else the default keymap's)"},
    {"--backend", 0, "B", "auto, uinput or x11", "auto (default), uinput or x11"},
    {"--verbose", 'v', {}, {}, "print every key event and what was sent for it"},
    {"--count", 0, "N", "a value", "end after N key events"},
    {"--seconds", 0, "S", "a value", "end after S seconds"},
};
// No operand count is given, unlike in the keymap commands: this command takes options only.
constexpr CommandSyntax kSyntax{"keys", kOptions};

void PrintUsage(FILE *out)
{
    std::fprintf(
        out, "usage: rctl keys [--keymap FILE.toml] [--backend auto|uinput|x11] [--verbose]\n"
             "                 [--count N | --seconds S]\n"
             "\n"
             "The remote for every application: an application of the remote control driver that\n"
             "turns each press, auto-repeat and release of a key into a key event of the system,\n"
             "the input key the keymap source gives the key in the device's mode (input =\n"
             "\"KEY_VOLUMEUP\"). The keys go to a virtual keyboard on /dev/uinput named after the\n"
             "remote, or, where /dev/uinput cannot be written and an X server answers ($DISPLAY),\n"
             "to the X server through XTest. Ends on Ctrl-C (or SIGTERM) and releases every key\n"
             "it pressed. The user unit rctl-keys.service starts it with the session.\n"
             "\n");
    PrintOptionLines(out, kOptions);
    std::fprintf(
        out, "\n"
             "Exit status: 0 ended, 1 the driver could not be attached or no keyboard could be\n"
             "made, or the X server went away, 2 a usage error.\n");
}

struct Options {
    BridgeOptions bridge;
    // Matches the default the option's help text promises; it stays when --backend is not given.
    std::string backend = "auto";
};

// The options of the command line; 0 when they are usable, else the exit code.
int ReadOptions(const CommandLine &commandLine, Options *options)
{
    std::string error;
    if (!ReadBridgeOptions(commandLine, &options->bridge, &error))
        return UsageError(kSyntax.command, error);
    // Value gives a null pointer for an option that is not on the command line. The word is
    // checked here so that a misspelt backend ends as a usage error before the driver is attached.
    if (const std::string *backend = commandLine.Value("--backend")) {
        if (*backend != "auto" && *backend != "uinput" && *backend != "x11")
            return UsageError(kSyntax.command, "--backend takes auto, uinput or x11");
        options->backend = *backend;
    }
    return 0;
}

// Joins the names of the codes with commas; a code without a known name is shown as its number.
// For 115 and 9999 this gives "KEY_VOLUMEUP, 9999".
std::string KeyList(const std::vector<uint16_t> &codes)
{
    std::string list;
    for (uint16_t code : codes) {
        const char *name = keymap_source::InputKeyName(code);
        list += (list.empty() ? "" : ", ") + (name ? std::string(name) : std::to_string(code));
    }
    return list;
}

const char *ValueText(platform::KeyValue value)
{
    switch (value) {
    case platform::KeyValue::Pressed:
        return "down";
    case platform::KeyValue::Repeated:
        return "repeat";
    // Released leaves the switch and shares the return below, which also gives the function a
    // result for a value outside the enumeration.
    case platform::KeyValue::Released:
        break;
    }
    return "up";
}

// Where the keyboard is, for the first line: the device node, or the keys an X server needed
// keycodes bound for and the ones it had no room for.
std::string KeyboardDetails(const platform::KeySink &sink, const std::string &name)
{
    // The kind of keyboard is found by casting: the pointer cast gives null for another kind. A
    // sink of neither kind gives an empty text, and the caller then leaves out the separator too.
    if (auto *uinput = dynamic_cast<const platform::UinputKeyboard *>(&sink))
        return "virtual keyboard \"" + name + "\" at " + uinput->DeviceNode();
    std::string details;
    if (auto *x11 = dynamic_cast<const platform::X11Keyboard *>(&sink)) {
        if (!x11->Bound().empty())
            details += "keycodes bound for " + KeyList(x11->Bound());
        // Both parts can appear, joined by a semicolon. Keys listed here stay without effect for
        // the whole run, so the user is told at the start.
        if (!x11->Unmapped().empty())
            details += std::string(details.empty() ? "" : "; ") + "no free keycode left for " +
                       KeyList(x11->Unmapped()) + ", which are not sent";
    }
    return details;
}

} // namespace

int RunKeys(int argc, char **argv)
{
    const CommandLine commandLine = ParseCommandLine(kSyntax, argc, argv);
    if (commandLine.result != ParseResult::Run)
        return HelpOrUsageError(kSyntax, commandLine, PrintUsage);
    Options options;
    if (const int read = ReadOptions(commandLine, &options); read != 0)
        return read;
    std::string error;
    std::optional<NamingSource> naming = BridgeKeymap("keys", options.bridge, &error);
    if (!naming) {
        std::fprintf(stderr, "rctl keys: %s\n", error.c_str());
        return 2;
    }
    // Points into `naming`, which therefore has to live as long as the callbacks that use it.
    const keymap_source::KeymapSource *keymap = &naming->source;
    const InputBindings bindings = InputBindings::From(*keymap);
    // The names serve the verbose lines only and are left empty when the source does not match.
    // The bindings above are taken either way, so keys are still sent.
    const KeymapNames names = naming->matches ? KeymapNames::From(*keymap) : KeymapNames{};
    // Without one input key the bridge would run and send nothing. It ends here, before the driver
    // is attached, with the same status as a usage error.
    if (bindings.InputKeys().empty()) {
        std::fprintf(stderr, "rctl keys: the keymap source gives no key an input key; add "
                             "input = \"KEY_...\" to its keys (man ravonel-keymap)\n");
        return 2;
    }
    CatchStopSignals(IgnoredInterrupt::Keep); // Ctrl-C for a script's foreground: not ours
    IgnoreBrokenPipes();

    // Attaches this process, on this thread: the driver's window is served by the loop below.
    std::optional<RemoteLibrary> library = AttachRemoteLibrary("keys");
    if (!library)
        return 1;
    // Taken after the driver's library is attached, so the time that takes does not count towards
    // --seconds or the times in verbose lines.
    const Clock::time_point start = Clock::now();
    uint64_t events = 0;
    // Declared before the presser and the bridge on purpose: locals are destroyed in reverse
    // order, so the bridge, whose callbacks refer to these variables, goes first, then the
    // presser, which writes to the sink, and the sink last.
    std::unique_ptr<platform::KeySink> sink;
    std::unique_ptr<KeyPresser> presser;
    bool lost = false;
    auto onKey = [&](const RemoteKeyEvent &event, const RemoteBridge::Device &, int16_t mode) {
        if (!presser)
            return; // the keyboard is made once the devices are known
        // Counts presses, repeats and releases alike, with or without an input key. With --count
        // 2, one short press and its release are enough to end the run.
        ++events;
        const InputBinding *binding = bindings.Find(event.code, event.command, mode);
        // `binding` can be null for a key the source does not give an input key. The presser is
        // called all the same and returns what it sent, or nothing.
        const std::optional<KeyPresser::Sent> sent = presser->Handle(event, binding);
        // Only an X server can go away, so for a uinput keyboard the flag stays false. It is
        // refreshed with each key event, which means a lost server is noticed at the next key and
        // not at once.
        if (auto *x11 = dynamic_cast<platform::X11Keyboard *>(sink.get()))
            lost = !x11->IsConnected();
        if (!options.bridge.verbose)
            return;
        std::string line = DescribeKeyEvent(event, names);
        if (sent) {
            const char *input = keymap_source::InputKeyName(sent->input);
            line += ": " + std::string(input ? input : "?") + " " + ValueText(sent->value);
        } else if (event.phase == KeyPhase::Pressed) {
            line += ": no input key";
        }
        std::printf("%s  %s\n", WatchTime(Clock::now() - start).c_str(), line.c_str());
        std::fflush(stdout);
    };
    auto onDevice = [&](const RemoteBridge::Device &device, bool arrived) {
        // Arrivals are shown only with --verbose, removals in either case, since a removed device
        // explains why keys stop working.
        if (!options.bridge.verbose && arrived)
            return;
        std::printf("rctl keys: device %u \"%s\" %s\n", device.index, device.name.c_str(),
                    arrived ? "arrived" : "was removed");
        if (arrived && device.name != keymap->device)
            std::printf("rctl keys: its keymap is not \"%s\" of the keymap source; its keys "
                        "are matched by their codes\n",
                        keymap->device.c_str());
        std::fflush(stdout);
    };
    RemoteBridge bridge(*library, onKey, onDevice);
    // Key events delivered while this runs find no presser yet, and onKey drops them uncounted.
    if (!bridge.Attach("keys", &error)) {
        std::fprintf(stderr, "rctl keys: %s\n", error.c_str());
        return 1;
    }
    // Relies on a successful Attach leaving at least one device in the list.
    const std::string name = bridge.devices().front().name;
    const platform::KeyboardPlaces places = platform::KeyboardPlaces::FromProcess();
    // The whole set of input keys is given at opening, because a uinput device has to declare its
    // keys before it is created and cannot gain more later.
    platform::OpenedKeyboard keyboard =
        platform::OpenKeyboard(options.backend, places, name, bindings.InputKeys());
    if (!keyboard.sink) {
        // What to do first, in one line; the causes follow.
        const std::string fix =
            KeyboardFix(options.backend, places.uinputPath, places.display.has_value());
        std::fprintf(stderr, "rctl keys: no keyboard for the keys%s%s\n  why: %s\n",
                     fix.empty() ? "" : ": ", fix.c_str(), keyboard.reason.c_str());
        return 1;
    }
    // Moved into the variable onKey captured, since the callback reads the sink through it. The
    // presser made next keeps using this object, so the sink must not be replaced while the
    // presser lives.
    sink = std::move(keyboard.sink);
    presser = std::make_unique<KeyPresser>(*sink);
    presser->ReleaseLeftDown(bindings.InputKeys());
    const std::string details = KeyboardDetails(*sink, name);
    // On success the reason names the way the keys take; when no sink came back, the same field
    // held the cause of the failure.
    std::printf("rctl keys: the keys of \"%s\" go through %s%s%s\n", name.c_str(),
                keyboard.reason.c_str(), details.empty() ? "" : "; ", details.c_str());
    std::fflush(stdout);

    // Gets the same limits and starting time as LimitReached below, so a wait can end when
    // --seconds runs out even if no key is pressed.
    WorkWait work(options.bridge.limits, start);
    if (!work.ok(&error)) {
        // The presser has already been at work on the keyboard, so its keys are released before
        // leaving.
        presser->ReleaseAll();
        std::fprintf(stderr, "rctl keys: %s\n", error.c_str());
        return 1;
    }
    // Declared after `work`, which it was registered with, so it is destroyed before it.
    const std::unique_ptr<ReceiverPresence> presence = WatchReceiverPresence(work);
    // The conditions are looked at between dispatches. The callbacks only change `lost` and
    // `events`, and the loop ends here, never from inside a callback.
    while (!StopSignalled() && !lost && !LimitReached(options.bridge.limits, events, start)) {
        work.WaitAndDispatch();
        TellPresenceChanges("keys", presence.get());
    }
    // Comes before the test of `lost` so that both endings pass through it; the number of keys it
    // had to release goes into the last line.
    const size_t released = presser->ReleaseAll();
    // A lost X server is a failure with status 1, while a stop signal or a reached limit is a
    // normal end with status 0.
    if (lost) {
        std::fprintf(stderr, "rctl keys: the X server went away\n");
        return 1;
    }
    std::printf("rctl keys: ended after %llu key events; released %zu keys still down\n",
                static_cast<unsigned long long>(events), released);
    return 0;
}

} // namespace rctl
