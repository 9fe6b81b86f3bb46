// SPDX-License-Identifier: MIT
// The settings store where someone else could have a hand in its directory: what it trusts,
// what it follows, what it writes, and what killed writers leave. Real files throughout; the
// cases with a second user need root and skip without it.
#include "platform/registry/reg_file.h"
#include "platform/registry/registry.h"

#include "tests/support/temp_config_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <thread>

using platform::RegKey;
using platform::RegRoot;
using platform::RegStatus;

namespace {

constexpr uid_t kOtherUser = 65534;
const std::string kValid = "[HKEY_LOCAL_MACHINE\\K]\n\"V\"=\"1\"\n";

RegStatus SetV(const std::string &text)
{
    RegKey key;
    RegStatus status = platform::CreateRegKey(RegKey::Root(RegRoot::LocalMachine), "K", &key);
    return status == RegStatus::Ok ? platform::SetRegString(key, "V", text) : status;
}

std::string ReadV(RegStatus *status)
{
    RegKey key;
    char buffer[64] = {};
    uint32_t size = sizeof buffer - 1;
    *status = platform::OpenRegKey(RegKey::Root(RegRoot::LocalMachine), "K", &key);
    if (*status == RegStatus::Ok)
        *status = platform::QueryRegValue(key, "V", nullptr, buffer, &size);
    return buffer;
}

class SettingsSafetyTest : public ::testing::Test {
protected:
    std::string Sub(const std::string &name) const { return dir_.path() + "/" + name; }
    irrtest::TempConfigDir dir_;
};

// Directories and files the store must not trust: each is refused for reading and writing,
// with a problem that names it, and nothing anywhere is created or changed. The cases with
// another user are the ones where root would otherwise write where that user steers it.
TEST_F(SettingsSafetyTest, RefusesWhatAnotherUserCouldSteer)
{
    struct Case {
        const char *what;
        bool needsOtherUser;
        // Sets up the configuration directory `config` (made, mode 0700, ours) and a directory
        // `outside` of ours next to it; returns the path the problem must name.
        std::string (*setUp)(const std::string &config, const std::string &outside);
    };
    const Case cases[] = {
        {"directory anyone may write to", false,
         [](const std::string &config, const std::string &) {
             chmod(config.c_str(), 0777);
             return config;
         }},
        {"file anyone may write to", false,
         [](const std::string &config, const std::string &) {
             irrtest::WriteWholeFile(config + "/local_machine.reg", kValid);
             chmod((config + "/local_machine.reg").c_str(), 0666);
             return config + "/local_machine.reg";
         }},
        {"lock file that is a link", false,
         [](const std::string &config, const std::string &outside) {
             irrtest::WriteWholeFile(config + "/local_machine.reg", kValid);
             symlink((outside + "/planted").c_str(), (config + "/local_machine.reg.lock").c_str());
             return config + "/local_machine.reg.lock";
         }},
        {"directory of another user linking to our file", true,
         [](const std::string &config, const std::string &outside) {
             irrtest::WriteWholeFile(outside + "/mine.reg", kValid);
             symlink((outside + "/mine.reg").c_str(), (config + "/local_machine.reg").c_str());
             lchown((config + "/local_machine.reg").c_str(), kOtherUser, kOtherUser);
             chown(config.c_str(), kOtherUser, kOtherUser);
             return config;
         }},
        {"directory of another user with a lock link", true,
         [](const std::string &config, const std::string &outside) {
             symlink((outside + "/planted").c_str(), (config + "/local_machine.reg.lock").c_str());
             chown(config.c_str(), kOtherUser, kOtherUser);
             return config;
         }},
        {"directory of another user with a file we cannot parse", true,
         [](const std::string &config, const std::string &outside) {
             irrtest::WriteWholeFile(outside + "/mine.reg", "not a settings file\n");
             symlink((outside + "/mine.reg").c_str(), (config + "/local_machine.reg").c_str());
             chown(config.c_str(), kOtherUser, kOtherUser);
             return config;
         }},
        {"file of another user", true,
         [](const std::string &config, const std::string &) {
             irrtest::WriteWholeFile(config + "/local_machine.reg", kValid);
             chown((config + "/local_machine.reg").c_str(), kOtherUser, kOtherUser);
             return config + "/local_machine.reg";
         }},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsOtherUser && geteuid() != 0) {
            std::printf("skipped '%s': needs root to act with a second user\n", c.what);
            continue;
        }
        const std::string config = Sub("config" + std::to_string(n));
        const std::string outside = Sub("outside" + std::to_string(n++));
        ASSERT_EQ(mkdir(config.c_str(), 0700), 0);
        ASSERT_EQ(mkdir(outside.c_str(), 0700), 0);
        const std::string named = c.setUp(config, outside);
        setenv("IRR_CONFIG_DIR", config.c_str(), 1);
        const std::string configBefore = irrtest::ListDirectory(config);
        const std::string outsideBefore = irrtest::ListDirectory(outside);
        const std::string mineBefore = irrtest::ReadWholeFile(outside + "/mine.reg");

        EXPECT_NE(SetV("2"), RegStatus::Ok);
        RegStatus read;
        ReadV(&read);
        std::string problem;
        EXPECT_NE(platform::CheckSettingsFile(RegRoot::LocalMachine, &problem), RegStatus::Ok);
        EXPECT_EQ(problem.rfind(named + ": ", 0), 0u) << problem;

        EXPECT_EQ(irrtest::ListDirectory(config), configBefore);
        EXPECT_EQ(irrtest::ListDirectory(outside), outsideBefore);
        EXPECT_EQ(irrtest::ReadWholeFile(outside + "/mine.reg"), mineBefore);
        chown(config.c_str(), 0, 0);
        chmod(config.c_str(), 0700);
        if (c.needsOtherUser || std::string(c.what).find("lock") != std::string::npos)
            continue;
        EXPECT_NE(read, RegStatus::Ok) << "read from a file that may not be trusted";
    }
}

// A settings file of one's own may be a link (dotfile managers make them): written through to
// its target, which keeps its mode, and the link stays. A link to nothing is an error that
// names it, and is left a link.
TEST_F(SettingsSafetyTest, AnOwnLinkIsWrittenThroughAndADanglingOneIsNamed)
{
    const std::string dotfiles = Sub("dotfiles");
    ASSERT_EQ(mkdir(dotfiles.c_str(), 0700), 0);
    const std::string link = dir_.machineFile();
    ASSERT_EQ(symlink((dotfiles + "/machine.reg").c_str(), link.c_str()), 0);

    RegStatus status;
    ReadV(&status);
    EXPECT_EQ(status, RegStatus::BadFile);
    EXPECT_EQ(SetV("1"), RegStatus::BadFile);
    std::string problem;
    EXPECT_EQ(platform::CheckSettingsFile(RegRoot::LocalMachine, &problem), RegStatus::BadFile);
    EXPECT_EQ(problem, link + ": a symbolic link to " + dotfiles +
                           "/machine.reg, which does not exist; create that file or remove the "
                           "link");
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(irrtest::ListDirectory(dotfiles), "");

    irrtest::WriteWholeFile(dotfiles + "/machine.reg", kValid);
    ASSERT_EQ(chmod((dotfiles + "/machine.reg").c_str(), 0640), 0);
    EXPECT_EQ(SetV("2"), RegStatus::Ok);
    EXPECT_EQ(ReadV(&status), "2");
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    struct stat st {};
    ASSERT_EQ(stat((dotfiles + "/machine.reg").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(irrtest::ListDirectory(dotfiles), "machine.reg ");
}

// The store never writes a file it would then refuse to read: one limit for both, and the
// file as it was stays readable.
TEST_F(SettingsSafetyTest, NeverWritesAFileItWouldRefuseToRead)
{
    // 20 bytes short of the limit.
    std::string text = kValid;
    const size_t target = platform::kMaxSettingsFileBytes - 20;
    while (target - text.size() > 1002)
        text += "; " + std::string(998, 'x') + "\n";
    text += std::string(target - text.size() - 1, ';') + "\n";
    ASSERT_EQ(text.size(), target);
    irrtest::WriteWholeFile(dir_.machineFile(), text);

    EXPECT_EQ(SetV("a value long enough to go beyond the limit"), RegStatus::TooLarge);
    EXPECT_TRUE(irrtest::ReadWholeFile(dir_.machineFile()) == text) << "the file was changed";
    RegStatus status;
    EXPECT_EQ(ReadV(&status), "1");
    EXPECT_EQ(status, RegStatus::Ok);
    EXPECT_EQ(SetV("2"), RegStatus::Ok); // a change that fits is still made
    EXPECT_STREQ(platform::RegStatusText(RegStatus::TooLarge),
                 "the file would grow beyond 1048576 bytes, the most the store reads; remove "
                 "values or comments from it first");
}

// Whoever warns about unusable settings files names each reason once: a directory in the way
// of both files is one problem; two broken files are two.
TEST_F(SettingsSafetyTest, UnusableFilesAreReportedOncePerReason)
{
    EXPECT_TRUE(platform::UnusableSettingsProblems().empty());

    irrtest::WriteWholeFile(dir_.machineFile(), "[HKEY_LOCAL_MACHINE\\K]\n\"V\"=\"1\n");
    irrtest::WriteWholeFile(dir_.userFile(), "not a settings file\n");
    const std::vector<std::string> two = platform::UnusableSettingsProblems();
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0].rfind(dir_.machineFile() + ": line 2: ", 0), 0u) << two[0];
    EXPECT_EQ(two[1].rfind(dir_.userFile() + ": line 1: ", 0), 0u) << two[1];

    const std::string notADirectory = Sub("plain-file");
    irrtest::WriteWholeFile(notADirectory, "");
    setenv("IRR_CONFIG_DIR", notADirectory.c_str(), 1);
    const std::vector<std::string> one = platform::UnusableSettingsProblems();
    setenv("IRR_CONFIG_DIR", dir_.path().c_str(), 1);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_NE(one[0].find(notADirectory), std::string::npos) << one[0];
}

// A file with old Mac line ends (CR only) is read line by line, not as one long comment.
TEST_F(SettingsSafetyTest, AFileOfCarriageReturnsIsReadLineByLine)
{
    irrtest::WriteWholeFile(dir_.machineFile(), "; mine\r[HKEY_LOCAL_MACHINE\\K]\r\"V\"=\"7\"\r");
    RegStatus status;
    EXPECT_EQ(ReadV(&status), "7");
    EXPECT_EQ(SetV("8"), RegStatus::Ok);
    EXPECT_EQ(irrtest::ReadWholeFile(dir_.machineFile()),
              "; mine\r[HKEY_LOCAL_MACHINE\\K]\r\"V\"=\"8\"\r");
}

// Writers killed half-way leave temporary files behind; the next writer, holding the lock,
// removes them, and only them.
TEST_F(SettingsSafetyTest, TemporaryFilesOfKilledWritersAreRemovedByTheNextWriter)
{
    ASSERT_EQ(SetV("1"), RegStatus::Ok);
    for (int round = 0; round < 20; ++round) {
        const pid_t writer = fork();
        if (writer == 0) {
            for (int i = 0;; ++i)
                SetV(std::to_string(i));
        }
        std::this_thread::sleep_for(std::chrono::microseconds(500 + 300 * round));
        kill(writer, SIGKILL);
        waitpid(writer, nullptr, 0);
    }
    // At least one, even if no kill above came at the right moment.
    irrtest::WriteWholeFile(Sub("local_machine.reg.tmp-0123456789abcdef"), "half a fil");
    irrtest::WriteWholeFile(Sub("local_machine.reg.tmp-keep"), "not a temporary file");
    irrtest::WriteWholeFile(Sub("current_user.reg.tmp-0123456789abcdef"), "another root's");

    EXPECT_EQ(SetV("done"), RegStatus::Ok);
    EXPECT_EQ(irrtest::ListDirectory(dir_.path()),
              "current_user.reg.tmp-0123456789abcdef local_machine.reg local_machine.reg.lock "
              "local_machine.reg.tmp-keep ");
    RegStatus status;
    EXPECT_EQ(ReadV(&status), "done");
}

} // namespace
