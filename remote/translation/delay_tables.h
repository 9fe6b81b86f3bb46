// SPDX-License-Identifier: MIT
// The two delay tables of a device in milliseconds, and their rescaling by a speed percent.
#pragma once

#include "remote/keymaps/keymap_fields.h"

#include <cstdint>

namespace ravonel {

/// Selector of `ScaleDelayTable` that picks the initial delays; any other picks the intervals.
inline constexpr int32_t kScaleInitialDelays = 3;

/// Allocates the K·8-byte block of both tables and fills them from the image's delay pairs
/// (× 50 ms). 0, or RCTL_ERR_NOMEM (-1) when the block cannot be had, as for K = 0.
int32_t BuildDelayTables(KeymapFields &device, uint16_t keyCount, BlockAllocator &allocator);

/// The single-precision factor for a speed percent outside 0 to 100: P × 0.01f, or P × 0.01f + 1
/// when P is negative, rounded once. 1 for 0 to 100.
float SpeedFactor(int32_t percent);

/// `entry` times `factor`, formed exactly and truncated toward zero; the low 32 bits.
uint32_t ScaleDelay(uint32_t entry, float factor);

/// Rescales the current contents of one table by its percent: selector 3 the initial delays by
/// `initialDelayPercent`, any other the repeat intervals by `repeatIntervalPercent`. A percent
/// from 0 to 100 leaves the table alone.
void ScaleDelayTable(KeymapFields &device, int32_t selector);

} // namespace ravonel
