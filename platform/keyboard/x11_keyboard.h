// SPDX-License-Identifier: MIT
// Key events injected into an X server through the XTest extension.
#pragma once

#include "platform/keyboard/key_sink.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

struct xcb_connection_t;

namespace platform {

struct X11Library;

/// Fakes key presses and releases on an X server's core keyboard through XTest, on a
/// connection of its own. Each kernel key is sent as the keycode that the server's keyboard
/// mapping gives its keysym (input_keysyms.h); a keysym the mapping lacks is bound to a keycode
/// that has none, for as long as the keyboard is open, and the keycode is cleared again when it
/// closes. One such keyboard at a time per display, of any process: it owns the X selection
/// kClaimSelection while open (the server lets it go when the connection ends, however the
/// process ended). A second would send every key twice, and free keycodes the first still uses.
class X11Keyboard final : public KeySink {
public:
    /// The selection the open keyboard of a display owns.
    static constexpr const char *kClaimSelection = "_RCTL_KEYS";

    /// Connects to `displayName`, checks that the server offers XTest, claims the display and
    /// finds a keycode for each of `codes`. On failure returns null and sets `*why`, e.g.
    /// "cannot open X display :5", or "another rctl keys sends keys to X display :5 already".
    static std::unique_ptr<X11Keyboard> Open(const std::string &displayName,
                                             const std::vector<uint16_t> &codes, std::string *why);
    ~X11Keyboard() override;
    X11Keyboard(const X11Keyboard &) = delete;
    X11Keyboard &operator=(const X11Keyboard &) = delete;

    /// A press fakes a KeyPress, a release a KeyRelease. A repeat sends nothing: the server
    /// repeats a held key itself, at its keyboard's rate, as it does for every keyboard (and
    /// takes no notice of a press of a key that is down). Keys without a keycode are not sent.
    void Key(uint16_t code, KeyValue value) override;

    /// The X keycode key `code` is sent as, or 0 when it has none.
    uint8_t Keycode(uint16_t code) const;
    /// The keys bound to keycodes of their own because the mapping lacked their keysyms.
    const std::vector<uint16_t> &Bound() const { return bound_; }
    /// The keys with no keycode at all (the mapping had no free keycode left for them).
    const std::vector<uint16_t> &Unmapped() const { return unmapped_; }
    /// False once the connection to the server broke; keys are then dropped.
    bool IsConnected() const { return !lost_; }

private:
    X11Keyboard(const X11Library *x, xcb_connection_t *connection) : x_(x), connection_(connection)
    {
    }
    bool Claim(const std::string &displayName, std::string *why);
    bool MapKeys(const std::vector<uint16_t> &codes, std::string *why);

    const X11Library *x_;
    xcb_connection_t *connection_;
    std::map<uint16_t, uint8_t> keycodes_;
    std::vector<uint8_t> boundKeycodes_; // cleared again at close
    uint8_t keysymsPerKeycode_ = 0;
    std::vector<uint16_t> bound_;
    std::vector<uint16_t> unmapped_;
    bool lost_ = false;
};

} // namespace platform
