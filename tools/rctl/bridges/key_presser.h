// SPDX-License-Identifier: MIT
// The remote's key events as key events of the system: each press, auto-repeat and release of a
// key that has an input key, sent to a keyboard, and every key it pressed released at the end.
#pragma once

#include "platform/keyboard/key_sink.h"
#include "tools/rctl/bridges/key_notices.h"
#include "tools/rctl/names/input_bindings.h"

#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace rctl {

/// Presses, repeats and releases input keys on a keyboard as the remote's keys go. A release
/// lets go of the input key its press sent, whatever mode the device is in by then; an input key
/// that two remote keys hold is released when the last of them is.
class KeyPresser {
public:
    explicit KeyPresser(platform::KeySink &sink) : sink_(sink) {}

    /// What one remote key event sent: the input key and its value; nothing when it sent none
    /// (a key without an input key, a repeat or release of a key not pressed here).
    struct Sent {
        uint16_t input;
        platform::KeyValue value;
    };
    /// Sends what `event` means for the input key of `binding` (null: the key has none).
    std::optional<Sent> Handle(const RemoteKeyEvent &event, const InputBinding *binding);

    /// Releases each of `inputs`, held here or not: a bridge that was killed before it could
    /// release its keys leaves them down (an X server repeats them) until someone releases
    /// them. A bridge calls it at its start, with every input key it may press, before it
    /// presses any; a keyboard takes no notice of the release of a key that is not down.
    void ReleaseLeftDown(const std::vector<uint16_t> &inputs);
    /// Releases every input key still held; returns how many.
    size_t ReleaseAll();
    /// Input keys down now.
    size_t Held() const { return down_.size(); }

private:
    platform::KeySink &sink_;
    std::map<std::pair<uint16_t, uint16_t>, uint16_t> held_; // (device, key code): input key
    std::map<uint16_t, int> down_;                           // input key: remote keys holding it
};

} // namespace rctl
