// SPDX-License-Identifier: MIT
// Choosing and opening the backend that injects the receiver's pointer events.
#pragma once

#include "platform/pointer/pointer_sink.h"
#include "platform/pointer/recording_pointer_sink.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

/// The backends a pointer sink can be opened on.
enum class PointerBackend {
    Uinput,
    X11,
    Recorder
};

/// The backend a setting asks for: one of the backends, or the automatic choice.
enum class PointerBackendWish {
    Auto,
    Uinput,
    X11,
    Recorder
};

/// The backend's name as settings and reports spell it: "uinput", "x11" or "recorder".
const char *PointerBackendName(PointerBackend backend);

/// Reads "auto", "uinput", "x11" or "recorder" (any case); false for anything else.
bool ParsePointerBackendWish(std::string_view text, PointerBackendWish *wish);

/// Where the backends are looked for. FromProcess() gives the real places; tests point them
/// elsewhere to see every choice without changing the machine.
struct PointerEnvironment {
    /// The uinput device node.
    std::string uinputPath = "/dev/uinput";
    /// The X display to connect to; none when $DISPLAY is unset or empty.
    std::optional<std::string> display;
    /// Room of the recorder when it is chosen.
    size_t recorderCapacity = RecordingPointerSink::kDefaultCapacity;

    /// /dev/uinput and the process's $DISPLAY.
    static PointerEnvironment FromProcess();
};

/// An open pointer backend and why it was chosen.
struct OpenedPointer {
    /// Never null: when nothing else can be opened, a recorder takes the events.
    std::unique_ptr<PointerSink> sink;
    PointerBackend backend = PointerBackend::Recorder;
    /// The backend's name, a colon and why, e.g. "uinput: /dev/uinput is writable" or
    /// "recorder: /dev/uinput: Permission denied; no X display ($DISPLAY unset)".
    std::string reason;
};

/// Opens the backend `wanted` names ("auto", "uinput", "x11", "recorder"). "auto" takes uinput
/// where its device node can be opened for writing and a virtual pointer created, else X11
/// where the display can be reached and offers XTest, else the recorder. A named backend that
/// fails to open, or a name that is not known, falls back as the reason says; no failure is
/// fatal. The result's reason is what a person is shown.
OpenedPointer OpenPointerBackend(std::string_view wanted, const PointerEnvironment &environment);

} // namespace platform
