// SPDX-License-Identifier: MIT
#include "tools/rctl/bridges/key_presser.h"

namespace rctl {

using platform::KeyValue;

std::optional<KeyPresser::Sent> KeyPresser::Handle(const RemoteKeyEvent &event,
                                                   const InputBinding *binding)
{
    const std::pair<uint16_t, uint16_t> key{event.device, event.code};
    auto held = held_.find(key);
    if (event.phase == KeyPhase::Released) {
        if (held == held_.end())
            return std::nullopt;
        // The input key comes from the press, not from `binding`, which may have changed since.
        const uint16_t input = held->second;
        held_.erase(held);
        // With two remote keys on one input key the count is 2: the first release leaves 1 and
        // sends nothing, the second reaches 0 and lets go.
        if (--down_[input] > 0)
            return std::nullopt; // another remote key still holds it
        down_.erase(input);
        sink_.Key(input, KeyValue::Released);
        return Sent{input, KeyValue::Released};
    }
    // A repeat, or a press of a key already down (its release was lost): the key repeats.
    if (held != held_.end()) {
        sink_.Key(held->second, KeyValue::Repeated);
        return Sent{held->second, KeyValue::Repeated};
    }
    // A repeat without a recorded press is dropped too, so an input key goes down only on a press.
    if (event.phase != KeyPhase::Pressed || binding == nullptr || binding->input == 0)
        return std::nullopt;
    held_[key] = binding->input;
    // The count is read before it is raised: the first holder finds 0 and presses, a second finds
    // 1 and repeats.
    const KeyValue value = down_[binding->input]++ == 0 ? KeyValue::Pressed : KeyValue::Repeated;
    sink_.Key(binding->input, value);
    return Sent{binding->input, value};
}

void KeyPresser::ReleaseLeftDown(const std::vector<uint16_t> &inputs)
{
    for (uint16_t input : inputs) {
        // Input keys held through this object are skipped, which keeps `down_` true to what the
        // sink was sent.
        if (down_.count(input) == 0)
            sink_.Key(input, KeyValue::Released);
    }
}

size_t KeyPresser::ReleaseAll()
{
    const size_t released = down_.size();
    for (const auto &[input, holders] : down_)
        sink_.Key(input, KeyValue::Released);
    // Both maps are emptied together: a release arriving later finds no entry in `held_` and
    // cannot take a count below zero.
    down_.clear();
    held_.clear();
    return released;
}

} // namespace rctl
