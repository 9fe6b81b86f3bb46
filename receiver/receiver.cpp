// SPDX-License-Identifier: MIT
#include "receiver/receiver.h"

#include "platform/core/event.h"
#include "platform/core/futex_wait.h"
#include "platform/core/log.h"
#include "platform/core/periodic_timer.h"
#include "platform/core/thread.h"
#include "platform/serial/serial_port.h"
#include "receiver/serial/reader.h"
#include "receiver/settings/priority_setting.h"

#include <chrono>
#include <cstring>
#include <new>
#include <system_error>

namespace pembrix {

namespace {

using platform::LogCategory;
using platform::LogLevel;

// How long a stop waits for the reader's done signal before it simply joins the thread.
constexpr std::chrono::milliseconds kReaderDoneWait{500};

} // namespace

Receiver::Receiver(PortOpener openPort) : openPort_(std::move(openPort)) {}

Receiver::~Receiver()
{
    StopReceiver();
}

void Receiver::SetSettings(const DriverSettings &driver, const PortSettings &port)
{
    settings_ = driver;
    portSettings_ = port;
}

void Receiver::SetTickObserver(TickObserver *observer)
{
    observer_ = observer;
}

void Receiver::SetTickOutputs(const TickOutputs &outputs)
{
    outputs_ = outputs;
}

void Receiver::SetReaderEndWake(platform::WakeWord *wake)
{
    readerEndWake_ = wake;
}

void Receiver::SetPortFactory(PortFactory openDevice)
{
    search_.openDevice = std::move(openDevice);
}

bool Receiver::FindReceiverPort()
{
    if (openPort_)
        return OpenGivenPort();
    LogUnusableSettingsFiles();
    FoundPort found;
    if (!pembrix::FindReceiverPort(search_, &found))
        return false;
    link_ = std::move(found.link);
    ReaderDoneEvent = std::move(found.ReaderDoneEvent);
    return true;
}

bool Receiver::OpenGivenPort()
{
    auto link = std::unique_ptr<SerialLink>(new (std::nothrow) SerialLink);
    if (!link) {
        search_.OpenStatus = OPEN_NOMEMORY;
        return false;
    }
    std::strncpy(link->portName, "COM1", sizeof link->portName - 1);
    link->portHandle = openPort_(portSettings_);
    if (!link->portHandle) {
        search_.OpenStatus = OPEN_PORTFAILED;
        return false;
    }
    search_.OpenStatus = OPEN_OK;
    ReaderDoneEvent =
        std::unique_ptr<platform::ManualResetEvent>(new (std::nothrow) platform::ManualResetEvent);
    link_ = std::move(link);
    return true;
}

void Receiver::ReadStartSettings()
{
    if (openPort_)
        return; // given with SetSettings
    ReadSettings(settings_);
    priority_ = RealtimePrioritySetting();
    // The reader thread puts these into the record before its first tick. They are read here,
    // on the starting thread, because reading the store allocates and the reader must not.
    factors_.levelFactors = {
        static_cast<uint32_t>(AccelerationNone()), static_cast<uint32_t>(AccelerationLow()),
        static_cast<uint32_t>(AccelerationMed()), static_cast<uint32_t>(AccelerationHigh())};
    factors_.speedFactorX = static_cast<uint32_t>(MouseSpeedX());
    factors_.speedFactorY = static_cast<uint32_t>(MouseSpeedY());
}

void Receiver::CloseSerialPort()
{
    pembrix::CloseSerialPort(std::move(link_));
}

bool Receiver::StartReceiver()
{
    // A receiver that ended on another process's request still holds its thread and record.
    StopReceiver();
    if (!FindReceiverPort())
        return false;

    state_ = std::unique_ptr<ReceiverState>(new (std::nothrow) ReceiverState);
    if (!state_) {
        platform::Log(LogCategory::Receiver, LogLevel::Error, "no memory for the receiver");
        CloseSerialPort();
        ReaderDoneEvent.reset();
        return false;
    }

    decoder_.decoderState = Hunting;
    ReadStartSettings();
    decoder_.settings = &settings_;
    decoder_.port = link_->portHandle.get();
    // The reader may let go of the link at any moment from here on.
    std::memcpy(portName_, link_->portName, sizeof portName_);
    devicePath_ = link_->devicePath;

    readerEnded_.store(false, std::memory_order_release);
    portGone_.store(false, std::memory_order_release);
    stopWake_.Clear(); // the last stop's signal
    ReceiverRunning.store(1, std::memory_order_release);
    try {
        readerThread_ = std::thread(&Receiver::ReaderThread, this);
    } catch (const std::system_error &error) {
        // A receiver without its reader would report success and never deliver a key.
        platform::Log(LogCategory::Receiver, LogLevel::Error, "the reader thread cannot start: %s",
                      error.what());
        ReceiverRunning.store(0, std::memory_order_release);
        CloseSerialPort();
        ReaderDoneEvent.reset();
        state_.reset();
        return false;
    }
    platform::SetRealtimePriority(readerThread_, priority_);
    platform::Log(LogCategory::Receiver, LogLevel::Info, "started on %s", portName_);
    return true;
}

void Receiver::ReaderThread()
{
    ReceiverState &rs = *state_;
    SerialLink &link = *link_;

    rs.levelFactors = factors_.levelFactors;
    rs.speedFactorX = factors_.speedFactorX;
    rs.speedFactorY = factors_.speedFactorY;

    const auto period = static_cast<uint32_t>(settings_.EventTiming);
    platform::PeriodicTimerOptions timing;
    timing.priority = priority_;
    timing.rest = &tickRest_;
    TimerId.store(platform::StartPeriodicTimer(
                      period, [this](uint32_t timerId) { TimerTick(timerId); }, timing),
                  std::memory_order_release);

    platform::ReadWake wake;
    wake.fd = stopWake_.fd();
    while (ReceiverRunning.load(std::memory_order_acquire) == 1) {
        // The reads without a byte that a settled decoder would ignore are not made: the reader
        // sleeps until a byte comes or the stop wakes it.
        wake.untilByte = stopWake_.IsValid() && DecoderSettled(rs, decoder_);
        if (ReadOneByte(link, rs, wake)) {
            if (ReceiverRunning.load(std::memory_order_acquire) != 1)
                break; // woken by the stop
            DispatchByte(rs, decoder_);
            // A code for the tick: a resting timer ticks at once.
            if (rs.codeReady.load(std::memory_order_relaxed) != 0)
                tickRest_.Resume();
        } else if (link.portHandle->IsGone()) {
            // Every further read would fail: only opening the device again can help, which is
            // for whoever started the receiver (it is told below).
            portGone_.store(true, std::memory_order_release);
            break;
        }
    }

    platform::KillPeriodicTimer(TimerId.exchange(0, std::memory_order_acq_rel));
    // The port is let go of here rather than by the stopping thread, so that a device that went
    // away is released at once (an adapter plugged in again can then take its old name).
    decoder_.port = nullptr;
    CloseSerialPort();
    readerEnded_.store(true, std::memory_order_release);
    if (ReaderDoneEvent)
        ReaderDoneEvent->Set();
    if (readerEndWake_ != nullptr)
        readerEndWake_->Wake();
}

void Receiver::TimerTick(uint32_t timerId)
{
    if (timerId == 0 || timerId != TimerId.load(std::memory_order_acquire))
        return;
    ReceiverState &rs = *state_;
    RunTickSteps(rs, settings_, outputs_, observer_);
    // Quiet ticks from here on would change nothing: the timer rests until the reader hands a
    // code over. A code raised after the first look either finds the timer resting (the reader
    // resumes it) or is seen by the second look: both are sequentially consistent.
    if (TickSettled(rs) && rs.codeReady.load(std::memory_order_seq_cst) == 0) {
        tickRest_.Rest();
        if (rs.codeReady.load(std::memory_order_seq_cst) != 0)
            tickRest_.Resume();
    }
}

void Receiver::StopReceiver()
{
    if (!IsRunning())
        return; // nothing of a receiver lives in this process

    ReceiverRunning.store(0, std::memory_order_release);
    stopWake_.Signal(); // a reader waiting for a byte without a time-out
    if (ReaderDoneEvent)
        ReaderDoneEvent->Wait(kReaderDoneWait);
    // Whether or not the signal came in time, the record and the port must outlive every use
    // the reader thread and the tick can make of them, so the thread is always joined.
    if (readerThread_.joinable())
        readerThread_.join();
    if (ReaderDoneEvent) {
        ReaderDoneEvent->Reset();
        ReaderDoneEvent.reset();
    }
    if (link_)
        CloseSerialPort(); // normally closed by the reader already
    decoder_.port = nullptr;
    state_.reset();
    platform::Log(LogCategory::Receiver, LogLevel::Info, "stopped");
}

} // namespace pembrix
