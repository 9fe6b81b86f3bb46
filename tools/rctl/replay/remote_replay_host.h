// SPDX-License-Identifier: MIT
// The scripted host of `rctl replay --remote`: a receiver driver that answers as the script
// declared, the driver window's timers on a virtual clock, and the registrations' windows,
// whose posts it prints.
#pragma once

#include "remote/remote_host.h"
#include "tools/rctl/replay/remote_replay_script.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <string>

namespace rctl {

class ScriptedRemoteHost final : public ravonel::RemoteHost {
public:
    /// Names the device a device notice is about, from the low 16 bits of its handle.
    using DeviceLabeler = std::function<std::string(uint16_t)>;

    ScriptedRemoteHost(FILE *out, DeviceLabeler labeler);

    // The script's receiver driver.

    /// From now on index `index` reports as `report` says, with hardware key `key`.
    void DeclareDevice(uint32_t index, RemoteDirective::Report report, const std::string &key);
    /// What the maximum device number query gives from now on.
    void SetMaxDevices(uint32_t count);
    /// How the coming attach goes; without `maxdevices` the count becomes one more than the
    /// highest index declared so far.
    void PrepareAttach(RemoteDirective::AttachAs how, int32_t openResult);

    /// A new window for registration `name` of `kind`, whose posts are printed.
    uint32_t NewRegistrationWindow(const std::string &name, uint32_t kind);

    /// True while this process holds a slot; then `SlotDevice` is its device entry.
    bool HoldsSlot() const { return slotHeld_; }
    uint32_t SlotDevice() const { return slotDevice_; }

    // The virtual clock, in ms from 0.

    uint64_t Now() const { return now_; }
    /// The timer due first at or before `end` (equal times: lowest id first): the clock moves
    /// to its due time, it is set to come again a period later, and its id is returned in
    /// `*id`. False when none is due by then.
    bool TakeDueTimer(uint64_t end, uint32_t *id);
    void AdvanceTo(uint64_t time) { now_ = time; }

    // RemoteHost.
    void PostMessage(uint32_t window, uint32_t message, uint32_t wParam, int32_t lParam) override;
    int32_t GetDeviceHardwareKey(uint32_t index, char *key, uint32_t size) override;
    uint32_t CreateDriverWindow() override;
    int32_t TakeSlot(uint32_t window) override;
    void DestroyDriverWindow(uint32_t window) override;
    void ReleaseSlot(int32_t slot) override;
    void SetTimer(uint32_t id, uint32_t periodMs) override;
    void KillTimer(uint32_t id) override;
    int32_t OpenDriver(uint32_t window) override;
    int32_t CloseDriver(uint32_t window) override;
    int32_t GetVersion(uint32_t *version) override;
    int32_t GetMaximumDeviceNumber(uint32_t *count) override;
    int32_t GetDeviceCapabilities(uint32_t index, uint32_t capability, uint32_t *flags) override;
    int32_t EnableMsg(uint32_t window, uint32_t message, uint32_t wParam, int32_t lParam,
                      uint32_t *registration) override;
    int32_t DisableMsg(uint32_t registration) override;
    int32_t SendDeviceCommand(uint32_t index, uint32_t value, uint32_t command) override;
    int16_t CurrentMode() override { return currentMode_; }
    void SetCurrentMode(int16_t mode) override { currentMode_ = mode; }
    void PublishSlotDevice(int32_t slot, uint32_t device) override;

private:
    struct Declared {
        RemoteDirective::Report report;
        std::string key;
    };
    struct Timer {
        uint64_t due;
        uint32_t period;
    };
    struct Registration {
        std::string name;
        uint32_t kind;
    };

    FILE *out_;
    DeviceLabeler labeler_;
    std::map<uint32_t, Declared> declared_;
    bool maxDevicesSet_ = false;
    uint32_t maxDevices_ = 0;
    RemoteDirective::AttachAs attachAs_ = RemoteDirective::AttachAs::Normal;
    int32_t openResult_ = 0;
    bool slotHeld_ = false;
    uint32_t slotDevice_ = 0;
    int16_t currentMode_;
    uint64_t now_ = 0;
    std::map<uint32_t, Timer> timers_;
    std::map<uint32_t, Registration> windows_;
    uint32_t nextWindow_ = 2; // 1 is the driver's window
};

} // namespace rctl
