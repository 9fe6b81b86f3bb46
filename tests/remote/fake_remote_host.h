// SPDX-License-Identifier: MIT
// A host for driving the remote control driver directly: it records posts and timers and
// answers the receiver driver's queries as a test sets them up, so that each answer (a failing
// open, version 0, a full slot table, a failing query) can be chosen. The driver's logic meets
// the real window service and receiver driver only through libravonel's own host, whose tests
// run them for real.
#pragma once

#include "pembrix/pembrix.h"
#include "ravonel/ravonel.h"
#include "remote/remote_host.h"

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace irrtest {

/// One posted message.
struct Post {
    uint32_t window;
    uint32_t message;
    uint32_t wParam;
    int32_t lParam;
    bool operator==(const Post &) const = default;
};

class FakeRemoteHost : public ravonel::RemoteHost {
public:
    /// How the receiver driver answers for one device index.
    struct Device {
        int32_t capabilityResult = WMD_OK;
        uint32_t flags = WMD_CAP_REMOTE;
        int32_t keyResult = WMD_OK;
        std::string key = "NOID";
    };

    // Recorded.
    std::vector<Post> posts;
    std::map<uint32_t, uint32_t> timers; ///< running timers: id to period
    std::vector<std::string> calls;      ///< receiver-driver and window calls, in order
    std::vector<std::string> debugTexts;

    // Answers.
    std::map<uint32_t, Device> devices; ///< by index; others answer as `otherDevices`
    Device otherDevices;
    uint32_t window = 0x51;
    int32_t slot = 3;
    int32_t openResult = WMD_OK;
    int32_t versionResult = WMD_OK;
    uint32_t version = 1;
    int32_t maxResult = WMD_OK;
    uint32_t maxDevices = 1;
    int32_t commandResult = WMD_OK;

    // Shared data.
    int16_t currentMode = RCTL_MODE_ANY;
    std::map<int32_t, uint32_t> slotDevices;

    void PostMessage(uint32_t to, uint32_t message, uint32_t wParam, int32_t lParam) override
    {
        posts.push_back(Post{to, message, wParam, lParam});
    }
    int32_t GetDeviceHardwareKey(uint32_t index, char *key, uint32_t size) override
    {
        const Device &d = Answer(index);
        if (d.keyResult == WMD_OK && d.key.size() < size)
            std::memcpy(key, d.key.c_str(), d.key.size() + 1);
        return d.keyResult;
    }
    uint32_t CreateDriverWindow() override
    {
        calls.push_back("CreateWindow");
        return window;
    }
    int32_t TakeSlot(uint32_t) override { return slot; }
    void DestroyDriverWindow(uint32_t) override { calls.push_back("DestroyWindow"); }
    void ReleaseSlot(int32_t s) override { calls.push_back("ReleaseSlot " + std::to_string(s)); }
    void SetTimer(uint32_t id, uint32_t period) override { timers[id] = period; }
    void KillTimer(uint32_t id) override { timers.erase(id); }
    int32_t OpenDriver(uint32_t) override
    {
        calls.push_back("OpenDriver");
        return openResult;
    }
    int32_t CloseDriver(uint32_t) override
    {
        calls.push_back("CloseDriver");
        return WMD_OK;
    }
    int32_t GetVersion(uint32_t *v) override
    {
        calls.push_back("GetVersion");
        *v = version;
        return versionResult;
    }
    int32_t GetMaximumDeviceNumber(uint32_t *count) override
    {
        calls.push_back("GetMaximumDeviceNumber");
        *count = maxDevices;
        return maxResult;
    }
    int32_t GetDeviceCapabilities(uint32_t index, uint32_t, uint32_t *flags) override
    {
        ++capabilityQueries;
        const Device &d = Answer(index);
        *flags = d.flags;
        return d.capabilityResult;
    }
    int32_t EnableMsg(uint32_t, uint32_t message, uint32_t, int32_t, uint32_t *) override
    {
        calls.push_back("EnableMsg " + std::to_string(message));
        return WMD_OK;
    }
    int32_t DisableMsg(uint32_t) override
    {
        calls.push_back("DisableMsg");
        return WMD_OK;
    }
    int32_t SendDeviceCommand(uint32_t index, uint32_t value, uint32_t command) override
    {
        calls.push_back("SendDeviceCommand " + std::to_string(index) + " " + std::to_string(value) +
                        " " + std::to_string(command));
        return commandResult;
    }
    int16_t CurrentMode() override { return currentMode; }
    void SetCurrentMode(int16_t mode) override { currentMode = mode; }
    void PublishSlotDevice(int32_t s, uint32_t device) override { slotDevices[s] = device; }
    void DebugMessage(const char *text) override { debugTexts.push_back(text); }

    uint32_t capabilityQueries = 0;

private:
    const Device &Answer(uint32_t index) const
    {
        const auto it = devices.find(index);
        return it == devices.end() ? otherDevices : it->second;
    }
};

} // namespace irrtest
