// SPDX-License-Identifier: MIT
// Settings files the store cannot use, for the tests that show such a file is left alone.
#pragma once

#include "platform/registry/reg_file.h"
#include "tests/support/temp_config_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace irrtest {

/// The kinds of unusable file: parse errors, a file over the size limit, and things that are
/// not readable regular files.
inline constexpr const char *kUnusableFileKinds[] = {"garbage",   "binary", "truncated", "large",
                                                     "directory", "fifo",   "unreadable"};

/// Puts an unusable file of `kind` at `path`; `original` receives its bytes. False, with the
/// reason in `skipReason`, when this machine cannot show that kind.
inline bool MakeUnusableFile(const std::string &kind, const std::string &path,
                             std::string *original, std::string *skipReason)
{
    const std::string valid = "[HKEY_LOCAL_MACHINE\\Software\\Kestrova\\Tavirsona\\CurrentVersion"
                              "\\Driver\\Global]\n\"TimeOut\"=\"120\"\n";
    original->clear();
    if (kind == "garbage") {
        *original = "this is not a settings file {\"TimeOut\": 5}\n";
    } else if (kind == "binary") {
        for (int i = 0; i < 512; ++i)
            original->push_back(static_cast<char>((i * 37 + 11) & 0xff));
    } else if (kind == "truncated") {
        *original = valid.substr(0, valid.size() - 4); // cut inside the quotes
    } else if (kind == "large") {
        *original = valid;
        while (original->size() <= platform::kMaxSettingsFileBytes)
            *original += "; " + std::string(1000, 'x') + "\n";
    } else if (kind == "directory") {
        return std::filesystem::create_directory(path);
    } else if (kind == "fifo") {
        return mkfifo(path.c_str(), 0600) == 0;
    } else if (kind == "unreadable") {
        if (geteuid() == 0) {
            *skipReason = "running as root, which reads any file";
            return false;
        }
        *original = valid;
        WriteWholeFile(path, *original);
        return chmod(path.c_str(), 0) == 0;
    }
    WriteWholeFile(path, *original);
    return true;
}

/// Checks that the unusable file is still exactly what MakeUnusableFile put there.
inline void ExpectUnusableFileKept(const std::string &kind, const std::string &path,
                                   const std::string &original)
{
    if (kind == "directory") {
        EXPECT_TRUE(std::filesystem::is_directory(path));
    } else if (kind == "fifo") {
        EXPECT_TRUE(std::filesystem::is_fifo(path));
    } else {
        chmod(path.c_str(), 0600);
        EXPECT_TRUE(ReadWholeFile(path) == original) << kind << ": the file was changed";
    }
}

} // namespace irrtest
