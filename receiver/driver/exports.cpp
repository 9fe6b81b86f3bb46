// SPDX-License-Identifier: MIT
// The exported functions of libpembrix.so, with C linkage, and their ordinal table.
#include "pembrix/pembrix.h"

#include "receiver/driver/driver.h"
#include "receiver/driver/shared_data.h"
#include "receiver/tick/scan_code.h"

#include <cstring>

namespace {

// The one hardware key the driver reports: no identifier of its own.
constexpr char kHardwareKey[] = "NOID";
constexpr uint32_t kVersion = 1;
constexpr uint32_t kDeviceCount = 1;

} // namespace

extern "C" {

// Nothing is set up here; the process's driver is created by the first open or close.
int32_t WmdAttach(void)
{
    return WMD_OK;
}

// Gives back no slots: a window stays registered until WmdCloseDriver, or until a repair finds it
// gone.
int32_t WmdDetach(void)
{
    return WMD_OK;
}

void WmdSendScanCode(uint32_t wParam, uint32_t lParam)
{
    // Goes straight to the shared data without creating the driver or its keeper. Without shared
    // data the word is dropped.
    if (pembrix::PembrixShared *shared = pembrix::ProcessShared())
        pembrix::SendScanCode(*shared, wParam, lParam);
}

int32_t WmdGetDeviceHardwareKey(uint32_t device, char *buffer, uint32_t size)
{
    if (device > 1)
        return WMD_ERR_INVALID;
    // The terminator needs room too: the 4 characters of the key take a buffer of at least 5, and
    // a size of 4 is refused with nothing written.
    if (std::strlen(kHardwareKey) >= size)
        return WMD_ERR_INVALID;
    std::memcpy(buffer, kHardwareKey, sizeof kHardwareKey);
    return WMD_OK;
}

// The arguments are ignored and nothing is written through the pointer, so a caller learns nothing
// from it despite WMD_OK.
int32_t WmdEnableMsg(uint32_t, uint32_t, uint32_t, int32_t, uint32_t *)
{
    return WMD_OK;
}

int32_t WmdDisableMsg(uint32_t)
{
    return WMD_OK;
}

int32_t WmdGetDeviceCapabilities(uint32_t device, uint32_t capability, uint32_t *flags)
{
    // Compared as a whole value, not tested as a bit: a request that combines the flag with others
    // is refused, and `flags` is then left untouched.
    if (capability != WMD_CAP_REMOTE || device != 0)
        return WMD_ERR_INVALID;
    *flags = WMD_CAP_REMOTE;
    return WMD_OK;
}

int32_t WmdEnableDevice(void)
{
    return WMD_OK;
}

int32_t WmdDisableDevice(void)
{
    return WMD_OK;
}

int32_t WmdGetMaximumDeviceNumber(uint32_t *count)
{
    *count = kDeviceCount;
    return WMD_OK;
}

int32_t WmdGetVersion(uint32_t *version)
{
    *version = kVersion;
    return WMD_OK;
}

// May block: when no receiver runs, it is started before this returns, and while another process
// holds the run lock the open retries for about 5 seconds.
int32_t WmdOpenDriver(uint32_t window)
{
    return pembrix::ProcessDriver().OpenDriver(window);
}

// May wait up to about 2 seconds for the receiver to let go of its port. A window that was never
// opened gives WMD_ERR_TABLE.
int32_t WmdCloseDriver(uint32_t window)
{
    return pembrix::ProcessDriver().CloseDriver(window);
}

int32_t WmdGetDeviceAcceleration(void)
{
    return WMD_OK;
}

int32_t WmdGetDeviceSpeed(void)
{
    return WMD_OK;
}

int32_t WmdSetDeviceSpeed(void)
{
    return WMD_OK;
}

int32_t WmdGetDeviceDoubleClick(void)
{
    return WMD_OK;
}

int32_t WmdSetDeviceDoubleClick(void)
{
    return WMD_OK;
}

int32_t WmdSendDeviceCommand(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t *)
{
    return WMD_OK;
}

// The cast drops the signature, so a caller must cast an entry back to the function's own type
// before calling it.
#define WMD_PROC(f) reinterpret_cast<WmdProc>(&f)

// The index is the ordinal less 200: WmdOpenDriver, 212, is entry 12. The null entry keeps those
// after it in place, so entries are not reordered or removed, and a caller checks for null.
const WmdProc WmdOrdinalTable[WMD_ORDINAL_COUNT] = {
    WMD_PROC(WmdAttach),                 // 200
    WMD_PROC(WmdDetach),                 // 201
    WMD_PROC(WmdSendScanCode),           // 202
    WMD_PROC(WmdGetDeviceHardwareKey),   // 203
    WMD_PROC(WmdEnableMsg),              // 204
    WMD_PROC(WmdDisableMsg),             // 205
    WMD_PROC(WmdGetDeviceCapabilities),  // 206
    WMD_PROC(WmdEnableDevice),           // 207
    WMD_PROC(WmdDisableDevice),          // 208
    WMD_PROC(WmdGetMaximumDeviceNumber), // 209
    WMD_PROC(WmdGetVersion),             // 210
    nullptr,                             // 211: unassigned
    WMD_PROC(WmdOpenDriver),             // 212
    WMD_PROC(WmdCloseDriver),            // 213
    WMD_PROC(WmdGetDeviceAcceleration),  // 214
    WMD_PROC(WmdGetDeviceSpeed),         // 215
    WMD_PROC(WmdSetDeviceSpeed),         // 216
    WMD_PROC(WmdGetDeviceDoubleClick),   // 217
    WMD_PROC(WmdSetDeviceDoubleClick),   // 218
    WMD_PROC(WmdSendDeviceCommand),      // 219
};

#undef WMD_PROC

} // extern "C"
