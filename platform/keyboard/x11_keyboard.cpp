// SPDX-License-Identifier: MIT
#include "platform/keyboard/x11_keyboard.h"

#include "platform/keyboard/input_keysyms.h"
#include "platform/pointer/x11_library.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

constexpr xcb_keysym_t kNoSymbol = 0;

// The server's keyboard mapping: keysyms per keycode from the first keycode on.
struct KeyboardMapping {
    uint8_t firstKeycode = 0;
    uint8_t perKeycode = 0;
    std::vector<uint32_t> keysyms;

    size_t KeycodeCount() const { return perKeycode ? keysyms.size() / perKeycode : 0; }
    uint32_t At(size_t keycodeIndex, size_t column) const
    {
        return keysyms[keycodeIndex * perKeycode + column];
    }
};

bool ReadMapping(const X11Library &x, xcb_connection_t *connection, KeyboardMapping *mapping)
{
    const xcb_setup_t *setup = x.GetSetup(connection);
    const uint8_t first = setup->min_keycode;
    const auto count = static_cast<uint8_t>(setup->max_keycode - setup->min_keycode + 1);
    xcb_get_keyboard_mapping_reply_t *reply = x.GetKeyboardMappingReply(
        connection, x.GetKeyboardMapping(connection, first, count), nullptr);
    if (reply == nullptr)
        return false;
    const xcb_keysym_t *keysyms = x.GetKeyboardMappingKeysyms(reply);
    mapping->firstKeycode = first;
    mapping->perKeycode = reply->keysyms_per_keycode;
    mapping->keysyms.assign(keysyms, keysyms + size_t{count} * reply->keysyms_per_keycode);
    std::free(reply); // XCB's replies are the caller's to free
    return mapping->perKeycode > 0;
}

bool IsFree(const KeyboardMapping &mapping, size_t index)
{
    for (size_t column = 0; column < mapping.perKeycode; ++column) {
        if (mapping.At(index, column) != kNoSymbol)
            return false;
    }
    return true;
}

} // namespace

std::unique_ptr<X11Keyboard> X11Keyboard::Open(const std::string &displayName,
                                               const std::vector<uint16_t> &codes, std::string *why)
{
    const X11Library *x = nullptr;
    xcb_connection_t *connection = ConnectForXTest(displayName, &x, why);
    if (connection == nullptr)
        return nullptr;
    std::unique_ptr<X11Keyboard> keyboard(new X11Keyboard(x, connection));
    if (!keyboard->Claim(displayName, why) || !keyboard->MapKeys(codes, why))
        return nullptr;
    return keyboard;
}

// Owns kClaimSelection with a window of this connection, unless someone owns it already. The
// server is grabbed between the look and the claim, so that of two keyboards opening at once
// one claims and the other sees it.
bool X11Keyboard::Claim(const std::string &displayName, std::string *why)
{
    xcb_intern_atom_reply_t *atom = x_->InternAtomReply(
        connection_,
        x_->InternAtom(connection_, 0, static_cast<uint16_t>(std::strlen(kClaimSelection)),
                       kClaimSelection),
        nullptr);
    if (atom == nullptr) {
        *why = "the X server did not make the atom " + std::string(kClaimSelection);
        return false;
    }
    const xcb_atom_t selection = atom->atom;
    std::free(atom);
    const xcb_window_t window = x_->GenerateId(connection_);
    const xcb_window_t root = x_->SetupRootsIterator(x_->GetSetup(connection_)).data->root;
    x_->CreateWindow(connection_, XCB_COPY_FROM_PARENT, window, root, -1, -1, 1, 1, 0,
                     XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    x_->GrabServer(connection_);
    xcb_get_selection_owner_reply_t *owner = x_->GetSelectionOwnerReply(
        connection_, x_->GetSelectionOwner(connection_, selection), nullptr);
    const bool unowned = owner != nullptr && owner->owner == XCB_NONE;
    std::free(owner);
    if (unowned)
        x_->SetSelectionOwner(connection_, window, selection, XCB_CURRENT_TIME);
    x_->UngrabServer(connection_);
    // A round trip: the claim holds before any keycode is bound.
    owner = x_->GetSelectionOwnerReply(connection_, x_->GetSelectionOwner(connection_, selection),
                                       nullptr);
    const xcb_window_t after = owner != nullptr ? owner->owner : XCB_NONE;
    std::free(owner);
    if (after == window)
        return true;
    *why = after != XCB_NONE
               ? "another rctl keys sends keys to X display " + displayName +
                     " already (it owns the X selection " + kClaimSelection +
                     "); one is enough, a second would send every key twice"
               : "the X server did not give the selection " + std::string(kClaimSelection);
    return false;
}

bool X11Keyboard::MapKeys(const std::vector<uint16_t> &codes, std::string *why)
{
    KeyboardMapping mapping;
    if (!ReadMapping(*x_, connection_, &mapping)) {
        *why = "the X server did not give its keyboard mapping";
        return false;
    }
    keysymsPerKeycode_ = mapping.perKeycode;
    size_t nextFree = 0;
    for (uint16_t code : codes) {
        const uint32_t keysym = KeysymForInputKey(code);
        size_t index = 0;
        while (index < mapping.KeycodeCount() && mapping.At(index, 0) != keysym)
            ++index;
        if (index == mapping.KeycodeCount()) {
            // Not in the mapping: bind it to the next keycode without keysyms, in both
            // columns that the shift level chooses between.
            while (nextFree < mapping.KeycodeCount() && !IsFree(mapping, nextFree))
                ++nextFree;
            if (nextFree == mapping.KeycodeCount()) {
                unmapped_.push_back(code);
                continue;
            }
            index = nextFree++;
            std::vector<xcb_keysym_t> row(mapping.perKeycode, kNoSymbol);
            row[0] = keysym;
            if (row.size() > 1)
                row[1] = keysym;
            const auto keycode = static_cast<uint8_t>(mapping.firstKeycode + index);
            x_->ChangeKeyboardMapping(connection_, 1, keycode, mapping.perKeycode, row.data());
            boundKeycodes_.push_back(keycode);
            bound_.push_back(code);
        }
        keycodes_[code] = static_cast<uint8_t>(mapping.firstKeycode + index);
    }
    // A round trip, so that the server has bound the keycodes before the first key is sent.
    KeyboardMapping after;
    if (!boundKeycodes_.empty() && !ReadMapping(*x_, connection_, &after)) {
        *why = "the X server did not take the keycodes bound for keys it had no keysym for";
        return false;
    }
    return true;
}

X11Keyboard::~X11Keyboard()
{
    if (!lost_ && !boundKeycodes_.empty()) {
        const std::vector<xcb_keysym_t> empty(keysymsPerKeycode_, kNoSymbol);
        for (uint8_t keycode : boundKeycodes_)
            x_->ChangeKeyboardMapping(connection_, 1, keycode, keysymsPerKeycode_, empty.data());
        // A round trip: the server has freed them before anyone can see this keyboard gone.
        KeyboardMapping after;
        ReadMapping(*x_, connection_, &after);
    }
    x_->Disconnect(connection_);
}

uint8_t X11Keyboard::Keycode(uint16_t code) const
{
    auto it = keycodes_.find(code);
    return it != keycodes_.end() ? it->second : 0;
}

void X11Keyboard::Key(uint16_t code, KeyValue value)
{
    const uint8_t keycode = Keycode(code);
    if (lost_ || keycode == 0 || value == KeyValue::Repeated)
        return;
    const uint8_t type = value == KeyValue::Released ? XCB_KEY_RELEASE : XCB_KEY_PRESS;
    x_->TestFakeInput(connection_, type, keycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    // A broken connection fails quietly in XCB (never ends the process); note it once.
    if (x_->Flush(connection_) <= 0 || x_->ConnectionHasError(connection_))
        lost_ = true;
}

} // namespace platform
