// SPDX-License-Identifier: MIT
// rctl capture: the raw bytes on the receiver's port, as the driver would read them, with
// timestamps, line errors and the silences the decoder acts on.
#include "tools/rctl/cli/command_line.h"
#include "tools/rctl/cli/permission_hint.h"
#include "tools/rctl/cli/watch_run.h"
#include "tools/rctl/commands/capture_text.h"
#include "tools/rctl/commands/commands.h"

#include "receiver/decoding/comm_error.h"
#include "receiver/serial/serial_link.h"
#include "receiver/settings/settings.h"
#include "receiver/settings/settings_value.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace rctl {

namespace {

using Clock = std::chrono::steady_clock;

constexpr OptionSpec kOptions[] = {
    {"--port", 0, "NAME", "a COM name or a device path",
     "a COM name (mapped through the settings store) or a device path;\ndefault COM1"},
    {"--count", 0, "N", "a value", "end after N bytes"},
    {"--seconds", 0, "S", "a value", "end after S seconds"},
};
constexpr CommandSyntax kSyntax{"capture", kOptions};

void PrintUsage(FILE *out)
{
    std::fprintf(
        out, "usage: rctl capture [--port NAME] [--count N | --seconds S]\n"
             "\n"
             "Opens the receiver's port exactly as the driver does (for this process alone, 1200\n"
             "baud, 8 data bits, odd parity, one stop bit, DTR and RTS raised, the read time-out\n"
             "of the TimeOut setting) and prints every byte as it arrives, with the seconds since\n"
             "the start, every line error, and every silence the decoder would see (a whole read\n"
             "time-out without a byte). Ends on Ctrl-C (or SIGTERM) and puts the port's earlier\n"
             "settings back.\n"
             "\n");
    PrintOptionLines(out, kOptions);
    std::fprintf(
        out, "\n"
             "The driver must not be running on the same port: the port opens for one process.\n"
             "Exit status: 0 ended, 1 the port could not be opened or read, 2 a usage error.\n");
}

// The read time-out the driver would use: the stored TimeOut as the driver reads it, without
// writing a default into the store as the driver's own start does.
int32_t DriverTimeOut()
{
    const pembrix::DriverSetting &setting = pembrix::Setting(pembrix::SettingId::TimeOut);
    pembrix::ValueBuffer buffer{};
    const bool stored = pembrix::ReadValue(setting.place, buffer) == platform::RegStatus::Ok;
    return pembrix::DriverValue(setting, stored ? buffer : nullptr).value;
}

// Opens and configures the port as the driver does. Null with a one-line reason in `error`.
std::unique_ptr<pembrix::SerialLink> OpenPort(const std::string &name, int32_t timeOut,
                                              std::string *device, std::string *error)
{
    auto link = std::make_unique<pembrix::SerialLink>();
    const bool isPath = name.find('/') != std::string::npos;
    if (isPath) {
        // The link's name only chooses the device; a path is opened as it is.
        std::strcpy(link->portName, "COM1");
        *device = name;
    } else if (name.size() >= sizeof link->portName ||
               !pembrix::PortDevicePath(name.c_str(), device)) {
        *error = "'" + name +
                 "' names no port; give COM1 to COM9 (see 'rctl settings list') "
                 "or a device path";
        return nullptr;
    } else {
        std::strcpy(link->portName, name.c_str());
    }

    int openErrno = 0;
    const auto openDevice = [&](const std::string &resolved) {
        auto port = pembrix::OpenTerminalDevice(isPath ? name : resolved);
        openErrno = errno;
        return port;
    };
    if (pembrix::OpenSerialPort(*link, timeOut, openDevice))
        return link;

    const std::string where = isPath ? name : name + " (" + *device + ")";
    if (!link->portHandle) {
        // The fix leads, in one line; the port and the system's reason follow.
        *error = PortOpenFix(*device, openErrno) + "\n  cannot open " + where + ": " +
                 std::strerror(openErrno);
    } else {
        *error = "cannot configure " + where + " as the receiver's line: " + std::strerror(errno) +
                 "; is it a serial device?";
    }
    pembrix::CloseSerialPort(std::move(link));
    return nullptr;
}

struct Tally {
    uint64_t bytes = 0;
    uint64_t lineErrors = 0;
    uint64_t silences = 0;
};

// Reads until a stop; false when a read failed.
bool Watch(platform::SerialPort &port, int32_t timeOut, const StopLimits &limits, Tally *tally)
{
    const Clock::time_point start = Clock::now();
    SilenceWatch silences;
    while (!StopSignalled() && !LimitReached(limits, tally->bytes, start)) {
        uint8_t byte = 0;
        uint32_t got = 0;
        if (!port.Read(&byte, 1, &got)) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (got == 0 && StopSignalled())
            break; // a silence cut short by the stop is no silence the decoder would see
        const std::string at = WatchTime(Clock::now() - start);
        if (silences.OnRead(got == 1)) {
            ++tally->silences;
            std::printf("%s  silence  no byte for %d ms: the decoder sees no data\n", at.c_str(),
                        timeOut);
        }
        if (got == 1) {
            ++tally->bytes;
            // As the decoder does for every byte: takes the port's errors, which throws away
            // the input waiting behind a bad byte.
            const uint32_t kind = pembrix::ClassifyCommError(&port);
            if (kind != 0) {
                ++tally->lineErrors;
                std::printf("%s  %02x       %s (waiting input thrown away)\n", at.c_str(), byte,
                            LineErrorWords(kind));
            } else {
                std::printf("%s  %02x\n", at.c_str(), byte);
            }
        }
        std::fflush(stdout);
    }
    return true;
}

} // namespace

int RunCapture(int argc, char **argv)
{
    const CommandLine commandLine = ParseCommandLine(kSyntax, argc, argv);
    if (commandLine.result != ParseResult::Run)
        return HelpOrUsageError(kSyntax, commandLine, PrintUsage);
    StopLimits limits;
    if (std::string error; !ReadStopLimits(commandLine, &limits, &error))
        return UsageError(kSyntax.command, error);
    const std::string port = commandLine.Has("--port") ? *commandLine.Value("--port") : "COM1";
    CatchStopSignals();

    const int32_t timeOut = DriverTimeOut();
    std::string device, error;
    std::unique_ptr<pembrix::SerialLink> link = OpenPort(port, timeOut, &device, &error);
    if (!link) {
        std::fprintf(stderr, "rctl capture: %s\n", error.c_str());
        return 1;
    }
    std::printf("capturing %s (%s): 1200 baud, 8 data bits, odd parity, 1 stop bit, DTR and RTS "
                "raised, read time-out %d ms\n",
                port.c_str(), device.c_str(), timeOut);
    std::fflush(stdout);

    Tally tally;
    const bool readFine = Watch(*link->portHandle, timeOut, limits, &tally);
    const int readErrno = errno;
    pembrix::CloseSerialPort(std::move(link));
    std::printf("restored %s: %llu bytes, %llu line errors, %llu silences\n", device.c_str(),
                static_cast<unsigned long long>(tally.bytes),
                static_cast<unsigned long long>(tally.lineErrors),
                static_cast<unsigned long long>(tally.silences));
    if (!readFine) {
        std::fprintf(stderr, "rctl capture: reading %s failed: %s; was the device unplugged?\n",
                     device.c_str(), std::strerror(readErrno));
        return 1;
    }
    return 0;
}

} // namespace rctl
