// Helper process for the driver tests: a client of the receiver driver, as an application
// would be one, steered by lines on its standard input.
//   driver_client [standby]   creates a client window (and, with "standby", the standby
//                             program's window); prints "window <handle>", then "ready"
// Commands: "open", "close" (print "open <result>", "closed <result>"), "owner" (prints
// "owner <0|1>": whether the receiver runs in this process), "pointer" (prints "pointer <n>" and
// one "event <flags> <dx> <dy>" per injected event when the recorder is in use). Received
// messages print "scancode <wParam> <lParam>" (hex) and "activity". End of input: exit without
// closing, as a process that dies would.
#include "pembrix/pembrix.h"
#include "platform/messaging/window_messages.h"
#include "platform/pointer/recording_pointer_sink.h"
#include "receiver/driver.h"
#include "receiver/shared_data.h"

#include <cstdio>
#include <cstring>
#include <poll.h>
#include <string>
#include <unistd.h>

namespace {

int32_t ClientProc(uint32_t window, uint32_t message, uint32_t wParam, int32_t lParam, void *)
{
    if (message == WM_WMD_SCANCODE) {
        std::printf("scancode %04x %04x\n", wParam, static_cast<uint32_t>(lParam));
        std::fflush(stdout);
        return 0;
    }
    if (message == WM_WMD_ACTIVITY) {
        std::printf("activity\n");
        std::fflush(stdout);
        return 0;
    }
    return platform::DefaultWindowProcedure(window, message, wParam, lParam);
}

void PrintPointer()
{
    const auto *recorder = dynamic_cast<const platform::RecordingPointerSink *>(
        pembrix::ProcessDriver().pointer().sink.get());
    if (recorder == nullptr) {
        std::printf("pointer none\n");
        return;
    }
    auto events = recorder->Events();
    std::printf("pointer %zu\n", events.size());
    for (const auto &e : events)
        std::printf("event %04x %d %d\n", e.flags, e.dx, e.dy);
}

void Command(const std::string &line, uint32_t window)
{
    if (line == "open") {
        std::printf("open %d\n", WmdOpenDriver(window));
    } else if (line == "close") {
        std::printf("closed %d\n", WmdCloseDriver(window));
    } else if (line == "owner") {
        const pembrix::PembrixShared *shared = pembrix::ProcessShared();
        std::printf("owner %d\n", shared && shared->ReceiverOwner.load() == getpid() ? 1 : 0);
    } else if (line == "pointer") {
        PrintPointer();
    } else {
        std::printf("error unknown command '%s'\n", line.c_str());
    }
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    uint32_t window = platform::CreateMessageWindow("driver-client", "client", ClientProc);
    if (argc > 1 && std::strcmp(argv[1], "standby") == 0)
        platform::CreateMessageWindow("IStandby", "Standby", ClientProc);
    std::printf("window %u\nready\n", window);
    std::fflush(stdout);

    std::string pending;
    pollfd fds[2] = {{platform::ThreadMessageFd(), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    for (;;) {
        if (poll(fds, 2, -1) < 0)
            continue;
        if (fds[0].revents)
            platform::DispatchMessages(0);
        if (fds[1].revents) {
            char buffer[256];
            ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
            if (n <= 0)
                _exit(0); // like a process that dies: no close, no clean-up
            pending.append(buffer, static_cast<size_t>(n));
            for (size_t nl; (nl = pending.find('\n')) != std::string::npos;) {
                Command(pending.substr(0, nl), window);
                pending.erase(0, nl + 1);
            }
        }
    }
}
