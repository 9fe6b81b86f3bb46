// SPDX-License-Identifier: MIT
#include "tools/rctl/replay/replay_run.h"

#include "pembrix/pembrix.h"
#include "platform/pointer/pointer_sink.h"
#include "platform/serial/scripted_port.h"
#include "receiver/decoding/decoder.h"
#include "receiver/pointer/pointer_motion.h"
#include "receiver/pointer/pointer_standby.h"
#include "receiver/receiver_state.h"
#include "receiver/serial/reader.h"
#include "receiver/serial/serial_link.h"
#include "receiver/settings/settings.h"
#include "receiver/tick/key_tick.h"
#include "receiver/tick/tick.h"

#include <array>
#include <atomic>
#include <memory>
#include <optional>
#include <string>

namespace rctl {

namespace {

using Kind = ReplayDirective::Kind;
using pembrix::SettingId;

// The handle the standby window gets; any value but 0 will do.
constexpr uint32_t kStandbyHandle = 0x5b;

// The flag word the replay prints for a pointer event (docs/rctl.md): motion, and each
// button's press and release. Programs read it; it stays as it is.
enum MouseEventFlag : uint32_t {
    MOUSEEVENTF_MOVE = 0x0001,
    MOUSEEVENTF_LEFTDOWN = 0x0002,
    MOUSEEVENTF_LEFTUP = 0x0004,
    MOUSEEVENTF_RIGHTDOWN = 0x0008,
    MOUSEEVENTF_RIGHTUP = 0x0010,
    MOUSEEVENTF_MIDDLEDOWN = 0x0020,
    MOUSEEVENTF_MIDDLEUP = 0x0040,
};

uint32_t MouseEventFlags(const platform::PointerInput &input)
{
    struct Button {
        uint32_t bit, down, up;
    };
    static constexpr Button kButtons[] = {
        {platform::kLeftButton, MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP},
        {platform::kRightButton, MOUSEEVENTF_RIGHTDOWN, MOUSEEVENTF_RIGHTUP},
        {platform::kMiddleButton, MOUSEEVENTF_MIDDLEDOWN, MOUSEEVENTF_MIDDLEUP},
    };
    uint32_t flags = 0;
    if (input.dx != 0 || input.dy != 0)
        flags |= MOUSEEVENTF_MOVE;
    for (const Button &b : kButtons) {
        if (input.pressed & b.bit)
            flags |= b.down;
        if (input.released & b.bit)
            flags |= b.up;
    }
    return flags;
}

// Prints each injected pointer event.
class PrintingPointer final : public platform::PointerSink {
public:
    explicit PrintingPointer(FILE *out) : out_(out) {}
    void Inject(const platform::PointerInput &input) override
    {
        std::fprintf(out_, "mouse %04x %d %d\n", MouseEventFlags(input), input.dx, input.dy);
    }

private:
    FILE *out_;
};

// Prints each key code word, as the one client window would receive it.
class PrintingScanCodes final : public pembrix::ScanCodeSink {
public:
    explicit PrintingScanCodes(FILE *out) : out_(out) {}
    void SendScanCode(uint32_t wParam, uint32_t lParam) override
    {
        std::fprintf(out_, "scancode %04x %04x\n", wParam & 0xffff, lParam & 0xffff);
    }

private:
    FILE *out_;
};

// The window service as the script describes it: at most one standby window, live until the
// script says otherwise. Prints each activity message.
class ScriptedWindows final : public pembrix::StandbyWindows {
public:
    explicit ScriptedWindows(FILE *out) : out_(out) {}
    void SetStandby(bool exists) { exists_ = exists; }
    uint32_t FindWindow(const char *className, const char *title) override
    {
        const bool match = std::string(className) == pembrix::kStandbyClass &&
                           std::string(title) == pembrix::kStandbyTitle;
        return exists_ && match ? kStandbyHandle : 0;
    }
    bool IsWindow(uint32_t window) override { return exists_ && window == kStandbyHandle; }
    void PostMessage(uint32_t window, uint32_t message, uint32_t, int32_t) override
    {
        if (window == kStandbyHandle && message == WM_WMD_ACTIVITY)
            std::fprintf(out_, "activity\n");
    }

private:
    FILE *out_;
    bool exists_ = false;
};

// One replay: the settings' stored texts until the start, then the receiver's record.
class Replay {
public:
    explicit Replay(FILE *out) : out_(out), pointer_(out), keys_(out), windows_(out) {}

    void Run(const ReplayDirective &d)
    {
        switch (d.kind) {
        case Kind::Set:
            texts_[static_cast<size_t>(d.setting->id)] = d.text;
            return;
        case Kind::StandbyOn:
        case Kind::StandbyOff:
            windows_.SetStandby(d.kind == Kind::StandbyOn);
            return;
        case Kind::Byte:
            Read([&](platform::ScriptedPort &port) { port.AddByte(d.byte, d.errors); });
            return;
        case Kind::Silence:
            Read([](platform::ScriptedPort &port) { port.AddSilence(); });
            return;
        case Kind::Fail:
            Read([](platform::ScriptedPort &port) { port.AddFailure(); });
            return;
        case Kind::Tick:
            Start();
            for (uint32_t i = 0; i < d.count; ++i)
                pembrix::RunTickSteps(*rs_, settings_, outputs_, nullptr);
            return;
        }
    }

private:
    // The value the driver would use: a value never set is missing, and one longer than the
    // value buffer holds is as good as missing; the default serves for both.
    int32_t Value(SettingId id) const
    {
        const std::optional<std::string> &text = texts_[static_cast<size_t>(id)];
        const bool usable = text && text->size() < pembrix::kValueBufferSize;
        return pembrix::DriverValue(pembrix::Setting(id), usable ? text->c_str() : nullptr).value;
    }

    // The start of the receiver: every field zero, Hunting, vectorPhase 0, the factors and
    // the decoder's settings from the stored texts, the standby window looked up.
    void Start()
    {
        if (rs_)
            return;
        pembrix::FillDriverSettings(settings_, [this](SettingId id) { return Value(id); });
        rs_ = std::make_unique<pembrix::ReceiverState>();
        rs_->levelFactors = {static_cast<uint32_t>(Value(SettingId::AccelerationNone)),
                             static_cast<uint32_t>(Value(SettingId::AccelerationLow)),
                             static_cast<uint32_t>(Value(SettingId::AccelerationMed)),
                             static_cast<uint32_t>(Value(SettingId::AccelerationHigh))};
        rs_->speedFactorX = static_cast<uint32_t>(Value(SettingId::MouseSpeedX));
        rs_->speedFactorY = static_cast<uint32_t>(Value(SettingId::MouseSpeedY));
        pembrix::vectorPhase = 0;

        auto port = std::make_unique<platform::ScriptedPort>();
        port_ = port.get();
        link_.portHandle = std::move(port);
        decoder_.decoderState = pembrix::Hunting;
        decoder_.settings = &settings_;
        decoder_.port = port_;

        standbyWindow_.store(pembrix::FindStandbyWindow(windows_), std::memory_order_relaxed);
        outputs_.pointer = &pointer_;
        outputs_.windows = &windows_;
        outputs_.standbyWindow = &standbyWindow_;
        outputs_.keys = &keys_;
    }

    // One read, as the reader thread makes it: a failed read never reaches the decoder.
    template <typename Script>
    void Read(Script addStep)
    {
        Start();
        addStep(*port_);
        if (pembrix::ReadOneByte(link_, *rs_))
            pembrix::DispatchByte(*rs_, decoder_);
        const pembrix::AcceptedCode seen = pembrix::LoadAcceptedCode(*rs_);
        if (seen.codeReady)
            std::fprintf(out_, "ready %02x\n", seen.acceptedCode);
    }

    FILE *out_;
    std::array<std::optional<std::string>, pembrix::kSettingCount> texts_;
    PrintingPointer pointer_;
    PrintingScanCodes keys_;
    ScriptedWindows windows_;

    pembrix::DriverSettings settings_;
    std::unique_ptr<pembrix::ReceiverState> rs_;
    platform::ScriptedPort *port_ = nullptr;
    pembrix::SerialLink link_;
    pembrix::Decoder decoder_;
    std::atomic<uint32_t> standbyWindow_{0};
    pembrix::TickOutputs outputs_;
};

} // namespace

void PlayReplayScript(const std::vector<ReplayDirective> &script, FILE *out)
{
    Replay replay(out);
    for (const ReplayDirective &directive : script)
        replay.Run(directive);
}

} // namespace rctl
