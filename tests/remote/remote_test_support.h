// Shared pieces of the remote driver's tests: a directory of the test's own, an allocator that
// counts and fails on request, and (from worked_example.h) the worked example keymap.
#pragma once

#include "remote/block_allocator.h"
#include "support/temp_dir.h"
#include "tests/remote/worked_example.h"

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

} // namespace irrtest
