// SPDX-License-Identifier: MIT
// libFuzzer target: any bytes as a keymap file image. The loader must refuse what does not hold
// its tables, and everything it accepts must be readable in full within the image; the keymap
// tool's check and show must cope with the same bytes.
#include "remote/keymap_source/keymap_image.h"
#include "remote/keymaps/keymap_loader.h"
#include "remote/translation/delay_tables.h"
#include "tests/remote/fuzz/fuzz_target.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // A block of exactly the input's size, as the loader reads a file of that size.
    ravonel::MemoryBlock image(ravonel::HeapAllocator(), size);
    if (!image.get())
        return 0;
    if (size)
        std::memcpy(image.get(), data, size);

    ravonel::KeymapFields d;
    if (ravonel::AdoptKeymapImage(d, std::move(image), size, ravonel::HeapAllocator()) == 0) {
        // Touch every word the driver may read: all mode rows with the end word, every table.
        uint32_t sum = 0;
        uint16_t modes = static_cast<uint16_t>(data[56] | data[57] << 8);
        for (size_t w = 0; w <= static_cast<size_t>(modes) * (d.keyCount + 1u); ++w)
            sum += d.modeTable[w];
        for (unsigned n = 0; n < d.keyCount; ++n)
            sum += d.modeRow[n] + d.keyCodes[n] + d.keyFlags[n] + d.keyDelays[2 * n] +
                   d.keyDelays[2 * n + 1] + d.initialDelays[n] + d.repeatIntervals[n];
        sum += static_cast<uint32_t>(ravonel::KeymapHasCommand(d, sum));
        d.initialDelayPercent = static_cast<int32_t>(sum % 1101) - 100;
        d.repeatIntervalPercent = -100;
        ravonel::ScaleDelayTable(d, 3);
        ravonel::ScaleDelayTable(d, 2);
    }

    std::span<const uint8_t> bytes(data, size);
    keymap_source::ImageReport report = keymap_source::CheckKeymapFile(bytes);
    std::string error;
    if (auto keymap = keymap_source::DecodeKeymap(bytes, error)) {
        std::string text = keymap_source::WriteKeymapSource(*keymap);
        std::vector<keymap_source::SourceProblem> problems;
        auto again = keymap_source::ReadKeymapSource(text, problems);
        // A file without errors and notes is well-formed: its source compiles back to it.
        if (report.errors.empty() && report.notes.empty()) {
            if (!again ||
                keymap_source::EncodeKeymap(*again) != std::vector<uint8_t>(data, data + size))
                __builtin_trap();
        }
    }
    return 0;
}
