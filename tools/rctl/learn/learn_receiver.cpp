// SPDX-License-Identifier: MIT
#include "tools/rctl/learn/learn_receiver.h"

#include "tools/rctl/drivers/busy_driver.h"
#include "tools/rctl/drivers/status_snapshot.h"

#include "pembrix/pembrix.h"
#include "platform/messaging/window_messages.h"
#include "receiver/driver/driver.h"
#include "receiver/driver/shared_data.h"

namespace rctl {

// Gathers the codes of pressed keys from the receiver driver through a message window. Open
// creates the window with this object as its user pointer, then opens the driver on it. Poll
// dispatches messages, during which this procedure appends the low 15 bits of each press to
// pressed_, and then hands the list over. The object must therefore stay where it is for as long
// as the window exists.
int32_t LearnReceiver::WindowProc(uint32_t window, uint32_t message, uint32_t wParam,
                                  int32_t lParam, void *user)
{
    if (message != WM_WMD_SCANCODE)
        return platform::DefaultWindowProcedure(window, message, wParam, lParam);
    const auto word = static_cast<uint32_t>(lParam);
    // A press selects its key; the release that follows says nothing more.
    if (word & WMD_KEY_PRESSED)
        static_cast<LearnReceiver *>(user)->pressed_.push_back(word & 0x7fffu);
    return 0;
}

bool LearnReceiver::Open()
{
    pembrix::PembrixShared *shared = pembrix::ProcessShared();
    window_ = shared ? platform::CreateMessageWindow("rctl", "keymap learn", WindowProc, this) : 0;
    if (window_ == 0) {
        failure_ = "the message service cannot be used; is the runtime directory usable "
                   "($IRR_RUNTIME_DIR, else $XDG_RUNTIME_DIR/irremote)?";
        return false;
    }
    const int32_t opened = WmdOpenDriver(window_);
    if (opened != WMD_OK) {
        failure_ = opened == WMD_ERR_BUSY
                       ? DescribeBusyLock("receiver driver", shared->lock.Holder())
                       : "cannot open the receiver driver (" + std::to_string(opened) +
                             "); 'rctl scancodes' says why";
        // With window_ back at 0 and open_ still false, the destructor has nothing left to undo
        // and Open can be tried again.
        platform::DestroyMessageWindow(window_);
        window_ = 0;
        return false;
    }
    open_ = true;
    return true;
}

LearnReceiver::~LearnReceiver()
{
    // The driver was opened on this window, so it is closed while the window still exists.
    if (open_)
        WmdCloseDriver(window_);
    if (window_ != 0)
        platform::DestroyMessageWindow(window_);
}

std::vector<int64_t> LearnReceiver::Poll(int waitMs)
{
    // Without an open driver this returns at once instead of waiting out `waitMs`.
    if (open_)
        platform::DispatchMessages(waitMs);
    std::vector<int64_t> pressed;
    // The swap empties pressed_, so each press is handed over once.
    pressed.swap(pressed_);
    return pressed;
}

std::string LearnReceiver::Status() const
{
    if (!open_)
        return failure_.empty() ? "the receiver driver is not open" : failure_;
    // Reached only after Open succeeded, which takes shared data that is not null.
    const DriverSnapshot s = TakeDriverSnapshot(*pembrix::ProcessShared());
    if (!s.busy.empty())
        return "press a key on the remote";
    const std::string port =
        s.devicePath.empty() ? s.portName : s.portName + " (" + s.devicePath + ")";
    if (s.receiverWaiting)
        return "waiting for the receiver on " + port;
    return "press a key on the remote (receiver on " + port + ")";
}

} // namespace rctl
