// libFuzzer target: any text as a remote replay script. A malformed script must be refused
// with a line number inside it and a message without control characters; a script that is
// read must run through the remote control driver without fault.
#include "tests/remote/fuzz/fuzz_target.h"
#include "tests/remote/worked_example.h"
#include "tools/rctl/remote_replay_run.h"
#include "tools/rctl/remote_replay_script.h"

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

void WriteFile(const std::string &path, const std::vector<uint8_t> &bytes)
{
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

// The keymaps the replay tests use, in a directory made once for the whole run and removed at
// its end.
class KeymapDirectory {
public:
    KeymapDirectory()
    {
        std::string pattern = std::filesystem::temp_directory_path() / "remote-fuzz-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr)
            std::abort();
        path_ = pattern + "/";
        WriteFile(path_ + "ravonel.bin", irrtest::WorkedExample());
        WriteFile(path_ + "SWAP.bin", irrtest::SwapExample());
        WriteFile(path_ + "BROKEN.bin", {1, 2, 3});
    }
    ~KeymapDirectory() { std::filesystem::remove_all(path_); }
    const std::string &path() const { return path_; }

private:
    std::string path_;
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
