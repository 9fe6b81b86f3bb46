// SPDX-License-Identifier: MIT
// Where tests make their files: directories of their own, made fresh and removed by the test.
//
// Tests never use the build tree for this. A clone may live below a directory that other users
// cannot enter (a home directory, a mktemp -d), or at a path so deep that Unix socket names in
// it pass their 108-byte limit; the system's temporary directory has neither problem.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace irrtest {

/// The root below which tests make their directories: $IRR_TEST_TMP when set (for a person
/// who wants the files elsewhere), else the system's temporary directory ($TMPDIR or /tmp).
inline std::filesystem::path TestTempRoot()
{
    const char *base = std::getenv("IRR_TEST_TMP");
    if (base != nullptr && *base != '\0')
        return base;
    std::error_code ignored;
    std::filesystem::path system = std::filesystem::temp_directory_path(ignored);
    return system.empty() ? std::filesystem::path("/tmp") : system;
}

/// Makes a fresh directory named `prefix` plus six random characters, mode 0700, below `root`
/// (created when missing). Returns its path, or an empty string when it cannot be made.
inline std::string MakeTempDir(const std::string &prefix,
                               const std::filesystem::path &root = TestTempRoot())
{
    std::error_code ignored;
    std::filesystem::create_directories(root, ignored);
    std::string pattern = (root / (prefix + "XXXXXX")).string();
    return mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
}

/// The root for things another user must reach (tests that act as a second user): /tmp,
/// whose parents every user can enter, whatever $TMPDIR or $IRR_TEST_TMP say.
inline std::filesystem::path SharedTempRoot()
{
    return "/tmp";
}

/// A fresh directory of the caller's own (MakeTempDir), removed with everything in it at the end.
/// Used by tests, fuzz targets and benchmarks alike, so it needs no test framework: a system
/// whose temporary directory cannot be written is no place to run them, and it says so and stops.
class TempDir {
public:
    explicit TempDir(const std::string &prefix = "test-",
                     const std::filesystem::path &root = TestTempRoot())
        : path_(MakeTempDir(prefix, root))
    {
        if (path_.empty()) {
            std::fprintf(stderr, "cannot make a directory below %s\n", root.c_str());
            std::abort();
        }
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
    std::string Write(const std::string &name, std::string_view bytes) const
    {
        std::string file = path_ + name;
        std::ofstream(file, std::ios::binary | std::ios::trunc)
            .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return file;
    }
    std::string Write(const std::string &name, const std::vector<uint8_t> &bytes) const
    {
        return Write(name,
                     std::string_view(reinterpret_cast<const char *>(bytes.data()), bytes.size()));
    }

private:
    std::string path_;
};

} // namespace irrtest
