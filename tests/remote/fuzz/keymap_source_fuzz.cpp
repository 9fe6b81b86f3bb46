// SPDX-License-Identifier: MIT
// libFuzzer target: any text as a keymap source. The parser must answer every input with a
// keymap or with problems that name a line of the text, and what it accepts must compile.
#include "remote/keymap_source/keymap_image.h"
#include "remote/keymap_source/keymap_source.h"
#include "tests/remote/fuzz/fuzz_target.h"

#include <algorithm>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string_view text(reinterpret_cast<const char *>(data), size);
    std::vector<keymap_source::SourceProblem> problems;
    auto keymap = keymap_source::ReadKeymapSource(text, problems);
    int lines = static_cast<int>(std::count(text.begin(), text.end(), '\n')) + 1;
    for (const keymap_source::SourceProblem &p : problems) {
        if (p.line < 0 || p.line > lines || p.message.empty())
            __builtin_trap();
    }
    if (keymap) {
        std::vector<uint8_t> image = keymap_source::EncodeKeymap(*keymap);
        if (!keymap_source::CheckKeymapFile(image).errors.empty())
            __builtin_trap();
    }
    return 0;
}
