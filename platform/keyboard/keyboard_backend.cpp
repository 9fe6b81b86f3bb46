// SPDX-License-Identifier: MIT
#include "platform/keyboard/keyboard_backend.h"

#include "platform/core/log.h"
#include "platform/keyboard/uinput_keyboard.h"
#include "platform/keyboard/x11_keyboard.h"

#include <cstdlib>

namespace platform {

// Opens a keyboard by trying uinput first and the X display second, as far as the wanted name
// allows, and returns the first sink that opens. Failure texts are gathered on the way, so the
// final reason also explains a backend that was passed over. The outcome is logged once, as a
// warning when there is no sink.
KeyboardPlaces KeyboardPlaces::FromProcess()
{
    KeyboardPlaces places;
    const char *display = std::getenv("DISPLAY");
    // An empty variable counts as unset, so the X branch never tries to open a display with an
    // empty name.
    if (display != nullptr && display[0] != '\0')
        places.display = display;
    return places;
}

namespace {

OpenedKeyboard ChooseKeyboard(const std::string &wanted, const KeyboardPlaces &places,
                              const std::string &name, const std::vector<uint16_t> &codes)
{
    OpenedKeyboard opened;
    std::string notes;
    if (wanted == "auto" || wanted == "uinput") {
        std::string why;
        opened.sink = UinputKeyboard::Open(places.uinputPath, name, codes, &why);
        if (opened.sink) {
            opened.backend = "uinput";
            opened.reason = "uinput: " + places.uinputPath + " is writable";
            return opened;
        }
        notes = why;
    }
    if (wanted == "auto" || wanted == "x11") {
        // Stays the reason when there is no display; otherwise a failed X11Keyboard::Open sets its
        // own text.
        std::string why = "no X display ($DISPLAY unset)";
        if (places.display)
            opened.sink = X11Keyboard::Open(*places.display, codes, &why);
        if (opened.sink) {
            opened.backend = "x11";
            opened.reason = "x11: " + (notes.empty() ? "" : notes + "; ") + "X display " +
                            *places.display + " is reachable";
            return opened;
        }
        notes += (notes.empty() ? "" : "; ") + why;
    }
    // A name other than the three known ones skips both branches and arrives here with a null sink
    // and empty reason.
    opened.reason = notes;
    return opened;
}

} // namespace

OpenedKeyboard OpenKeyboard(const std::string &wanted, const KeyboardPlaces &places,
                            const std::string &name, const std::vector<uint16_t> &codes)
{
    OpenedKeyboard opened = ChooseKeyboard(wanted, places, name, codes);
    // The joined "none: " string is a temporary that lives until the call to Log returns, so its
    // pointer is valid there.
    Log(LogCategory::Keyboard, opened.sink ? LogLevel::Info : LogLevel::Warning, "backend %s",
        opened.sink ? opened.reason.c_str() : ("none: " + opened.reason).c_str());
    return opened;
}

} // namespace platform
