// The runtime directory: where it is, and that only its owner's private directory is used.
#include "child_process.h"

#include "platform/shared/runtime_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using platform::ChooseRuntimeDirectory;
using platform::PrepareRuntimeDirectory;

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

TEST_F(PrepareTest, CreatesPrivateDirectoryAndTightensAnOpenOne)
{
    std::string fresh = Sub("fresh");
    ASSERT_TRUE(PrepareRuntimeDirectory(fresh));
    EXPECT_EQ(ModeOf(fresh), 0700u);

    std::string open = Sub("open");
    ASSERT_EQ(mkdir(open.c_str(), 0777), 0);
    chmod(open.c_str(), 0777);
    ASSERT_TRUE(PrepareRuntimeDirectory(open));
    EXPECT_EQ(ModeOf(open), 0700u);

    setenv("IRR_RUNTIME_DIR", fresh.c_str(), 1);
    EXPECT_EQ(platform::RuntimeDirectory(), fresh);
}

TEST_F(PrepareTest, RefusesLinksFilesAndMissingParents)
{
    std::string target = Sub("target");
    ASSERT_TRUE(PrepareRuntimeDirectory(target));
    std::string link = Sub("link");
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    EXPECT_FALSE(PrepareRuntimeDirectory(link));

    std::string file = Sub("file");
    close(creat(file.c_str(), 0600));
    EXPECT_FALSE(PrepareRuntimeDirectory(file));
    EXPECT_FALSE(PrepareRuntimeDirectory(Sub("no/such/parent")));
    EXPECT_FALSE(PrepareRuntimeDirectory(""));

    setenv("IRR_RUNTIME_DIR", link.c_str(), 1);
    EXPECT_EQ(platform::RuntimeDirectory(), "");
}

TEST_F(PrepareTest, RefusesDirectoryOfAnotherUser)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to give a directory to another user";
    std::string theirs = Sub("theirs");
    ASSERT_EQ(mkdir(theirs.c_str(), 0700), 0);
    ASSERT_EQ(chown(theirs.c_str(), 65534, 65534), 0);
    EXPECT_FALSE(PrepareRuntimeDirectory(theirs));
}

} // namespace
