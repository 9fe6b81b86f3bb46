// SPDX-License-Identifier: MIT
// The runtime directory: where it is, and that only its owner's private directory is used.
#include "tests/support/child_process.h"

#include "platform/shared/runtime_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using platform::ChooseRuntimeDirectory;
using platform::PrepareRuntimeDirectory;
using platform::RuntimeDirStatus;

namespace {

TEST(RuntimeDirectoryTest, ChoosesOverrideThenXdgThenTmp)
{
    struct Case {
        const char *override;
        const char *xdg;
        const char *expected;
    };
    const Case cases[] = {
        {"/x/own", "/run/user/5", "/x/own"},
        {"", "/run/user/5", "/run/user/5/irremote"},
        {nullptr, "/run/user/5", "/run/user/5/irremote"},
        {nullptr, "", "/tmp/irremote-5"},
        {nullptr, nullptr, "/tmp/irremote-5"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ChooseRuntimeDirectory(c.override, c.xdg, 5), c.expected);
}

class PrepareTest : public ::testing::Test {
protected:
    std::string Sub(const char *name) const { return dir_.Path() + "/" + name; }
    static mode_t ModeOf(const std::string &path)
    {
        struct stat st {};
        lstat(path.c_str(), &st);
        return st.st_mode & 07777;
    }
    irrtest::ScopedRuntimeDir dir_;
};

TEST_F(PrepareTest, MakesAPrivateDirectoryWhateverTheUmask)
{
    std::string fresh = Sub("fresh");
    std::string problem;
    const mode_t old = umask(0277);
    const RuntimeDirStatus status = PrepareRuntimeDirectory(fresh, true, &problem);
    umask(old);
    ASSERT_EQ(status, RuntimeDirStatus::Usable) << problem;
    EXPECT_EQ(ModeOf(fresh), 0700u);
    // Looked at again, it is used as it is.
    EXPECT_EQ(PrepareRuntimeDirectory(fresh, false, &problem), RuntimeDirStatus::Usable);

    setenv("IRR_RUNTIME_DIR", fresh.c_str(), 1);
    EXPECT_EQ(platform::RuntimeDirectory(), fresh);
}

// What is found at the path is refused with a sentence that names it and says what to do, and
// is left exactly as it was: no mode is changed, nothing is made in it.
TEST_F(PrepareTest, RefusesWhatIsNotAPrivateDirectoryOfOursAndChangesNothing)
{
    ASSERT_EQ(mkdir(Sub("target").c_str(), 0700), 0);
    struct Case {
        const char *name;
        mode_t mode;      // a directory with this mode, else 0
        const char *kind; // "link", "file", or nullptr for a directory
        const char *says;
    };
    const Case cases[] = {
        {"shared", 01777, nullptr, "has mode 1777"}, {"open", 0777, nullptr, "chmod 700"},
        {"group", 0750, nullptr, "has mode 0750"},   {"link", 0, "link", "symbolic link"},
        {"file", 0, "file", "is not a directory"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Sub(c.name);
        if (c.kind == nullptr) {
            ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
            ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
        } else if (std::string(c.kind) == "link") {
            ASSERT_EQ(symlink(Sub("target").c_str(), path.c_str()), 0);
        } else {
            close(creat(path.c_str(), 0600));
        }
        const mode_t before = ModeOf(path);
        for (bool create : {true, false}) {
            std::string problem;
            EXPECT_EQ(PrepareRuntimeDirectory(path, create, &problem), RuntimeDirStatus::Refused);
            EXPECT_NE(problem.find(path), std::string::npos) << problem;
            EXPECT_NE(problem.find(c.says), std::string::npos) << problem;
            EXPECT_NE(problem.find("IRR_RUNTIME_DIR"), std::string::npos) << problem;
        }
        EXPECT_EQ(ModeOf(path), before);
        setenv("IRR_RUNTIME_DIR", path.c_str(), 1);
        EXPECT_EQ(platform::RuntimeDirectory(), "");
    }
    EXPECT_EQ(ModeOf(Sub("target")), 0700u);
}

TEST_F(PrepareTest, AMissingDirectoryIsMadeOnlyWhenAsked)
{
    std::string problem;
    EXPECT_EQ(PrepareRuntimeDirectory(Sub("later"), false, &problem), RuntimeDirStatus::Missing);
    EXPECT_NE(access(Sub("later").c_str(), F_OK), 0);
    EXPECT_EQ(PrepareRuntimeDirectory(Sub("no/such/parent"), true, &problem),
              RuntimeDirStatus::Refused);
    EXPECT_NE(problem.find("cannot be made"), std::string::npos) << problem;
    EXPECT_EQ(PrepareRuntimeDirectory("", true, &problem), RuntimeDirStatus::Refused);
}

// Another user made the directory first (as anyone can below /tmp): refused, and why.
TEST_F(PrepareTest, RefusesTheDirectoryOfAnotherUserAndSaysWhose)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to give a directory to another user";
    std::string theirs = Sub("theirs");
    ASSERT_EQ(mkdir(theirs.c_str(), 0700), 0);
    ASSERT_EQ(chown(theirs.c_str(), 65534, 65534), 0);
    std::string problem;
    EXPECT_EQ(PrepareRuntimeDirectory(theirs, true, &problem), RuntimeDirStatus::Refused);
    EXPECT_NE(problem.find(theirs + " belongs to user 65534, not to you"), std::string::npos)
        << problem;
    EXPECT_EQ(ModeOf(theirs), 0700u);
}

} // namespace
