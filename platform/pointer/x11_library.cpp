// SPDX-License-Identifier: MIT
#include "platform/pointer/x11_library.h"

#include <dlfcn.h>

namespace platform {

namespace {

// Loads the XCB and XTest libraries at run time and opens display connections that can fake input.
// Load opens both libraries and fills one table of entry points, stopping at the first failure and
// keeping its text. LoadX11Library holds that single result for the whole process, and
// ConnectForXTest builds on it, handing out a connection only after the server has proved
// reachable and offers the extension.
struct LoadResult {
    X11Library library{};
    bool loaded = false;
    std::string why;
};

template <typename Pointer>
bool Resolve(void *handle, const char *name, Pointer *out, std::string *why)
{
    void *symbol = dlsym(handle, name);
    if (symbol == nullptr) {
        *why = std::string("missing ") + name;
        return false;
    }
    *out = reinterpret_cast<Pointer>(symbol);
    return true;
}

void *OpenLibrary(const char *soname, std::string *why)
{
    // RTLD_NOW binds the library's undefined symbols here, so an unresolvable function fails the
    // load instead of a later call; RTLD_LOCAL keeps its symbols out of the lookup for libraries
    // loaded afterwards.
    void *handle = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char *error = dlerror();
        *why = error != nullptr ? error : soname;
    }
    return handle;
}

LoadResult Load()
{
    LoadResult r;
    void *xcb = OpenLibrary("libxcb.so.1", &r.why);
    if (xcb == nullptr)
        return r;
    void *xtest = OpenLibrary("libxcb-xtest.so.0", &r.why);
    if (xtest == nullptr)
        return r;
    X11Library &l = r.library;
    // The && chain stops at the first name that cannot be resolved, so the text names that symbol,
    // loaded stays false and the remaining members keep their null from library{}.
    r.loaded =
        Resolve(xcb, "xcb_connect", &l.Connect, &r.why) &&
        Resolve(xcb, "xcb_connection_has_error", &l.ConnectionHasError, &r.why) &&
        Resolve(xcb, "xcb_disconnect", &l.Disconnect, &r.why) &&
        Resolve(xcb, "xcb_flush", &l.Flush, &r.why) &&
        Resolve(xcb, "xcb_get_extension_data", &l.GetExtensionData, &r.why) &&
        Resolve(xcb, "xcb_get_setup", &l.GetSetup, &r.why) &&
        Resolve(xcb, "xcb_get_keyboard_mapping", &l.GetKeyboardMapping, &r.why) &&
        Resolve(xcb, "xcb_get_keyboard_mapping_reply", &l.GetKeyboardMappingReply, &r.why) &&
        Resolve(xcb, "xcb_get_keyboard_mapping_keysyms", &l.GetKeyboardMappingKeysyms, &r.why) &&
        Resolve(xcb, "xcb_change_keyboard_mapping", &l.ChangeKeyboardMapping, &r.why) &&
        Resolve(xcb, "xcb_setup_roots_iterator", &l.SetupRootsIterator, &r.why) &&
        Resolve(xcb, "xcb_generate_id", &l.GenerateId, &r.why) &&
        Resolve(xcb, "xcb_create_window", &l.CreateWindow, &r.why) &&
        Resolve(xcb, "xcb_intern_atom", &l.InternAtom, &r.why) &&
        Resolve(xcb, "xcb_intern_atom_reply", &l.InternAtomReply, &r.why) &&
        Resolve(xcb, "xcb_grab_server", &l.GrabServer, &r.why) &&
        Resolve(xcb, "xcb_ungrab_server", &l.UngrabServer, &r.why) &&
        Resolve(xcb, "xcb_get_selection_owner", &l.GetSelectionOwner, &r.why) &&
        Resolve(xcb, "xcb_get_selection_owner_reply", &l.GetSelectionOwnerReply, &r.why) &&
        Resolve(xcb, "xcb_set_selection_owner", &l.SetSelectionOwner, &r.why) &&
        Resolve(xtest, "xcb_test_fake_input", &l.TestFakeInput, &r.why) &&
        Resolve(xtest, "xcb_test_id", &l.TestExtension, &r.why);
    return r;
}

} // namespace

const X11Library *LoadX11Library(std::string *why)
{
    // A failure is kept as well: later calls report the same text without trying to load again.
    static const LoadResult result = Load(); // thread-safe, once per process
    if (!result.loaded) {
        *why = result.why;
        return nullptr;
    }
    return &result.library;
}

xcb_connection_t *ConnectForXTest(const std::string &displayName, const X11Library **library,
                                  std::string *why)
{
    std::string loadError;
    const X11Library *x = LoadX11Library(&loadError);
    if (x == nullptr) {
        *why = "X11 libraries not available: " + loadError;
        return nullptr;
    }
    xcb_connection_t *connection = x->Connect(displayName.c_str(), nullptr);
    // xcb_connect does not return null on failure but a connection object in an error state, which
    // still has to be disconnected to be released.
    if (x->ConnectionHasError(connection)) {
        x->Disconnect(connection);
        *why = "cannot open X display " + displayName;
        return nullptr;
    }
    // The reply belongs to the connection's extension cache, so it must not be freed here.
    const xcb_query_extension_reply_t *xtest = x->GetExtensionData(connection, x->TestExtension);
    if (xtest == nullptr || !xtest->present) {
        x->Disconnect(connection);
        *why = "X display " + displayName + " has no XTEST extension";
        return nullptr;
    }
    *library = x;
    return connection;
}

} // namespace platform
