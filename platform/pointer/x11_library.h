// SPDX-License-Identifier: MIT
// The parts of the X protocol client library (XCB) and of its XTest binding that pointer and
// key injection use, loaded at run time so that the platform library also runs on machines
// without X11 libraries.
#pragma once

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <string>

namespace platform {

/// Entry points of libxcb and libxcb-xtest, resolved once per process.
struct X11Library {
    decltype(&::xcb_connect) Connect;
    decltype(&::xcb_connection_has_error) ConnectionHasError;
    decltype(&::xcb_disconnect) Disconnect;
    decltype(&::xcb_flush) Flush;
    decltype(&::xcb_get_extension_data) GetExtensionData;
    decltype(&::xcb_get_setup) GetSetup;
    decltype(&::xcb_get_keyboard_mapping) GetKeyboardMapping;
    decltype(&::xcb_get_keyboard_mapping_reply) GetKeyboardMappingReply;
    decltype(&::xcb_get_keyboard_mapping_keysyms) GetKeyboardMappingKeysyms;
    decltype(&::xcb_change_keyboard_mapping) ChangeKeyboardMapping;
    // What a keyboard uses to claim its display (a selection owned by a window of its own).
    decltype(&::xcb_setup_roots_iterator) SetupRootsIterator;
    decltype(&::xcb_generate_id) GenerateId;
    decltype(&::xcb_create_window) CreateWindow;
    decltype(&::xcb_intern_atom) InternAtom;
    decltype(&::xcb_intern_atom_reply) InternAtomReply;
    decltype(&::xcb_grab_server) GrabServer;
    decltype(&::xcb_ungrab_server) UngrabServer;
    decltype(&::xcb_get_selection_owner) GetSelectionOwner;
    decltype(&::xcb_get_selection_owner_reply) GetSelectionOwnerReply;
    decltype(&::xcb_set_selection_owner) SetSelectionOwner;
    decltype(&::xcb_test_fake_input) TestFakeInput;
    xcb_extension_t *TestExtension; // xcb_test_id
};

/// The loaded libraries, or null with `*why` set (e.g. "libxcb-xtest.so.0: cannot open shared
/// object file: No such file or directory"). They are loaded on the first call and stay loaded
/// for the life of the process, as the application may use them too.
const X11Library *LoadX11Library(std::string *why);

/// A connection to `displayName` (empty: $DISPLAY) whose server has the XTEST extension, with the
/// loaded libraries in `*library`; null with `*why` set when the libraries, the display or the
/// extension are missing. Close it with `(*library)->Disconnect`.
xcb_connection_t *ConnectForXTest(const std::string &displayName, const X11Library **library,
                                  std::string *why);

} // namespace platform
