// SPDX-License-Identifier: MIT
#include "platform/pointer/pointer_backend.h"

#include "platform/core/log.h"
#include "platform/pointer/recording_pointer_sink.h"
#include "platform/pointer/uinput_pointer_sink.h"
#include "platform/pointer/x11_pointer_sink.h"

#include <cstdlib>

namespace platform {

namespace {

// Chooses and opens the sink for pointer output, and records why it was chosen. A wanted name is
// parsed first: auto or an unknown name tries uinput, then X11, then falls back to the recorder,
// while a named backend is tried alone before that same fallback. Each attempt returns a sink or
// null and fills a note either way; the notes are joined into the reason. Every path ends in
// Opened, which builds the result and logs it once.
bool EqualsIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char c = a[i];
        // Only `a` is folded, and only its ASCII letters, so `b` must already be lower case: "X11"
        // matches "x11", but not the other way round.
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != b[i])
            return false;
    }
    return true;
}

// Null when the device cannot be opened; `note` is then the sink's own explanation.
std::unique_ptr<PointerSink> TryUinput(const PointerEnvironment &env, std::string *note)
{
    std::string why;
    auto sink = UinputPointerSink::Open(env.uinputPath, &why);
    *note = sink ? env.uinputPath + " is writable" : why;
    return sink;
}

std::unique_ptr<PointerSink> TryX11(const PointerEnvironment &env, std::string *note)
{
    // Checked first because Open needs a display name, and an empty optional must not be
    // dereferenced.
    if (!env.display) {
        *note = "no X display ($DISPLAY unset)";
        return nullptr;
    }
    std::string why;
    auto sink = X11PointerSink::Open(*env.display, &why);
    *note = sink ? "X display " + *env.display + " is reachable" : why;
    return sink;
}

OpenedPointer Opened(std::unique_ptr<PointerSink> sink, PointerBackend backend,
                     const std::string &why)
{
    OpenedPointer opened;
    opened.sink = std::move(sink);
    opened.backend = backend;
    // The backend's name leads, so a named choice reads "uinput: asked for; " and then the note.
    opened.reason = std::string(PointerBackendName(backend)) + ": " + why;
    Log(LogCategory::Pointer, LogLevel::Info, "backend %s", opened.reason.c_str());
    return opened;
}

// The last resort of both ways of choosing. It has no null result, so the caller gets a sink even
// when no real backend opens.
OpenedPointer Recorder(const PointerEnvironment &env, const std::string &why)
{
    return Opened(std::make_unique<RecordingPointerSink>(env.recorderCapacity),
                  PointerBackend::Recorder, why);
}

// `prefix` carries what came before the automatic choice (an unknown name), or is empty.
OpenedPointer OpenAutomatically(const PointerEnvironment &env, const std::string &prefix)
{
    std::string uinputNote;
    if (auto sink = TryUinput(env, &uinputNote))
        return Opened(std::move(sink), PointerBackend::Uinput, prefix + uinputNote);
    std::string x11Note;
    // Keeps the uinput note although X11 worked, so the reason also tells why the preferred
    // backend was passed over.
    if (auto sink = TryX11(env, &x11Note))
        return Opened(std::move(sink), PointerBackend::X11, prefix + uinputNote + "; " + x11Note);
    return Recorder(env, prefix + uinputNote + "; " + x11Note);
}

OpenedPointer OpenNamed(PointerBackend backend, const PointerEnvironment &env)
{
    std::string note;
    std::unique_ptr<PointerSink> sink;
    if (backend == PointerBackend::Uinput)
        sink = TryUinput(env, &note);
    else if (backend == PointerBackend::X11)
        sink = TryX11(env, &note);
    else
        return Recorder(env, "asked for");
    if (sink)
        return Opened(std::move(sink), backend, "asked for; " + note);
    // A named backend that fails does not lead to the other real one: asking for x11 without a
    // display gives the recorder, with both facts in the reason.
    return Recorder(env, std::string(PointerBackendName(backend)) +
                             " was asked for but cannot be used: " + note);
}

} // namespace

const char *PointerBackendName(PointerBackend backend)
{
    switch (backend) {
    case PointerBackend::Uinput:
        return "uinput";
    case PointerBackend::X11:
        return "x11";
    case PointerBackend::Recorder:
        return "recorder";
    }
    // Reached only by a value outside the enumerators. With no default case above, compilers can
    // warn when a new enumerator is not handled.
    return "recorder";
}

// Leaves `wish` untouched when it returns false.
bool ParsePointerBackendWish(std::string_view text, PointerBackendWish *wish)
{
    // The names must be in lower case, as the comparison folds only the text given.
    static constexpr struct {
        std::string_view name;
        PointerBackendWish wish;
    } kNames[] = {
        {"auto", PointerBackendWish::Auto},
        {"uinput", PointerBackendWish::Uinput},
        {"x11", PointerBackendWish::X11},
        {"recorder", PointerBackendWish::Recorder},
    };
    for (const auto &entry : kNames) {
        if (EqualsIgnoringCase(text, entry.name)) {
            *wish = entry.wish;
            return true;
        }
    }
    return false;
}

PointerEnvironment PointerEnvironment::FromProcess()
{
    PointerEnvironment env;
    const char *display = std::getenv("DISPLAY");
    // An empty DISPLAY counts as unset, so TryX11 reports it missing instead of trying to open it.
    if (display != nullptr && display[0] != '\0')
        env.display = display;
    return env;
}

OpenedPointer OpenPointerBackend(std::string_view wanted, const PointerEnvironment &environment)
{
    PointerBackendWish wish = PointerBackendWish::Auto;
    if (!ParsePointerBackendWish(wanted, &wish)) {
        // An unknown name is no error: "foo" is chosen for as auto is, and the complaint becomes
        // the start of the reason, ahead of the notes.
        return OpenAutomatically(environment, "unknown pointer backend \"" + std::string(wanted) +
                                                  "\" (expected auto, uinput, x11 or recorder), "
                                                  "chosen automatically; ");
    }
    switch (wish) {
    case PointerBackendWish::Uinput:
        return OpenNamed(PointerBackend::Uinput, environment);
    case PointerBackendWish::X11:
        return OpenNamed(PointerBackend::X11, environment);
    case PointerBackendWish::Recorder:
        return OpenNamed(PointerBackend::Recorder, environment);
    // Leaves the switch for the automatic choice below, with no prefix.
    case PointerBackendWish::Auto:
        break;
    }
    return OpenAutomatically(environment, "");
}

} // namespace platform
