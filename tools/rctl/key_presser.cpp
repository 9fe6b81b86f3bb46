/*
 * Turns remote key events into presses, repeats and releases of input keys. One map, held_,
 * remembers which input each remote key pressed, and down_ counts the remote keys holding each
 * input, so the two must change together.
 */
#include "tools/rctl/key_presser.h"

namespace rctl {

using platform::KeyValue;

std::optional<KeyPresser::Sent> KeyPresser::Handle(const RemoteKeyEvent &event,
                                                   const InputBinding *binding)
{
    const std::pair<uint16_t, uint16_t> key{event.device, event.code};
    auto held = held_.find(key);
    if (event.phase == KeyPhase::kReleased) {
        if (held == held_.end())
            return std::nullopt;
        // Taken from held_ and not from the binding, so the input that was pressed is released
        // even if the binding is now another or null.
        const uint16_t input = held->second;
        held_.erase(held);
        if (--down_[input] > 0)
            return std::nullopt; // another remote key still holds it
        down_.erase(input);
        sink_.Key(input, KeyValue::kReleased);
        return Sent{input, KeyValue::kReleased};
    }
    // A repeat, or a press of a key already down (its release was lost): the key repeats.
    if (held != held_.end()) {
        sink_.Key(held->second, KeyValue::kRepeated);
        return Sent{held->second, KeyValue::kRepeated};
    }
    if (event.phase != KeyPhase::kPressed || binding == nullptr || binding->input == 0)
        return std::nullopt;
    held_[key] = binding->input;
    // With two remote keys on one input, the first press finds 0 and sends kPressed, the second
    // finds 1 and sends kRepeated.
    const KeyValue value = down_[binding->input]++ == 0 ? KeyValue::kPressed : KeyValue::kRepeated;
    sink_.Key(binding->input, value);
    return Sent{binding->input, value};
}

size_t KeyPresser::ReleaseAll()
{
    // Counts inputs, not remote keys: two keys holding one input give 1.
    const size_t released = down_.size();
    for (const auto &[input, holders] : down_)
        sink_.Key(input, KeyValue::kReleased);
    down_.clear();
    held_.clear();
    return released;
}

} // namespace rctl
