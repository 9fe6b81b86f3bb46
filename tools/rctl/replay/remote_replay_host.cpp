// SPDX-License-Identifier: MIT
#include "tools/rctl/replay/remote_replay_host.h"

#include "pembrix/pembrix.h"
#include "ravonel/ravonel.h"

#include <cinttypes>
#include <cstring>

namespace rctl {

namespace {

using Report = RemoteDirective::Report;
using AttachAs = RemoteDirective::AttachAs;

// Registration windows are numbered from 2, so this handle never equals one of them at the start
// of the count.
constexpr uint32_t kDriverWindow = 1;

} // namespace

// The script's side sets up state (declared devices, attach outcome, windows, clock) and the
// `RemoteHost` overrides answer from it. No real time passes: timers fire only when the caller
// asks through `TakeDueTimer`.
ScriptedRemoteHost::ScriptedRemoteHost(FILE *out, DeviceLabeler labeler)
    : out_(out), labeler_(std::move(labeler)), currentMode_(RCTL_MODE_ANY)
{
}

void ScriptedRemoteHost::DeclareDevice(uint32_t index, Report report, const std::string &key)
{
    declared_[index] = Declared{report, key};
}

// The flag makes an explicit count last, even 0, so later attaches no longer derive it from the
// declared devices.
void ScriptedRemoteHost::SetMaxDevices(uint32_t count)
{
    maxDevicesSet_ = true;
    maxDevices_ = count;
}

void ScriptedRemoteHost::PrepareAttach(AttachAs how, int32_t openResult)
{
    attachAs_ = how;
    openResult_ = openResult;
    // Device numbers may have gaps, so the highest index counts and not the map's size: with 0 and
    // 3 declared the result is 4.
    if (!maxDevicesSet_)
        maxDevices_ = declared_.empty() ? 0 : declared_.rbegin()->first + 1;
}

uint32_t ScriptedRemoteHost::NewRegistrationWindow(const std::string &name, uint32_t kind)
{
    const uint32_t window = nextWindow_++;
    windows_[window] = Registration{name, kind};
    return window;
}

// Called repeatedly, this plays out all timers up to `end`. A 100 ms timer set at 0 with `end` 350
// comes at 100, 200 and 300, then the call returns false. The clock is then still at 300;
// `AdvanceTo` covers the rest.
bool ScriptedRemoteHost::TakeDueTimer(uint64_t end, uint32_t *id)
{
    auto first = timers_.end();
    for (auto it = timers_.begin(); it != timers_.end(); ++it) {
        if (first == timers_.end() || it->second.due < first->second.due)
            first = it; // ids ascend, so equal times keep the lowest id
    }
    if (first == timers_.end() || first->second.due > end)
        return false;
    now_ = first->second.due;
    // Counted from the due time and not from `end`, so that no tick is skipped when the caller
    // asks for a long span.
    first->second.due += first->second.period;
    *id = first->first;
    return true;
}

void ScriptedRemoteHost::PostMessage(uint32_t window, uint32_t, uint32_t wParam, int32_t lParam)
{
    const auto it = windows_.find(window);
    // Posts to windows not made by `NewRegistrationWindow`, the driver's own included, print
    // nothing.
    if (it == windows_.end())
        return;
    const Registration &r = it->second;
    if (r.kind == RCTL_NOTIFY_DEVICE) {
        std::fprintf(out_, "%" PRIu64 " post %s %s %d\n", now_, r.name.c_str(),
                     labeler_(static_cast<uint16_t>(wParam)).c_str(), lParam);
    } else {
        std::fprintf(out_, "%" PRIu64 " post %s %04x %d\n", now_, r.name.c_str(), wParam, lParam);
    }
}

int32_t ScriptedRemoteHost::GetDeviceHardwareKey(uint32_t index, char *key, uint32_t size)
{
    const auto it = declared_.find(index);
    // A key as long as `size` is refused because the terminator needs a byte too: 15 characters
    // fit in 16.
    if (it == declared_.end() || it->second.report != Report::Key || it->second.key.size() >= size)
        return WMD_ERR_INVALID;
    std::memcpy(key, it->second.key.c_str(), it->second.key.size() + 1);
    return WMD_OK;
}

uint32_t ScriptedRemoteHost::CreateDriverWindow()
{
    return kDriverWindow;
}

int32_t ScriptedRemoteHost::TakeSlot(uint32_t)
{
    // With noslot the ten slots are held by other processes' windows.
    if (attachAs_ == AttachAs::NoSlot)
        return RCTL_ERR_NOSLOT;
    slotHeld_ = true;
    return 0;
}

void ScriptedRemoteHost::DestroyDriverWindow(uint32_t)
{
    // Timers belong to the driver window, so none may come due after it is gone.
    timers_.clear();
}

void ScriptedRemoteHost::ReleaseSlot(int32_t)
{
    // The device entry is reset along with the slot, so that a later attach does not start with
    // the old one.
    slotHeld_ = false;
    slotDevice_ = 0;
}

void ScriptedRemoteHost::SetTimer(uint32_t id, uint32_t periodMs)
{
    // A period of 0 would leave the due time unchanged in `TakeDueTimer`, and a caller looping on
    // it would never finish.
    const uint32_t period = periodMs < 1 ? 1 : periodMs;
    // Setting an id again replaces its timer and restarts the wait from now.
    timers_[id] = Timer{now_ + period, period};
}

void ScriptedRemoteHost::KillTimer(uint32_t id)
{
    timers_.erase(id);
}

int32_t ScriptedRemoteHost::OpenDriver(uint32_t)
{
    return attachAs_ == AttachAs::OpenDriverFails ? openResult_ : WMD_OK;
}

int32_t ScriptedRemoteHost::CloseDriver(uint32_t)
{
    return WMD_OK;
}

int32_t ScriptedRemoteHost::GetVersion(uint32_t *version)
{
    *version = attachAs_ == AttachAs::VersionZero ? 0 : 1;
    return WMD_OK;
}

int32_t ScriptedRemoteHost::GetMaximumDeviceNumber(uint32_t *count)
{
    *count = maxDevices_;
    return WMD_OK;
}

int32_t ScriptedRemoteHost::GetDeviceCapabilities(uint32_t index, uint32_t, uint32_t *flags)
{
    const auto it = declared_.find(index);
    // An undeclared index is an error, whereas a device declared as `NoCap` succeeds with no
    // capability flags; the two let a script exercise both answers.
    if (it == declared_.end())
        return WMD_ERR_INVALID;
    *flags = it->second.report == Report::NoCap ? 0 : WMD_CAP_REMOTE;
    return WMD_OK;
}

int32_t ScriptedRemoteHost::EnableMsg(uint32_t, uint32_t, uint32_t, int32_t, uint32_t *)
{
    return WMD_OK;
}

int32_t ScriptedRemoteHost::DisableMsg(uint32_t)
{
    return WMD_OK;
}

int32_t ScriptedRemoteHost::SendDeviceCommand(uint32_t, uint32_t, uint32_t)
{
    return WMD_OK;
}

void ScriptedRemoteHost::PublishSlotDevice(int32_t, uint32_t device)
{
    slotDevice_ = device;
}

} // namespace rctl
