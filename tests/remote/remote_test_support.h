// Shared pieces of the remote driver's tests: a directory of the test's own, an allocator that
// counts and fails on request, and the worked example keymap byte for byte.
#pragma once

#include "remote/block_allocator.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>
#include <vector>

namespace irrtest {

/// A fresh directory of the test's own (see temp_dir.h), removed at the end.
class TempDir {
public:
    TempDir()
    {
        path_ = MakeTempDir("remote-");
        if (path_.empty())
            ADD_FAILURE() << "cannot make a directory under " << TestTempRoot();
        path_ += "/";
    }
    ~TempDir()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    /// The directory, with a trailing slash.
    const std::string &path() const { return path_; }

    /// Writes `bytes` to the file `name` in the directory; returns its path.
    std::string Write(const std::string &name, const std::vector<uint8_t> &bytes) const
    {
        std::string file = path_ + name;
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char *>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        return file;
    }

private:
    std::string path_;
};

/// The heap, counting what is taken and given back, and failing every allocation from the
/// `failFrom`-th on (counting from 1; 0 = never).
class CountingAllocator final : public ravonel::BlockAllocator {
public:
    void *Allocate(size_t bytes) override
    {
        ++attempts;
        if (failFrom != 0 && attempts >= failFrom)
            return nullptr;
        sizes.push_back(bytes);
        return ::operator new(bytes);
    }
    void Free(void *block) override
    {
        ++frees;
        ::operator delete(block);
    }

    int failFrom = 0;
    int attempts = 0;
    int frees = 0;
    std::vector<size_t> sizes; ///< of the allocations that succeeded
};

/// The 96-byte worked example: "Demo Remote", modes 1 and 2, keys answering to codes 5, 6, 7.
inline std::vector<uint8_t> WorkedExample()
{
    static const uint8_t tail[] = {
        0x02, 0x00, 0x03, 0x00,                   // M = 2, K = 3
        0x01, 0x00,                               // row 0: mode 1
        0x10, 0x00, 0x01, 0x00, 0x02, 0x00,       //   16, 1, 2
        0x02, 0x00,                               // row 1: mode 2
        0x20, 0x00, 0x01, 0x00, 0x02, 0x00,       //   32, 1, 2
        0xFF, 0xFF,                               // end of modes
        0x05, 0x00, 0x06, 0x00, 0x07, 0x00,       // key codes
        0x01, 0x00, 0x02, 0x00, 0x02, 0x00,       // flags
        0x02, 0x0A, 0x00, 0x00, 0x00, 0x00,       // delays: repeat, initial
    };
    static_assert(sizeof tail == 40);
    std::vector<uint8_t> file(96, 0x00); // reserved bytes and name padding are zero
    const char name[] = "Demo Remote";
    for (size_t i = 0; name[i]; ++i)
        file[16 + i] = static_cast<uint8_t>(name[i]);
    for (size_t i = 0; i < sizeof tail; ++i)
        file[56 + i] = tail[i];
    return file;
}

} // namespace irrtest
