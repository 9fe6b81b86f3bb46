// SPDX-License-Identifier: MIT
// Choosing and opening where the remote's keys go as key events.
#pragma once

#include "platform/keyboard/key_sink.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

/// Where a keyboard can be opened: the uinput device node and the X display. FromProcess()
/// gives the real places; tests point them elsewhere.
struct KeyboardPlaces {
    std::string uinputPath = "/dev/uinput";
    /// None when $DISPLAY is unset or empty.
    std::optional<std::string> display;

    /// /dev/uinput and the process's $DISPLAY.
    static KeyboardPlaces FromProcess();
};

/// An open keyboard, and why it was chosen.
struct OpenedKeyboard {
    /// Null when neither backend could be opened.
    std::unique_ptr<KeySink> sink;
    /// "uinput" or "x11"; empty when none.
    std::string backend;
    /// The backend's name, a colon and why, e.g. "uinput: /dev/uinput is writable" or
    /// "x11: /dev/uinput: No such file or directory; X display :0 is reachable"; without a
    /// backend, why neither could be used.
    std::string reason;
};

/// Opens a keyboard for the key `codes`, `wanted` "auto", "uinput" or "x11". "auto" takes a
/// virtual keyboard on uinput, called `name`, where the device node can be opened for writing,
/// else the X display where it answers and offers XTest. A named backend is the only one tried.
OpenedKeyboard OpenKeyboard(const std::string &wanted, const KeyboardPlaces &places,
                            const std::string &name, const std::vector<uint16_t> &codes);

} // namespace platform
