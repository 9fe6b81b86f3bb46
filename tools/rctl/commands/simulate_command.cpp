// SPDX-License-Identifier: MIT
// rctl simulate: a simulated receiver that plays key presses, pointer motion and buttons as the
// paced byte stream of a real one, into a new pseudo-terminal or into a given port.
#include "tools/rctl/cli/command_line.h"
#include "tools/rctl/commands/commands.h"
#include "tools/rctl/commands/simulate_actions.h"
#include "tools/rctl/commands/simulate_port.h"

#include "platform/serial/pty.h"
#include "tools/simulator/simulated_receiver.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace rctl {

namespace {

using std::chrono::milliseconds;
using Kind = SimAction::Kind;

// How long the all-up button code is sent after a click: enough bytes for a framed run.
constexpr milliseconds kReleaseTime{50};
// Closing the master of a pseudo-terminal hangs up its other end, so the line stays open this long
// for the driver to take in the last bytes.
constexpr milliseconds kDefaultLinger{500};

// The parser gets this table through kSyntax and the help through PrintOptionLines, so a new entry
// shows up in both. ReadOptions looks the values up by the same spelling and has to be extended by
// hand.
constexpr OptionSpec kOptions[] = {
    {"--port", 0, "NAME", "a COM name or a device path",
     "play into this port instead: a COM name or a device path"},
    {"--delay", 0, "MS", "a value", "wait MS before playing (time to start the driver)"},
    {"--wait", 0, {}, {}, "wait for a line on standard input before playing"},
    {"--linger", 0, "MS", "a value", "keep the line open MS after the last action (default 500)"},
    {"--no-markers", 0, {}, {}, "start without the start marker before each press"},
    {"--script", 0, "FILE", "a value",
     "read the actions from FILE ('-': standard input), blank-separated,\n"
     "'#' starts a comment"},
};
// The operands are the action words. Having none is not an error for the parser, since --script
// may supply them; ReadOptions decides.
constexpr CommandSyntax kSyntax{"simulate", kOptions, kAnyOperands};

// The option lines come from kOptions, but the text on actions is written out here and has to be
// kept in step with what ParseSimAction accepts.
void PrintUsage(FILE *out)
{
    std::fprintf(
        out,
        "usage: rctl simulate [--port NAME] [--delay MS | --wait] [--linger MS] [--no-markers]\n"
        "                     (ACTION... | --script FILE)\n"
        "\n"
        "A simulated receiver: plays ACTIONs as the byte stream a real receiver sends, one\n"
        "byte every 9.2 ms (1200 baud), a held key repeating its code. Without --port it\n"
        "makes a pseudo-terminal and prints its path first ('simulated receiver on PATH'):\n"
        "point the driver at it with 'rctl settings set COM1 PATH'.\n"
        "\n");
    PrintOptionLines(out, kOptions);
    std::fprintf(
        out,
        "\n"
        "Actions (MS: milliseconds; defaults in brackets):\n"
        "  key:CODE[:MS]               a key, CODE in hex (01-31, 35-37), held MS [200]\n"
        "  move:DIR[:LEVEL[:MS]]       pointer motion to DIR at level 0-3 [0] for MS [300];\n"
        "                              DIR: up, up-up-right, up-right, right-up-right, right,\n"
        "                              ... up-left, up-up-left (16), compass (n, nne, ...) or "
        "0-15\n"
        "  click:BUTTONS[:MS]          press BUTTONS for MS [150], then release them\n"
        "  buttons:BUTTONS[:MS]        press BUTTONS (or 'none') for MS [150] and keep them\n"
        "                              BUTTONS: left, right, middle, joined by '+'\n"
        "  pause:MS                    nothing on the line for MS\n"
        "  markers:on|off              a start marker before each press, or none\n"
        "  byte:HH                     one byte as it is\n"
        "\n"
        "Example: rctl simulate --delay 2000 key:05:300 pause:300 move:up-right:2:500 click:left\n"
        "\n"
        "Exit status: 0 played, 1 the line failed, 2 a usage error or malformed action.\n");
}

// The command line once read. An empty `port` stands for a new pseudo-terminal and an empty
// `script` for actions given as words in `actions`.
struct Options {
    std::string port;
    std::string script;
    milliseconds delay{0};
    milliseconds linger = kDefaultLinger;
    bool wait = false;
    bool markers = true;
    std::vector<std::string> actions;
};

// Takes decimal digits only, from the first character to the last. from_chars skips no blanks,
// accepts no sign for an unsigned type and reports overflow, so "", "-5", "5s" and "4294967296"
// all fail. The highest value that passes is 600000, ten times kMaxActionTime. On failure `value`
// is left as it was.
bool ParseMs(const char *text, milliseconds *value)
{
    uint32_t ms = 0;
    const char *end = text + std::strlen(text);
    const auto [at, ec] = std::from_chars(text, end, ms);
    if (ec != std::errc() || at != end || at == text || milliseconds(ms) > kMaxActionTime * 10)
        return false;
    *value = milliseconds(ms);
    return true;
}

// The options and actions of the command line; 0 when they are usable, else the exit code.
int ReadOptions(const CommandLine &commandLine, Options *options)
{
    if (const std::string *port = commandLine.Value("--port"))
        options->port = *port;
    if (const std::string *script = commandLine.Value("--script"))
        options->script = *script;
    for (const char *name : {"--delay", "--linger"}) {
        const std::string *ms = commandLine.Value(name);
        // The string_view makes this a comparison of characters; == between two plain char
        // pointers would compare addresses.
        if (ms != nullptr &&
            !ParseMs(ms->c_str(),
                     name == std::string_view("--delay") ? &options->delay : &options->linger))
            return UsageError(kSyntax.command,
                              std::string(name) + " takes milliseconds, 0 to 600000");
    }
    options->wait = commandLine.Has("--wait");
    options->markers = !commandLine.Has("--no-markers");
    options->actions = commandLine.operands;
    // Just one source of actions gets through: both together fail here, neither of them fails in
    // the next test. An empty --script value counts as not given.
    if (!options->script.empty() && !options->actions.empty())
        return UsageError(kSyntax.command,
                          "actions come from the command line or from --script, not both");
    if (options->script.empty() && options->actions.empty())
        return UsageError(kSyntax.command, "nothing to play; give actions such as key:05:300 or "
                                           "--script FILE");
    return 0;
}

// 0 when every action was read, else the exit code.
int LoadActions(const Options &options, std::vector<SimAction> *actions)
{
    std::string error;
    for (const std::string &word : options.actions) {
        SimAction action;
        // The first malformed word ends the command. As RunSimulate loads the actions before it
        // opens a line, nothing is played from a list that is only partly valid.
        if (!ParseSimAction(word, &action, &error)) {
            std::fprintf(stderr, "rctl simulate: %s\n", error.c_str());
            return 2;
        }
        actions->push_back(action);
    }
    if (options.script.empty())
        return 0;

    const bool fromStdin = options.script == "-";
    std::ifstream file;
    if (!fromStdin) {
        file.open(options.script);
        if (!file) {
            std::fprintf(stderr, "rctl simulate: cannot read %s: %s; check the path\n",
                         options.script.c_str(), std::strerror(errno));
            // A script that cannot be opened gives 1, while a malformed word in it gives 2, the
            // same code as a malformed word on the command line.
            return 1;
        }
    }
    int line = 0;
    // Both sources are passed as a std::istream, so standard input and a file are parsed alike.
    // `line` comes back as the place of the malformed word.
    if (!ReadSimScript(fromStdin ? std::cin : file, actions, &line, &error)) {
        std::fprintf(stderr, "rctl simulate: %s: line %d: %s\n",
                     fromStdin ? "<stdin>" : options.script.c_str(), line, error.c_str());
        return 2;
    }
    return 0;
}

// Maps one action to the calls of the simulated receiver. False means that a write failed, which
// ends the session in RunSimulate; pauses and marker changes have no result to check and count as
// played.
bool Play(simulator::SimulatedReceiver &sim, const SimAction &action)
{
    switch (action.kind) {
    case Kind::Key:
        return sim.PressKey(action.code, action.duration);
    case Kind::Move:
        return sim.Move(action.code, action.duration);
    case Kind::Buttons:
        return sim.PressButton(action.code, action.duration);
    case Kind::Click:
        // The release follows only when the press was written. Kind::Buttons is the same press
        // without this second call, which is why its buttons stay down.
        return sim.PressButton(action.code, action.duration) && sim.PressButton(0x38, kReleaseTime);
    case Kind::Pause:
        sim.Pause(action.duration);
        return true;
    case Kind::Markers:
        sim.SetMarkers(action.on);
        return true;
    case Kind::Byte:
        return sim.SendByte(action.code);
    }
    // Not reached by the kinds listed above. With no default case, a compiler that warns about
    // switches can point out a kind added to the enum but not handled here.
    return false;
}

} // namespace

// Works in stages: read the options, load every action, open the line, print its path, wait, play,
// linger. Usage errors and malformed actions are therefore reported before a pseudo-terminal is
// made or a port is touched. The result is the exit status.
int RunSimulate(int argc, char **argv)
{
    const CommandLine commandLine = ParseCommandLine(kSyntax, argc, argv);
    if (commandLine.result != ParseResult::Run)
        return HelpOrUsageError(kSyntax, commandLine, PrintUsage);
    Options options;
    if (const int read = ReadOptions(commandLine, &options); read != 0)
        return read;
    std::vector<SimAction> actions;
    if (const int loaded = LoadActions(options, &actions); loaded != 0)
        return loaded;

    // Owns the pseudo-terminal for the whole session and stays null when --port is given. `fd` is
    // only borrowed from it in the first case, but belongs to this function in the second.
    std::unique_ptr<platform::PtyMaster> pty;
    int fd = -1;
    std::string path;
    if (options.port.empty()) {
        pty = std::make_unique<platform::PtyMaster>();
        if (!pty->IsOpen()) {
            std::fprintf(stderr,
                         "rctl simulate: cannot create a pseudo-terminal (%s); is "
                         "/dev/pts mounted?\n",
                         std::strerror(errno));
            return 1;
        }
        fd = pty->fd();
        path = pty->peerPath();
    } else {
        std::string error;
        fd = OpenSimulatorPort(options.port, &path, &error);
        if (fd < 0) {
            std::fprintf(stderr, "rctl simulate: %s; check --port\n", error.c_str());
            return 1;
        }
    }
    std::printf("simulated receiver on %s\n", path.c_str());
    // Standard output is buffered in full when it goes to a pipe. Without the flush, a program
    // waiting for the path in order to start the driver would not see it before the playing
    // begins.
    std::fflush(stdout);

    // With both --wait and --delay the line is awaited first and the delay counts from there. End
    // of input ends the wait as well, since the result of getline is not looked at.
    if (options.wait) {
        std::string line;
        std::getline(std::cin, line);
    }
    std::this_thread::sleep_for(options.delay);

    simulator::SimulatedReceiver sim(fd);
    // Only the starting state: a "markers:on" or "markers:off" action changes it for the actions
    // after it.
    sim.SetMarkers(options.markers);
    int status = 0;
    for (const SimAction &action : actions) {
        // Printed before the action is played, so the output follows the session live and the last
        // line names the action during which a write failed.
        std::printf("%s\n", DescribeSimAction(action).c_str());
        std::fflush(stdout);
        if (!Play(sim, action)) {
            std::fprintf(stderr,
                         "rctl simulate: writing to %s failed: %s; is the line still "
                         "open?\n",
                         path.c_str(), std::strerror(errno));
            status = 1;
            break;
        }
    }
    // After a failed write there is nothing left for the other end to read, so the command ends
    // without lingering.
    if (status == 0)
        std::this_thread::sleep_for(options.linger);
    // Only a descriptor from OpenSimulatorPort is closed here; the other one belongs to `pty`.
    if (pty == nullptr)
        close(fd);
    return status;
}

} // namespace rctl
