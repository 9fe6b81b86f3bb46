// SPDX-License-Identifier: MIT
// Finding a kernel input key from part of its name, as a person types it: "vol" for
// KEY_VOLUMEUP and KEY_VOLUMEDOWN.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rctl {

/// The kernel key name `typed` is, compared without case and with "KEY_" optional
/// ("volumeup", "key_volumeup"); nothing when it is none.
std::optional<std::string> ExactInputKey(std::string_view typed);

/// The kernel key names `typed` may stand for, at most `limit`: the exact one first, then
/// those whose words after "KEY_" begin with it, then those that hold it, each in the kernel's
/// order. Case does not matter; empty text offers nothing.
std::vector<std::string> CompleteInputKey(std::string_view typed, size_t limit = 8);

} // namespace rctl
