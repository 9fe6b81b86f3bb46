// SPDX-License-Identifier: MIT
#include "tools/rctl/replay/remote_replay_run.h"

#include "pembrix/pembrix.h"
#include "ravonel/ravonel.h"
#include "remote/lists/handle_table.h"
#include "remote/remote_driver.h"
#include "tools/rctl/cli/text_escape.h"
#include "tools/rctl/replay/remote_replay_host.h"

#include <cstring>
#include <map>
#include <unordered_map>

namespace rctl {

namespace {

using Kind = RemoteDirective::Kind;

// The message number of every registration; the script does not choose one.
constexpr uint32_t kNoticeMessage = 0x8000;

class RemoteReplay {
public:
    RemoteReplay(const std::string &keymapDirectory, FILE *out)
        : out_(out), host_(out, [this](uint16_t low) { return LabelOfLowBits(low); }),
          driver_(host_, keymapDirectory)
    {
    }

    void Run(const RemoteDirective &d)
    {
        RunDirective(d);
        SyncLabels();
    }

private:
    void RunDirective(const RemoteDirective &d)
    {
        switch (d.kind) {
        case Kind::Device:
            host_.DeclareDevice(d.index, d.report, d.key);
            return;
        case Kind::MaxDevices:
            host_.SetMaxDevices(d.count);
            return;
        case Kind::Attach:
            host_.PrepareAttach(d.attachAs, d.openResult);
            driver_.OpenRemoteControl();
            return;
        case Kind::Scancode:
            Message(WM_WMD_SCANCODE, d.index, d.word);
            return;
        case Kind::Arrive:
        case Kind::Leave:
            Message(WM_RCTL_DEVICECHANGE, 0,
                    static_cast<int32_t>(d.index << 16 | (d.kind == Kind::Arrive ? 1u : 0u)));
            return;
        case Kind::Wait:
            Wait(d.count);
            return;
        default:
            Call(d);
            return;
        }
    }

    int32_t Message(uint32_t message, uint32_t wParam, int32_t lParam)
    {
        int32_t result = 0;
        driver_.HandleWindowMessage(message, wParam, lParam, &result);
        return result;
    }

    void Wait(uint32_t ms)
    {
        const uint64_t end = host_.Now() + ms;
        uint32_t id = 0;
        while (host_.TakeDueTimer(end, &id))
            Message(ravonel::kWmTimer, id, 0);
        host_.AdvanceTo(end);
    }

    // The application's calls: their posts print as they happen, then "= R [VALUE]".
    void Call(const RemoteDirective &d)
    {
        const uint32_t device = Handle(d.device);
        std::string value;
        int32_t result = 0;
        switch (d.kind) {
        case Kind::Open:
            result = driver_.Open();
            break;
        case Kind::SetInfo:
            result = driver_.SetInfo();
            break;
        case Kind::Enum:
            if (d.enumFrom == RemoteDirective::EnumFrom::Start)
                enumVariable_ = 0;
            else if (d.enumFrom == RemoteDirective::EnumFrom::Device)
                enumVariable_ = device;
            result = driver_.EnumDevices(&enumVariable_);
            SyncLabels();
            value = Label(enumVariable_);
            break;
        case Kind::GetInfo: {
            uint32_t info = 0;
            result = driver_.GetInfo(d.selector, &info);
            value = std::to_string(info);
            break;
        }
        case Kind::DevInfo:
            result = DeviceInfo(device, d, &value);
            break;
        case Kind::Speed: {
            const auto percent = static_cast<int32_t>(d.value);
            result = driver_.SetDeviceInfo(device, d.selector, &percent);
            break;
        }
        case Kind::Register:
        case Kind::Global: {
            // The application's variable: the user value in, the handle out (if any).
            auto variable = static_cast<uint32_t>(d.value);
            const uint32_t window = host_.NewRegistrationWindow(d.name, d.selector);
            result = d.kind == Kind::Register
                         ? driver_.EnableDeviceNotif(device, window, kNoticeMessage, d.selector,
                                                     d.filter, &variable)
                         : driver_.EnableNotif(window, kNoticeMessage, d.selector, &variable);
            names_[d.name] = variable;
            break;
        }
        case Kind::Unregister:
            result = driver_.DisableNotif(d.name.empty() ? 0 : names_[d.name]);
            break;
        case Kind::UseCount: {
            uint32_t count = 0;
            result = driver_.UseCount(device, static_cast<int32_t>(d.value), &count);
            value = std::to_string(count);
            break;
        }
        case Kind::GetMode: {
            int16_t mode = 0;
            result = driver_.GetMode(device, &mode);
            value = std::to_string(mode);
            break;
        }
        case Kind::SetMode:
            // This process is the only one attached: its window, if it holds a slot, gets the
            // message with its slot's device entry; the other slots' windows are not ours.
            if (host_.HoldsSlot())
                Message(WM_RCTL_SETMODE, host_.SlotDevice(),
                        static_cast<int32_t>(d.value & 0xFFFF));
            result = RCTL_OK;
            break;
        default:
            return;
        }
        if (result == RCTL_OK && !value.empty())
            std::fprintf(out_, "= %d %s\n", result, value.c_str());
        else
            std::fprintf(out_, "= %d\n", result);
    }

    int32_t DeviceInfo(uint32_t device, const RemoteDirective &d, std::string *value)
    {
        // Room for the name; the first four bytes are the value passed in.
        char buffer[RCTL_DEVICE_NAME_SIZE] = {};
        const auto in = static_cast<uint32_t>(d.value);
        std::memcpy(buffer, &in, sizeof in);
        const int32_t result = driver_.GetDeviceInfo(device, d.selector, buffer);
        if (d.selector == RCTL_DEVINFO_NAME) {
            *value = QuoteText(std::string_view(buffer, strnlen(buffer, sizeof buffer)));
        } else {
            int32_t out = 0;
            std::memcpy(&out, buffer, sizeof out);
            *value = std::to_string(out);
        }
        return result;
    }

    // Labels: d1, d2, ... in order of creation. A label not given yet stands for a handle
    // that names nothing (generation 0 is never issued); a purged device's for its stale one.
    uint32_t Handle(uint64_t label) const
    {
        if (label == 0)
            return 0;
        if (label <= labelHandles_.size())
            return labelHandles_[label - 1];
        const auto low = static_cast<uint16_t>((label - 1) % 0xFFFF + 1);
        return ravonel::MakeHandle(low, ravonel::kUnissuedGeneration);
    }

    // Gives the devices created since the last look their labels, in list (creation) order.
    void SyncLabels()
    {
        ravonel::Position position = driver_.deviceList().First();
        while (const auto *device =
                   static_cast<const ravonel::RemoteDevice *>(ravonel::PtrList::Next(position))) {
            if (labels_.count(device->handle) != 0)
                continue;
            labelHandles_.push_back(device->handle);
            const auto label = static_cast<uint32_t>(labelHandles_.size());
            labels_[device->handle] = label;
            lowBitsLabels_[static_cast<uint16_t>(device->handle)] = label;
        }
    }

    std::string Label(uint32_t handle) const
    {
        const auto it = labels_.find(handle);
        return it == labels_.end() ? "" : "d" + std::to_string(it->second);
    }

    // The device a notice names by the low 16 bits of its handle: live devices differ there,
    // and a device is told of while it is live.
    std::string LabelOfLowBits(uint16_t low)
    {
        SyncLabels();
        const auto it = lowBitsLabels_.find(low);
        if (it == lowBitsLabels_.end()) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "%04x", low);
            return hex;
        }
        return "d" + std::to_string(it->second);
    }

    FILE *out_;
    ScriptedRemoteHost host_;
    ravonel::RemoteDriver driver_;
    std::vector<uint32_t> labelHandles_;            // handle of label n at n - 1
    std::unordered_map<uint32_t, uint32_t> labels_; // handle to label
    std::unordered_map<uint16_t, uint32_t> lowBitsLabels_;
    std::map<std::string, uint32_t> names_;
    uint32_t enumVariable_ = 0;
};

} // namespace

void PlayRemoteReplayScript(const std::vector<RemoteDirective> &script,
                            const std::string &keymapDirectory, FILE *out)
{
    RemoteReplay replay(keymapDirectory, out);
    for (const RemoteDirective &directive : script)
        replay.Run(directive);
}

} // namespace rctl
