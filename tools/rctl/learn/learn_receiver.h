// SPDX-License-Identifier: MIT
// The receiver as `rctl keymap learn` uses it: a client of the receiver driver, as
// `rctl scancodes` is, that hands on the codes of the keys pressed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace rctl {

/// The receiver driver opened with a window of this process; closed again on destruction.
class LearnReceiver {
public:
    LearnReceiver() = default;
    ~LearnReceiver();
    LearnReceiver(const LearnReceiver &) = delete;
    LearnReceiver &operator=(const LearnReceiver &) = delete;

    /// Opens the driver; false when it cannot, with the reason in Status().
    bool Open();
    /// Handles the driver's messages for up to `waitMs`; the codes of the keys pressed since
    /// the last call, in order.
    std::vector<int64_t> Poll(int waitMs);
    /// What it waits for, for a person: "press a key on the remote", "waiting for the receiver
    /// on COM1 (/dev/ttyUSB0)", or why the driver is not open.
    std::string Status() const;

private:
    static int32_t WindowProc(uint32_t window, uint32_t message, uint32_t wParam, int32_t lParam,
                              void *user);

    uint32_t window_ = 0;
    bool open_ = false;
    std::string failure_;
    std::vector<int64_t> pressed_;
};

} // namespace rctl
