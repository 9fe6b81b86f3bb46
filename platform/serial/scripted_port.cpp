// SPDX-License-Identifier: MIT
#include "platform/serial/scripted_port.h"

#include <chrono>
#include <thread>

namespace platform {

// Plays a prepared list of steps in place of a serial device. Each Read uses up one step, and
// after the last one reads succeed with no bytes. Settings and modem lines live in members, with
// changes and status queries noted in a log, and operations marked through Fail report failure.
ScriptedPort::ScriptedPort(uint32_t idleMs) : idleMs_(idleMs)
{
    // A default record has speed 0 and 0 data bits, which SetLineSettings refuses; these values
    // let a record read from here be set again.
    line_.speed = 9600;
    line_.dataBits = 8;
}

void ScriptedPort::AddByte(uint8_t value, uint32_t errors)
{
    steps_.push_back({Step::Kind::Byte, value, errors});
}

void ScriptedPort::AddSilence()
{
    steps_.push_back({Step::Kind::Silence});
}

void ScriptedPort::AddFailure()
{
    steps_.push_back({Step::Kind::Fail});
}

bool ScriptedPort::Read(uint8_t *buffer, uint32_t length, uint32_t *got)
{
    *got = 0;
    ++reads_;
    if (next_ >= steps_.size()) {
        // The pause keeps a caller that reads in a loop from spinning once the script has run out.
        if (idleMs_ > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(idleMs_));
        return true;
    }
    const Step &step = steps_[next_++];
    switch (step.kind) {
    case Step::Kind::Byte:
        if (length > 0) {
            buffer[0] = step.value;
            *got = 1;
            // Flags gather over several bytes until TakeLineErrors collects them: 1 and then 4
            // give 5.
            pendingErrors_ |= step.errors;
        }
        return true;
    case Step::Kind::Silence:
        return true;
    case Step::Kind::Fail:
        return false;
    }
    return false;
}

bool ScriptedPort::TakeLineErrors(uint32_t *flags)
{
    *flags = pendingErrors_;
    pendingErrors_ = 0;
    return true;
}

bool ScriptedPort::ClearBreak()
{
    return true;
}

bool ScriptedPort::PurgeInput()
{
    ++purges_;
    return true;
}

void ScriptedPort::PresetLines(bool dtr, bool rts)
{
    dtr_ = dtr;
    rts_ = rts;
}

void ScriptedPort::Fail(Operation operation)
{
    // One bit per operation, so several can be set to fail at once; there is no call here that
    // clears a bit.
    failing_ |= 1u << static_cast<unsigned>(operation);
}

bool ScriptedPort::Fails(Operation operation) const
{
    return (failing_ & (1u << static_cast<unsigned>(operation))) != 0;
}

bool ScriptedPort::GetLineSettings(LineSettings *settings)
{
    if (Fails(Operation::GetLineSettings))
        return false;
    *settings = line_;
    // The lines may have changed through SetModemLine or PresetLines since line_ was stored, so
    // the current states replace those in the record.
    settings->dtr = dtr_;
    settings->rts = rts_;
    return true;
}

bool ScriptedPort::SetLineSettings(const LineSettings &settings)
{
    // Logged before any refusal, so the log shows failed attempts too.
    log_.push_back("line");
    termios ignored{};
    // The same values are refused as on a terminal device.
    if (Fails(Operation::SetLineSettings) || !TermiosFromLineSettings(settings, &ignored))
        return false;
    line_ = settings;
    dtr_ = settings.dtr;
    rts_ = settings.rts;
    return true;
}

bool ScriptedPort::GetReadTimeout(std::chrono::milliseconds *readTimeout)
{
    if (Fails(Operation::GetReadTimeout))
        return false;
    *readTimeout = readTimeout_;
    return true;
}

bool ScriptedPort::SetReadTimeout(std::chrono::milliseconds readTimeout)
{
    log_.push_back("timeouts");
    if (Fails(Operation::SetReadTimeout))
        return false;
    readTimeout_ = readTimeout;
    return true;
}

bool ScriptedPort::SetModemLine(ModemLine line, bool raised)
{
    log_.push_back(std::string(line == ModemLine::Dtr ? "DTR" : "RTS") + (raised ? "+" : "-"));
    if (Fails(Operation::SetModemLine))
        return false;
    (line == ModemLine::Dtr ? dtr_ : rts_) = raised;
    return true;
}

bool ScriptedPort::GetModemStatus(uint32_t *status)
{
    log_.push_back("DSR?");
    *status = 0;
    if (Fails(Operation::GetModemStatus))
        return false;
    // DSR follows DTR, as if an attached receiver were powered from or answering that line; RTS
    // plays no part.
    if (receiverAttached_ && dtr_)
        *status |= kDsrOn;
    return true;
}

} // namespace platform
