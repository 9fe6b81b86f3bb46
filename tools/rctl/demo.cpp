// rctl demo: a simulated receiver writes a short session of key presses, pointer motion and
// button presses into a pseudo-terminal; the receiver core reads it like a serial port, and every
// change of what the tick sees is printed.
#include "platform/serial/pty.h"
#include "platform/serial/tty_port.h"
#include "receiver/receiver.h"
#include "receiver/tick.h"
#include "tools/rctl/commands.h"
#include "tools/simulator/simulated_receiver.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

namespace rctl {

namespace {

using namespace std::chrono_literals;

// Keeps, without locks or allocation, every tick whose view of the decoder differs from the one
// before; the main thread prints them.
class ChangeLog : public pembrix::TickObserver {
public:
    // One change as the tick saw it: the tick's number, whether a code was ready, and which.
    struct Entry {
        uint32_t tick;
        uint32_t codeReady;
        uint8_t code;
    };

    void OnTickStep(pembrix::TickStep step, const pembrix::ReceiverState &rs) override
    {
        if (step != pembrix::TickStep::KeyTick)
            return;
        // Counted before the test for a change, so the printed numbers are positions in the run of
        // key ticks and show how long a state lasted.
        ++tick_;
        pembrix::AcceptedCode seen = pembrix::LoadAcceptedCode(rs);
        if (seen.codeReady == last_.codeReady && seen.acceptedCode == last_.acceptedCode)
            return;
        last_ = seen;
        uint32_t at = written_.load(std::memory_order_relaxed);
        // Both counters only grow, and their unsigned difference is the number of unread entries.
        // With 300 written and 44 read it is 256 and the entry is dropped; with 45 read it is 255
        // and slot 300 % 256 = 44 is free again.
        if (at - read_.load(std::memory_order_acquire) >= entries_.size())
            return; // the printer fell behind; drop rather than block the tick
        entries_[at % entries_.size()] = {tick_, seen.codeReady, seen.acceptedCode};
        // Released after the entry is filled in, so a reader that sees the new count also sees the
        // whole entry.
        written_.store(at + 1, std::memory_order_release);
    }

    // For a single reader. `end` is taken once, so changes logged meanwhile wait for the next call
    // and the loop is sure to end.
    template <typename Print> void Drain(Print print)
    {
        uint32_t end = written_.load(std::memory_order_acquire);
        for (uint32_t i = read_.load(std::memory_order_relaxed); i != end; ++i) {
            print(entries_[i % entries_.size()]);
            // Given back only after `print` is done with it, since the tick may overwrite the slot
            // from then on.
            read_.store(i + 1, std::memory_order_release);
        }
    }

private:
    // The size divides 2^32, so the slots keep their order when the counters wrap around.
    std::array<Entry, 256> entries_{};
    std::atomic<uint32_t> written_{0}, read_{0};
    uint32_t tick_ = 0;
    pembrix::AcceptedCode last_{0, 0};
};

// The tests run from the highest range down: 0x44 is motion, 0x39 buttons, 0x33 reserved, and
// 0x05, 0x12 or 0x35 fall through to key.
const char *Describe(uint8_t code)
{
    if (code >= 0x40)
        return "motion";
    if (code >= 0x38)
        return "buttons";
    if (code >= 0x32 && code <= 0x34)
        return "reserved";
    return "key";
}

void PrintUsage(FILE *out)
{
    std::fprintf(out,
                 "usage: rctl demo [--no-markers]\n"
                 "\n"
                 "Creates a pseudo-terminal, starts the receiver core on it and plays a short\n"
                 "session into it as a receiver would send it at 1200 baud: key 0x05 held, a\n"
                 "motion to the right, a left click, key 0x12 pressed twice. Every change of what\n"
                 "the periodic tick sees is printed.\n"
                 "\n"
                 "  --no-markers   send bare code bytes, without the start marker that opens\n"
                 "                 each press; the decoder then ignores every press after the\n"
                 "                 first pause, as it does with a receiver that sends none\n");
}

} // namespace

// Three parties work at once: the player thread writes into the pseudo-terminal, the receiver's
// tick logs changes, and this thread prints them every 20 ms.
int RunDemo(int argc, char **argv)
{
    bool markers = true;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            PrintUsage(stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--no-markers") == 0) {
            markers = false;
            continue;
        }
        std::fprintf(stderr, "rctl demo: unknown option '%s'; see 'rctl demo --help'\n", argv[i]);
        return 2;
    }

    platform::PtyMaster line;
    if (!line.IsOpen()) {
        std::fprintf(stderr,
                     "rctl demo: cannot create a pseudo-terminal (%s); is /dev/pts mounted?\n",
                     std::strerror(errno));
        return 1;
    }
    std::printf("simulated receiver on %s\n", line.peerPath().c_str());

    int openErrno = 0;
    pembrix::Receiver receiver([&](const pembrix::PortSettings &ps) {
        auto port = platform::TtyPort::OpenRaw(line.peerPath(), static_cast<uint32_t>(ps.TimeOut));
        // Saved right after the open, before other calls can change errno; it is read only when
        // the start fails.
        openErrno = errno;
        return port;
    });
    ChangeLog log;
    // Set before the start, so that the first ticks are logged too.
    receiver.SetTickObserver(&log);
    if (receiver.StartReceiver() != 1) {
        std::fprintf(stderr, "rctl demo: cannot open %s: %s\n", line.peerPath().c_str(),
                     std::strerror(openErrno));
        return 1;
    }

    std::atomic<bool> done{false};
    std::thread player([&] {
        simulator::SimulatedReceiver sim(line);
        sim.SetMarkers(markers);
        sim.Pause(100ms);
        sim.PressKey(0x05, 300ms);
        sim.Pause(300ms);
        sim.Move(0x44, 300ms);
        sim.Pause(300ms);
        sim.PressButton(0x39, 150ms);
        sim.Pause(300ms);
        sim.PressKey(0x12, 200ms);
        sim.Pause(300ms);
        // The log compares each view with the one before, so this press shows as a second one only
        // if a quiet tick came between.
        sim.PressKey(0x12, 200ms);
        sim.Pause(300ms);
        done = true;
    });

    auto print = [](const ChangeLog::Entry &e) {
        if (e.codeReady)
            std::printf("tick %4u  accepted 0x%02x (%s)\n", e.tick, e.code, Describe(e.code));
        else
            std::printf("tick %4u  quiet\n", e.tick);
        std::fflush(stdout);
    };
    while (!done) {
        std::this_thread::sleep_for(20ms);
        log.Drain(print);
    }
    // Needed before `done`, `line` and `markers`, which the thread uses by reference, go out of
    // scope.
    player.join();
    receiver.StopReceiver();
    // Prints what was logged after the loop's last round.
    log.Drain(print);
    return 0;
}

} // namespace rctl
