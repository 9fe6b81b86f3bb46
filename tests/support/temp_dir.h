// Where tests make their files: directories of their own, made fresh and removed by the test.
//
// Tests never use the build tree for this. A clone may live below a directory that other users
// cannot enter (a home directory, a mktemp -d), or at a path so deep that Unix socket names in
// it pass their 108-byte limit; the system's temporary directory has neither problem.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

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

} // namespace irrtest
