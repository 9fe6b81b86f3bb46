// SPDX-License-Identifier: MIT
// rctl ports: the machine's serial devices, each tried for the receiver as the driver's port
// search tries a port, and the one command that makes the port that answered COM1.
#include "tools/rctl/commands/commands.h"

#include "platform/registry/com_ports.h"
#include "receiver/serial/serial_link.h"
#include "receiver/settings/settings.h"
#include "tools/rctl/cli/command_line.h"
#include "tools/rctl/cli/permission_hint.h"
#include "tools/rctl/ports/serial_devices.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace rctl {

namespace {

using Clock = std::chrono::steady_clock;

constexpr OptionSpec kOptions[] = {
    {"--listen", 0, "SECONDS", "a number of seconds, 1 to 600",
     "also listen on every port that did not answer, for at most\nSECONDS (1-600): press keys "
     "on the remote meanwhile; a port\nwhere the receiver's bytes arrive answered (for a "
     "receiver that\ndoes not raise DSR)"},
};
constexpr CommandSyntax kSyntax{"ports", kOptions};

void PrintUsage(FILE *out)
{
    std::fprintf(
        out,
        "usage: rctl ports [--listen SECONDS]\n"
        "\n"
        "Lists the machine's serial devices (with their stable /dev/serial/by-id names where\n"
        "they exist), their group and whether you may open them, and tries each for the\n"
        "receiver as the driver does: opened for itself alone, set up as the receiver's line,\n"
        "DTR lowered and raised, then DSR read. A port another program holds is reported busy\n"
        "and not touched. Says which port answered and the one command that makes it COM1.\n"
        "\n");
    PrintOptionLines(out, kOptions);
    std::fprintf(out, "\nExit status: 0 a receiver answered, 1 none did, 2 a usage error.\n");
}

struct Options {
    int listenSeconds = 0; ///< 0: the presence test only
};

// 0 when the options are read, else the exit status (0 after --help, 2 after a usage error).
int ParseOptions(int argc, char **argv, Options *options, bool *run)
{
    *run = false;
    const CommandLine commandLine = ParseCommandLine(kSyntax, argc, argv);
    if (commandLine.result != ParseResult::Run)
        return HelpOrUsageError(kSyntax, commandLine, PrintUsage);
    if (const std::string *value = commandLine.Value("--listen")) {
        const char *begin = value->c_str();
        const char *end = begin + value->size();
        int seconds = 0;
        const auto [at, ec] = std::from_chars(begin, end, seconds);
        if (value->empty() || ec != std::errc() || at != end || seconds < 1 || seconds > 600)
            return UsageError(kSyntax.command, "--listen needs a number of seconds, 1 to 600");
        options->listenSeconds = seconds;
    }
    *run = true;
    return 0;
}

// What trying one device found.
enum class Outcome {
    Missing,    ///< the node is not there
    NotAllowed, ///< this process may not open it: not tried
    Busy,       ///< another program holds it: not tried
    OpenFailed, ///< it could not be opened for another reason
    NotALine,   ///< it opened but cannot be set up as the receiver's line
    NoAnswer,   ///< it opened, but nothing answered
    Answered,   ///< the receiver answered the presence test
    Heard,      ///< the receiver's bytes arrived while listening
};

struct Probe {
    SerialDevice device;
    Outcome outcome = Outcome::NoAnswer;
    int error = 0;
    std::unique_ptr<pembrix::SerialLink> link; ///< kept open to listen on
    unsigned bytesHeard = 0;
};

// The read time-out the driver would use, read without writing a default into the store.
int32_t DriverTimeOut()
{
    const pembrix::DriverSetting &setting = pembrix::Setting(pembrix::SettingId::TimeOut);
    pembrix::ValueBuffer buffer{};
    const bool stored = pembrix::ReadValue(setting.place, buffer) == platform::RegStatus::Ok;
    return pembrix::DriverValue(setting, stored ? buffer : nullptr).value;
}

// Opens and sets up the device as the driver's port search does, then makes the driver's
// presence test. The link stays open when `keepOpen` and the device opened but did not answer.
void TryDevice(Probe &probe, int32_t timeOut, bool keepOpen)
{
    if (!probe.device.exists) {
        probe.outcome = Outcome::Missing;
        return;
    }
    if (!probe.device.mayOpen) {
        probe.outcome = Outcome::NotAllowed;
        return;
    }
    auto link = std::make_unique<pembrix::SerialLink>();
    std::strcpy(link->portName, "COM1"); // only chooses the device, which is given here
    int openErrno = 0;
    const auto openDevice = [&](const std::string &) {
        auto port = pembrix::OpenTerminalDevice(probe.device.path);
        openErrno = errno;
        return port;
    };
    if (!pembrix::OpenSerialPort(*link, timeOut, openDevice)) {
        if (!link->portHandle) {
            probe.error = openErrno;
            probe.outcome = openErrno == EBUSY                          ? Outcome::Busy
                            : openErrno == EACCES || openErrno == EPERM ? Outcome::NotAllowed
                                                                        : Outcome::OpenFailed;
        } else {
            probe.error = errno;
            probe.outcome = Outcome::NotALine;
        }
        pembrix::CloseSerialPort(std::move(link));
        return;
    }
    probe.outcome = pembrix::TestReceiverPresent(*link) ? Outcome::Answered : Outcome::NoAnswer;
    if (probe.outcome == Outcome::NoAnswer && keepOpen)
        probe.link = std::move(link);
    else
        pembrix::CloseSerialPort(std::move(link));
}

// Reads every open port until the receiver's bytes arrive on one, or the time is up. The
// kernel keeps what a port receives while another is read.
void Listen(std::vector<Probe> &probes, int seconds)
{
    const Clock::time_point end = Clock::now() + std::chrono::seconds(seconds);
    bool heard = false;
    while (!heard && Clock::now() < end) {
        for (Probe &probe : probes) {
            if (!probe.link)
                continue;
            uint8_t bytes[64];
            uint32_t got = 0;
            if (probe.link->portHandle->Read(bytes, sizeof bytes, &got) && got > 0) {
                probe.bytesHeard += got;
                probe.outcome = Outcome::Heard;
                heard = true;
            }
        }
    }
}

std::string GroupWords(const SerialDevice &device)
{
    std::string words = device.group.empty() ? "" : "group " + device.group + ", ";
    return words + (device.mayOpen ? "you may open it" : "you may not open it");
}

std::string OutcomeWords(const Probe &probe)
{
    switch (probe.outcome) {
    case Outcome::Missing:
        return "the device node is missing";
    case Outcome::NotAllowed:
        return "not tried: " + SerialAccessFix(probe.device.path);
    case Outcome::Busy:
        return "busy: another program holds it (the driver? see 'rctl status'); not tried";
    case Outcome::OpenFailed:
        return std::string("cannot be opened: ") + std::strerror(probe.error);
    case Outcome::NotALine:
        return std::string("not a serial line: ") + std::strerror(probe.error);
    case Outcome::NoAnswer:
        return "no receiver answered";
    case Outcome::Answered:
        return "the receiver answered";
    case Outcome::Heard:
        return "the receiver answered: " + std::to_string(probe.bytesHeard) +
               " bytes arrived while you pressed keys";
    }
    return {};
}

// The device COM1 opens now, or "" when it names none.
std::string Com1Device()
{
    std::string device;
    return platform::ComPortDevicePath("COM1", &device) ? device : std::string();
}

bool SameDevice(const std::string &a, const std::string &b)
{
    struct stat sa {
    }, sb{};
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

} // namespace

int RunPorts(int argc, char **argv)
{
    Options options;
    bool run = false;
    if (const int status = ParseOptions(argc, argv, &options, &run); !run)
        return status;

    const std::vector<SerialDevice> devices = ListSerialDevices(DeviceRoot());
    if (devices.empty()) {
        std::printf("no serial devices: none of /sys/class/tty has a device behind it; is the "
                    "receiver (or its USB serial adapter) plugged in?\n");
        return 1;
    }
    const int32_t timeOut = DriverTimeOut();
    std::vector<Probe> probes;
    for (const SerialDevice &device : devices) {
        Probe probe;
        probe.device = device;
        TryDevice(probe, timeOut, options.listenSeconds > 0);
        probes.push_back(std::move(probe));
    }
    const bool answered = std::any_of(probes.begin(), probes.end(), [](const Probe &probe) {
        return probe.outcome == Outcome::Answered;
    });
    const bool anyOpen = std::any_of(probes.begin(), probes.end(),
                                     [](const Probe &probe) { return probe.link != nullptr; });
    if (!answered && options.listenSeconds > 0 && anyOpen) {
        std::printf("listening for %d s: press keys on the remote now\n", options.listenSeconds);
        std::fflush(stdout);
        Listen(probes, options.listenSeconds);
    }
    for (Probe &probe : probes) {
        if (probe.link)
            pembrix::CloseSerialPort(std::move(probe.link));
    }

    const Probe *found = nullptr;
    for (const Probe &probe : probes) {
        std::printf("%s", probe.device.path.c_str());
        if (!probe.device.stableLink.empty())
            std::printf(" (%s)", probe.device.stableLink.c_str());
        std::printf(": %s; %s\n", GroupWords(probe.device).c_str(), OutcomeWords(probe).c_str());
        const bool here = probe.outcome == Outcome::Answered || probe.outcome == Outcome::Heard;
        if (here && found == nullptr)
            found = &probe;
    }

    const std::string com1 = Com1Device();
    if (found == nullptr) {
        std::printf("\nno receiver answered; COM1 opens %s now.\n",
                    com1.empty() ? "nothing" : com1.c_str());
        if (options.listenSeconds == 0)
            std::printf("A receiver that does not answer the driver's presence test shows itself "
                        "when keys are pressed:\n  rctl ports --listen 10\n");
        return 1;
    }
    const std::string &name =
        found->device.stableLink.empty() ? found->device.path : found->device.stableLink;
    std::printf("\nthe receiver is on %s.\n", name.c_str());
    if (com1 == name) {
        std::printf("COM1 opens it already.\n");
        return 0;
    }
    if (!com1.empty() && SameDevice(com1, name))
        std::printf("COM1 opens it now as %s, a name that may change with the USB port; to keep "
                    "it:\n  rctl settings set COM1 %s\n",
                    com1.c_str(), name.c_str());
    else
        std::printf("Make it COM1, the port the driver opens:\n  rctl settings set COM1 %s\n",
                    name.c_str());
    return 0;
}

} // namespace rctl
