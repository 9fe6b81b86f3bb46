// SPDX-License-Identifier: MIT
// libFuzzer target: any text as a remote replay script. A malformed script must be refused
// with a line number inside it and a message without control characters; a script that is
// read must run through the remote control driver without fault.
#include "tests/remote/fuzz/fuzz_target.h"
#include "tests/remote/worked_example.h"
#include "tests/support/temp_dir.h"
#include "tools/rctl/replay/remote_replay_run.h"
#include "tools/rctl/replay/remote_replay_script.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// Keeps each run short: time advances at most this far in one script.
constexpr uint64_t kMaxScriptMs = 20000;

// The keymaps the replay tests use, in a directory made once for the whole run and removed at
// its end.
struct KeymapDirectory : irrtest::TempDir {
    KeymapDirectory() : TempDir("remote-fuzz-")
    {
        Write("ravonel.bin", irrtest::WorkedExample());
        Write("SWAP.bin", irrtest::SwapExample());
        Write("BROKEN.bin", std::vector<uint8_t>{1, 2, 3});
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);
    std::istringstream in(text);
    std::vector<rctl::RemoteDirective> script;
    int errorLine = 0;
    std::string error;
    if (!rctl::ReadRemoteReplayScript(in, &script, &errorLine, &error)) {
        const int lines = static_cast<int>(std::count(text.begin(), text.end(), '\n')) + 1;
        if (errorLine < 1 || errorLine > lines || error.empty())
            __builtin_trap();
        for (const char c : error) {
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
                __builtin_trap();
        }
        return 0;
    }
    uint64_t waited = 0;
    for (const rctl::RemoteDirective &d : script) {
        if (d.kind == rctl::RemoteDirective::Kind::Wait)
            waited += d.count;
    }
    if (waited > kMaxScriptMs)
        return 0;
    static FILE *sink = std::fopen("/dev/null", "w");
    static const KeymapDirectory keymaps;
    rctl::PlayRemoteReplayScript(script, keymaps.path(), sink);
    return 0;
}
