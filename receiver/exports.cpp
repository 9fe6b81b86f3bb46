// The exported functions of libpembrix.so, with C linkage.
#include "pembrix/pembrix.h"

#include "receiver/scan_code.h"
#include "receiver/shared_data.h"

extern "C" void WmdSendScanCode(uint32_t wParam, uint32_t lParam)
{
    if (const pembrix::PembrixShared *shared = pembrix::ProcessShared())
        pembrix::SendScanCode(*shared, wParam, lParam);
}
