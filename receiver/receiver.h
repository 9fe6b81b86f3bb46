// SPDX-License-Identifier: MIT
// The receiver of one process: its port, its reader thread, its periodic tick.
#pragma once

#include "platform/core/periodic_timer.h"
#include "platform/core/wake_fd.h"
#include "receiver/decoding/decoder.h"
#include "receiver/receiver_state.h"
#include "receiver/serial/port_search.h"
#include "receiver/serial/serial_link.h"
#include "receiver/settings/driver_settings.h"
#include "receiver/tick/tick.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace platform {
class ManualResetEvent;
class SerialPort;
class WakeWord;
} // namespace platform

namespace pembrix {

/// Opens the receiver's port with the given port settings; null when it cannot.
using PortOpener =
    std::function<std::unique_ptr<platform::SerialPort>(const PortSettings &settings)>;

/// The running core of the receiver driver in one process. StartReceiver opens the port,
/// creates the working record and starts the reader thread, which starts the periodic tick;
/// StopReceiver takes all of it down again. Not copyable; start and stop come from one thread
/// at a time.
///
/// Without an opener (the driver's way) each start searches the ports the settings store
/// lists and reads the driver settings, the read time-out, the pointer factors and the
/// threads' priority from the store. With an opener (the simulator, tests, benchmarks) each
/// start takes the opener's port and the settings given to SetSettings, the threads run at the
/// default priority, and the store is not read.
///
/// While nothing happens, nothing runs: when a read without a byte would change nothing
/// (DecoderSettled), the reader waits for a byte or the stop without the port's time-out; when
/// a quiet tick would change nothing (TickSettled), the timer rests until the decoder raises a
/// code, and then ticks at once and every period from there.
class Receiver {
public:
    explicit Receiver(PortOpener openPort = nullptr);
    ~Receiver();
    Receiver(const Receiver &) = delete;
    Receiver &operator=(const Receiver &) = delete;

    /// Starts the receiver: true when it runs, false when it cannot be started (OpenStatus() says
    /// why).
    bool StartReceiver();
    /// Stops the receiver. Returns only once the reader thread has ended and no tick can run;
    /// the port is then closed and the record freed. Does nothing when nothing runs here.
    void StopReceiver();

    /// Settings used from the next start on, by a receiver with an opener (one without reads
    /// them from the store at each start).
    void SetSettings(const DriverSettings &driver, const PortSettings &port);
    /// How a receiver without an opener opens the devices its search names, from the next start
    /// on (default: OpenTerminalDevice); tests put pseudo-terminals or scripted ports here.
    void SetPortFactory(PortFactory openDevice);
    /// Observer of every tick from the next start on (null: none).
    void SetTickObserver(TickObserver *observer);
    /// Where the ticks' results go, from the next start on.
    void SetTickOutputs(const TickOutputs &outputs);
    /// Woken by the reader thread as its last act, from the next start on (null: nobody).
    void SetReaderEndWake(platform::WakeWord *wake);

    /// The driver settings of the running (or last) start.
    const DriverSettings &settings() const { return settings_; }
    /// Outcome of the last port attempt.
    int32_t OpenStatus() const { return search_.OpenStatus; }
    /// The ports the last search here tried and did not take, with why. Only from the thread
    /// that starts and stops the receiver.
    const std::vector<PortAttempt> &failedPortAttempts() const { return search_.failedAttempts; }
    /// The name of the port the last successful start opened ("COM1"), or "" when none. Only
    /// from the thread that starts and stops the receiver.
    const char *portName() const { return portName_; }
    /// The device that port stood for when it was opened ("/dev/ttyS0"); the same thread only.
    const std::string &devicePath() const { return devicePath_; }
    /// True between a successful start and the stop.
    bool IsRunning() const { return state_ != nullptr; }
    /// True once the reader thread of the running receiver has ended by itself, which it does
    /// when its port is gone (unplugged, hung up); StopReceiver then releases the rest.
    bool ReaderEnded() const { return readerEnded_.load(std::memory_order_acquire); }
    /// True when the reader ended because its port went away.
    bool PortGone() const { return portGone_.load(std::memory_order_acquire); }
    /// True while the tick rests: quiet ticks would change nothing, and none runs until the
    /// decoder raises a code. For tools and tests.
    bool TickResting() const { return tickRest_.Resting(); }
    /// The tick's timer id while the receiver runs, else 0.
    uint32_t timerId() const { return TimerId.load(std::memory_order_acquire); }

    /// The periodic timer's callback, on the timer's thread: one tick, unless `timerId` is not
    /// the running receiver's timer. Public so that tests can deliver a tick with a foreign id.
    void TimerTick(uint32_t timerId);

private:
    // The pointer factors the reader puts into the record before the first tick.
    struct PointerFactors {
        std::array<uint32_t, 4> levelFactors{8, 14, 24, 30};
        uint32_t speedFactorX = 50;
        uint32_t speedFactorY = 50;
    };

    bool FindReceiverPort();
    bool OpenGivenPort();
    void ReadStartSettings();
    void CloseSerialPort();
    void ReaderThread();

    PortOpener openPort_;
    TickObserver *observer_ = nullptr;
    TickOutputs outputs_;
    platform::WakeWord *readerEndWake_ = nullptr;
    DriverSettings settings_;
    PortSettings portSettings_;
    PortSearch search_; // holds OpenStatus
    PointerFactors factors_;

    Decoder decoder_; // holds decoderState
    std::atomic<uint32_t> ReceiverRunning{0};
    std::atomic<bool> readerEnded_{false};
    std::atomic<bool> portGone_{false};
    std::thread readerThread_;
    std::atomic<uint32_t> TimerId{0};
    platform::TimerRest tickRest_; // lets the tick rest while it has nothing to do
    platform::WakeFd stopWake_;    // ends a read that waits for a byte without a time-out
    int priority_ = platform::kDefaultRealtimePriority; // of the reader and the tick
    std::unique_ptr<platform::ManualResetEvent> ReaderDoneEvent;
    std::unique_ptr<ReceiverState> state_;
    std::unique_ptr<SerialLink> link_;
    char portName_[sizeof SerialLink::portName] = {};
    std::string devicePath_;
};

} // namespace pembrix
