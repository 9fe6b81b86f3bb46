// SPDX-License-Identifier: MIT
// The settings store on real files in a directory of the test's own.
#include "platform/registry/registry.h"

#include "tests/support/temp_config_dir.h"
#include "tests/support/unusable_file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

using platform::RegKey;
using platform::RegRoot;
using platform::RegStatus;

namespace {

// Built on first use and shared by the tests, which pass it as the parent of their keys.
const RegKey &Machine()
{
    static const RegKey root = RegKey::Root(RegRoot::LocalMachine);
    return root;
}

// Gives 0 if the file cannot be examined. A write that replaces the file by renaming a new one
// over it changes this number, so an equal number shows that no replacement took place.
ino_t Inode(const std::string &path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// gtest builds a new fixture object for each test, so each one starts with a directory of its own
// and no settings file.
class RegistryTest : public ::testing::Test {
protected:
    irrtest::TempConfigDir dir;
};

} // namespace

TEST_F(RegistryTest, OpenFailsForAMissingKeyAndCreateMakesIt)
{
    RegKey key;
    EXPECT_EQ(platform::OpenRegKey(Machine(), "Software\\Maker", &key), RegStatus::NotFound);
    EXPECT_FALSE(key.IsOpen());
    EXPECT_EQ(irrtest::ListDirectory(dir.path()), ""); // reading creates nothing

    // One call makes both levels, although neither existed.
    ASSERT_EQ(platform::CreateRegKey(Machine(), "Software\\Maker", &key), RegStatus::Ok);
    EXPECT_TRUE(key.IsOpen());
    EXPECT_EQ(key.path(), "Software\\Maker");
    RegKey sub;
    ASSERT_EQ(platform::CreateRegKey(key, "Global", &sub), RegStatus::Ok);
    EXPECT_EQ(sub.path(), "Software\\Maker\\Global");

    RegKey opened;
    // No one created this key by itself; it exists as the parent of Software\Maker.
    EXPECT_EQ(platform::OpenRegKey(Machine(), "software", &opened), RegStatus::Ok);
    EXPECT_EQ(platform::OpenRegKey(Machine(), "SOFTWARE\\maker\\GLOBAL", &opened), RegStatus::Ok);
    // An empty path opens the parent key itself.
    EXPECT_EQ(platform::OpenRegKey(key, "", &opened), RegStatus::Ok);
    EXPECT_EQ(opened.path(), "Software\\Maker");
    EXPECT_EQ(platform::OpenRegKey(key, "RemoteControl", &opened), RegStatus::NotFound);
    EXPECT_EQ(opened.path(), "Software\\Maker"); // unchanged on failure

    // Creating a key that exists leaves the file alone.
    const ino_t before = Inode(dir.machineFile());
    ASSERT_EQ(platform::CreateRegKey(Machine(), "Software\\Maker\\Global", &sub), RegStatus::Ok);
    EXPECT_EQ(Inode(dir.machineFile()), before);
    // Nothing was done under the user root, so no file for it has appeared.
    EXPECT_EQ(irrtest::ListDirectory(dir.userFile().substr(0, dir.userFile().rfind('/'))),
              "local_machine.reg local_machine.reg.lock ");
}

TEST_F(RegistryTest, QueryReadsAnyTypeAndTellsMissingFromTooLong)
{
    RegKey key;
    ASSERT_EQ(platform::CreateRegKey(Machine(), "K", &key), RegStatus::Ok);
    // With its terminating zero this text fills the 32-byte buffer below exactly, while the next
    // one needs 33 bytes.
    const std::string text31(31, 'a');
    const std::string text32(32, 'b');
    ASSERT_EQ(platform::SetRegString(key, "Fits", text31), RegStatus::Ok);
    ASSERT_EQ(platform::SetRegString(key, "TooLong", text32), RegStatus::Ok);
    const uint32_t number = 0x3034; // the bytes "40" and two zeros
    ASSERT_EQ(platform::SetRegValue(key, "Number", platform::kRegDword, &number, 4), RegStatus::Ok);

    char buffer[32];
    // Carries the buffer's capacity in and the value's length out, so it has to be set again
    // before each query.
    uint32_t size = sizeof buffer;
    uint32_t type = 0;
    ASSERT_EQ(platform::QueryRegValue(key, "Fits", &type, buffer, &size), RegStatus::Ok);
    EXPECT_EQ(type, platform::kRegString);
    EXPECT_EQ(size, 32u); // the text and its terminating zero
    EXPECT_EQ(std::string(buffer), text31);

    // A known filling, so that an untouched buffer can be told from a written one.
    std::memset(buffer, 'x', sizeof buffer);
    size = sizeof buffer;
    EXPECT_EQ(platform::QueryRegValue(key, "TooLong", &type, buffer, &size), RegStatus::MoreData);
    // The size needed is reported even though the value did not fit, so a caller can retry with a
    // larger buffer.
    EXPECT_EQ(size, 33u);
    EXPECT_EQ(buffer[0], 'x'); // nothing written

    size = sizeof buffer;
    EXPECT_EQ(platform::QueryRegValue(key, "Missing", &type, buffer, &size), RegStatus::NotFound);

    size = sizeof buffer;
    ASSERT_EQ(platform::QueryRegValue(key, "number", &type, buffer, &size), RegStatus::Ok);
    EXPECT_EQ(type, platform::kRegDword);
    EXPECT_EQ(size, 4u);
    // The query hands over the bytes of a dword as they are: 34 30 00 00 reads as the text "40",
    // ended by the number's own zeros.
    EXPECT_EQ(std::string(buffer), "40");

    size = 0;
    // Without a buffer the call just asks for the length, and a capacity of 0 is then not reported
    // as MoreData.
    EXPECT_EQ(platform::QueryRegValue(key, "Fits", nullptr, nullptr, &size), RegStatus::Ok);
    EXPECT_EQ(size, 32u);

    EXPECT_NE(irrtest::ReadWholeFile(dir.machineFile()).find("\"Number\"=dword:00003034"),
              std::string::npos);
}

TEST_F(RegistryTest, ClosedHandlesAndUnstorableNamesAreRefused)
{
    RegKey key;
    ASSERT_EQ(platform::CreateRegKey(Machine(), "K", &key), RegStatus::Ok);
    RegKey other;
    // After unescaping, this path has two backslashes in a row and the next one starts with a
    // backslash: both contain an empty part. A line feed is refused because the file holds one
    // entry per line.
    EXPECT_EQ(platform::CreateRegKey(key, "A\\\\B", &other), RegStatus::InvalidArgument);
    EXPECT_EQ(platform::CreateRegKey(key, "\\A", &other), RegStatus::InvalidArgument);
    EXPECT_EQ(platform::CreateRegKey(key, "A\nB", &other), RegStatus::InvalidArgument);
    EXPECT_EQ(platform::SetRegString(key, "Bad\nName", "x"), RegStatus::InvalidArgument);

    platform::CloseRegKey(&key);
    EXPECT_FALSE(key.IsOpen());
    uint32_t size = 0;
    // A closed key gives InvalidHandle rather than NotFound, so a caller can tell its own mistake
    // from a missing value.
    EXPECT_EQ(platform::QueryRegValue(key, "V", nullptr, nullptr, &size), RegStatus::InvalidHandle);
    EXPECT_EQ(platform::SetRegString(key, "V", "x"), RegStatus::InvalidHandle);
    // The empty path, which works on an open key, is refused as well.
    EXPECT_EQ(platform::OpenRegKey(key, "", &other), RegStatus::InvalidHandle);
}

TEST_F(RegistryTest, APersonsEditsAreSeenAndKept)
{
    RegKey key;
    ASSERT_EQ(platform::CreateRegKey(Machine(), "Software\\Maker", &key), RegStatus::Ok);
    ASSERT_EQ(platform::SetRegString(key, "TimeOut", "50"), RegStatus::Ok);

    // A person edits the file by hand, with a comment and Windows line ends.
    irrtest::WriteWholeFile(dir.machineFile(), "; tuned for the kitchen PC\r\n"
                                               "[HKEY_LOCAL_MACHINE\\Software\\Maker]\r\n"
                                               "\"TimeOut\"=\"120\" \r\n");
    char buffer[32];
    uint32_t size = sizeof buffer;
    // The key was opened before the file was overwritten, yet the query gives the new text: an
    // open key holds no old copy of the values.
    ASSERT_EQ(platform::QueryRegValue(key, "TimeOut", nullptr, buffer, &size), RegStatus::Ok);
    EXPECT_STREQ(buffer, "120");

    // Adding a value leaves the hand-edited line alone, down to the blank at its end, and the new
    // line takes the file's CR LF.
    ASSERT_EQ(platform::SetRegString(key, "EventTiming", "16"), RegStatus::Ok);
    EXPECT_EQ(irrtest::ReadWholeFile(dir.machineFile()), "; tuned for the kitchen PC\r\n"
                                                         "[HKEY_LOCAL_MACHINE\\Software\\Maker]\r\n"
                                                         "\"TimeOut\"=\"120\" \r\n"
                                                         "\"EventTiming\"=\"16\"\r\n");
}

TEST_F(RegistryTest, DeletingAValueMakesItMissingAndKeepsTheRest)
{
    // A hand-written file with a comment and a value written twice.
    irrtest::WriteWholeFile(dir.machineFile(), "; mine\n"
                                               "[HKEY_LOCAL_MACHINE\\K]\n"
                                               "\"TimeOut\"=\"120\"\n"
                                               "\"EventTiming\"=\"16\"\n"
                                               "\"timeout\"=\"90\"\n");
    RegKey key;
    ASSERT_EQ(platform::OpenRegKey(Machine(), "K", &key), RegStatus::Ok);
    // Both spellings have to go. If only the last line were removed, the earlier one would take
    // effect again and the value would come back as 120.
    ASSERT_EQ(platform::DeleteRegValue(key, "TIMEOUT"), RegStatus::Ok);

    uint32_t size = 0;
    EXPECT_EQ(platform::QueryRegValue(key, "TimeOut", nullptr, nullptr, &size),
              RegStatus::NotFound);
    EXPECT_EQ(irrtest::ReadWholeFile(dir.machineFile()),
              "; mine\n[HKEY_LOCAL_MACHINE\\K]\n\"EventTiming\"=\"16\"\n");
    // A repeated delete reports that there was nothing to remove.
    EXPECT_EQ(platform::DeleteRegValue(key, "TimeOut"), RegStatus::NotFound);

    key.Close();
    EXPECT_EQ(platform::DeleteRegValue(key, "EventTiming"), RegStatus::InvalidHandle);
}

TEST_F(RegistryTest, ReplacementKeepsPermissionsAndSymbolicLinks)
{
    const std::string elsewhere = dir.path() + "/dotfiles";
    std::filesystem::create_directory(elsewhere);
    irrtest::WriteWholeFile(elsewhere + "/machine.reg", "[HKEY_LOCAL_MACHINE\\K]\n");
    // Set explicitly, so that the expected mode does not depend on the umask of whoever runs the
    // tests.
    ASSERT_EQ(chmod((elsewhere + "/machine.reg").c_str(), 0640), 0);
    ASSERT_EQ(symlink((elsewhere + "/machine.reg").c_str(), dir.machineFile().c_str()), 0);

    RegKey key;
    ASSERT_EQ(platform::OpenRegKey(Machine(), "K", &key), RegStatus::Ok);
    // A rename onto the link's own path would put a plain file in place of the link, so the file
    // it points to is the one that has to be replaced.
    ASSERT_EQ(platform::SetRegString(key, "V", "1"), RegStatus::Ok);

    EXPECT_TRUE(std::filesystem::is_symlink(dir.machineFile()));
    EXPECT_EQ(irrtest::ReadWholeFile(elsewhere + "/machine.reg"),
              "[HKEY_LOCAL_MACHINE\\K]\n\"V\"=\"1\"\n");
    struct stat st {};
    ASSERT_EQ(stat((elsewhere + "/machine.reg").c_str(), &st), 0);
    // The mask drops the file type and keeps the permission bits, including set-user-ID,
    // set-group-ID and sticky.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(irrtest::ListDirectory(elsewhere), "machine.reg "); // no temporary file left
}

// Files the store cannot use: every operation fails, the file stays exactly as it was, and the
// other root's file goes on working.
class UnusableSettingsFile : public RegistryTest,
                             public ::testing::WithParamInterface<const char *> {};

TEST_P(UnusableSettingsFile, EveryOperationFailsAndTheFileIsKept)
{
    std::string original, skipReason;
    // Some kinds cannot be made in every environment; the helper then gives the reason and the
    // test is skipped.
    if (!irrtest::MakeUnusableFile(GetParam(), dir.machineFile(), &original, &skipReason))
        GTEST_SKIP() << skipReason;

    RegKey key;
    // The status may differ from one kind of file to another, so these checks ask only that it is
    // not Ok.
    EXPECT_NE(platform::OpenRegKey(Machine(), "Software\\Maker\\Global", &key), RegStatus::Ok);
    EXPECT_NE(platform::CreateRegKey(Machine(), "Software\\Maker\\Global", &key), RegStatus::Ok);
    // A key unrelated to the file's contents must fail too, since storing it would mean rewriting
    // a file that could not be read.
    EXPECT_NE(platform::CreateRegKey(Machine(), "Other", &key), RegStatus::Ok);
    EXPECT_FALSE(key.IsOpen());
    // The root key needs no successful open, so the query and the set below get past the handle
    // check and reach the file itself.
    const RegKey root = RegKey::Root(RegRoot::LocalMachine);
    uint32_t size = 0;
    EXPECT_NE(platform::QueryRegValue(root, "TimeOut", nullptr, nullptr, &size), RegStatus::Ok);
    EXPECT_NE(platform::SetRegString(root, "TimeOut", "50"), RegStatus::Ok);

    std::string problem;
    EXPECT_NE(platform::CheckSettingsFile(RegRoot::LocalMachine, &problem), RegStatus::Ok);
    // The message has to name the file, so that a person knows which one to repair.
    EXPECT_NE(problem.find("local_machine.reg"), std::string::npos) << problem;

    // The other root has a file of its own and is not affected.
    RegKey user;
    EXPECT_EQ(
        platform::CreateRegKey(RegKey::Root(RegRoot::CurrentUser), "Control Panel\\Mouse", &user),
        RegStatus::Ok);
    EXPECT_EQ(platform::SetRegString(user, "MouseSpeed", "0"), RegStatus::Ok);

    // Comes after all the attempts above, so a change made by any one of them would show here.
    irrtest::ExpectUnusableFileKept(GetParam(), dir.machineFile(), original);
    // Only the files and the lock files: no temporary file was left behind.
    EXPECT_EQ(irrtest::ListDirectory(dir.path()),
              "current_user.reg current_user.reg.lock local_machine.reg local_machine.reg.lock ");
}

// One run for each kind, with the kind as the test's suffix. gtest requires such suffixes to be
// unique and made of letters, digits and underscores, so the kinds' names have to follow that
// rule.
INSTANTIATE_TEST_SUITE_P(Kinds, UnusableSettingsFile,
                         ::testing::ValuesIn(irrtest::kUnusableFileKinds),
                         [](const auto &testParam) { return std::string(testParam.param); });
