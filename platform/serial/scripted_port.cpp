#include "platform/serial/scripted_port.h"

#include <chrono>
#include <thread>

namespace platform {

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

} // namespace platform
