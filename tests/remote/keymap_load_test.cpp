// SPDX-License-Identifier: MIT
// Loading keymap files: the worked example, the file name from the hardware key, the fallback,
// files the loader must refuse without reading outside the image, and KeymapHasCommand.
#include "ravonel/ravonel.h"
#include "remote/keymaps/keymap_layout.h"
#include "remote/keymaps/keymap_loader.h"
#include "remote/keymaps/keymap_places.h"
#include "remote/keymaps/module_directory.h"
#include "tests/remote/remote_test_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using ravonel::KeymapFields;
using ravonel::LoadKeymap;

// The receiver driver's hardware key query, answering with a fixed result and key.
class FixedKey final : public ravonel::HardwareKeySource {
public:
    FixedKey(int32_t result, std::string key) : result_(result), key_(std::move(key)) {}
    int32_t GetDeviceHardwareKey(uint32_t index, char *key, uint32_t size) override
    {
        lastIndex = index;
        std::memset(key, 0, size);
        std::memcpy(key, key_.data(), std::min<size_t>(key_.size(), size));
        return result_;
    }
    uint32_t lastIndex = 0xFFFFFFFF;

private:
    int32_t result_;
    std::string key_;
};

class KeymapLoadTest : public ::testing::Test {
protected:
    int32_t Load(KeymapFields &device, ravonel::HardwareKeySource &keys, uint16_t index = 0)
    {
        return LoadKeymap(device, index, {keys, dir.path(), allocator});
    }

    irrtest::TempDir dir;
    irrtest::CountingAllocator allocator;
    FixedKey noid{0, "NOID"};
};

TEST_F(KeymapLoadTest, WorkedExampleLoads)
{
    dir.Write("ravonel.bin", irrtest::WorkedExample());
    KeymapFields d;
    ASSERT_EQ(Load(d, noid, 7), RCTL_OK);
    EXPECT_EQ(noid.lastIndex, 7u);
    EXPECT_STREQ(d.hardwareKey, "NOID");
    EXPECT_STREQ(d.fileName, "ravonel.bin");
    const uint8_t *image = d.keymap;
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(reinterpret_cast<const uint8_t *>(d.modeTable) - image, 60);
    EXPECT_EQ(reinterpret_cast<const uint8_t *>(d.modeRow) - image, 62);
    EXPECT_EQ(reinterpret_cast<const uint8_t *>(d.keyCodes) - image, 78);
    EXPECT_EQ(reinterpret_cast<const uint8_t *>(d.keyFlags) - image, 84);
    EXPECT_EQ(d.keyDelays - image, 90);
    EXPECT_EQ(d.keyCount, 3);
    EXPECT_EQ(d.modeRow[0], 16);
    EXPECT_EQ(d.keyCodes[2], 7);
    EXPECT_EQ(d.keyFlags[0], ravonel::KEY_REPEAT);
    for (int n = 0; n < 3; ++n) {
        EXPECT_EQ(d.initialDelays[n], n == 0 ? 500u : 0u) << "key " << n;
        EXPECT_EQ(d.repeatIntervals[n], n == 0 ? 100u : 0u) << "key " << n;
    }
    EXPECT_EQ(d.keymapMemory.size(), 96u);
    EXPECT_EQ(d.delayMemory.size(), 3u * 8);
}

TEST_F(KeymapLoadTest, FileNameFromTheHardwareKey)
{
    struct Case {
        const char *what;
        int32_t result;
        std::string key;
        std::vector<std::string> files; // present beside ravonel.bin
        const char *loaded;
    };
    const Case cases[] = {
        {"NOID", 0, "NOID", {"NOID.bin"}, "ravonel.bin"},
        {"NOID is compared case-sensitively", 0, "noid", {"noid.bin"}, "noid.bin"},
        {"failed query", -1, "ABCD", {"ABCD.bin"}, "ravonel.bin"},
        {"positive result is a failure too", 3, "ABCD", {"ABCD.bin"}, "ravonel.bin"},
        {"8 characters, whole", 0, "ABCDEFGH", {"ABCDEFGH.bin"}, "ABCDEFGH.bin"},
        {"9 characters: first and last 7", 0, "123456789", {"13456789.bin"}, "13456789.bin"},
        {"12 characters", 0, "ABCDEFGHIJKL", {"AFGHIJKL.bin"}, "AFGHIJKL.bin"},
        {"23 characters", 0, "A123456789012345ZYXWVUT", {"AZYXWVUT.bin"}, "AZYXWVUT.bin"},
        {"empty key gives .bin", 0, "", {".bin"}, ".bin"},
        {"empty key without .bin", 0, "", {}, "ravonel.bin"},
        {"key-derived file missing", 0, "REMOTE1", {}, "ravonel.bin"},
        {"slash", 0, "../x", {}, "ravonel.bin"},
        {"slash in the part a long key drops", 0, "A/CDEFGHIJKL", {"AFGHIJKL.bin"}, "ravonel.bin"},
        {"dot dot", 0, "..", {"...bin"}, "ravonel.bin"},
        {"backslash", 0, "A\\B", {"A\\B.bin"}, "ravonel.bin"},
        {"control character", 0, "AB\x01", {"AB\x01.bin"}, "ravonel.bin"},
        {"delete character", 0, "AB\x7F", {"AB\x7F.bin"}, "ravonel.bin"},
        {"single dot is harmless", 0, "A.B", {"A.B.bin"}, "A.B.bin"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        irrtest::TempDir here;
        std::vector<uint8_t> fallback = irrtest::WorkedExample();
        here.Write("ravonel.bin", fallback);
        // The key's own file differs from the fallback in its name, so the test can tell.
        std::vector<uint8_t> own = fallback;
        own[16] = 'K';
        for (const std::string &f : c.files)
            here.Write(f, own);
        FixedKey keys(c.result, c.key);
        KeymapFields d;
        ASSERT_EQ(LoadKeymap(d, 0, {keys, here.path(), allocator}), RCTL_OK);
        EXPECT_STREQ(d.fileName, c.loaded);
        bool ownLoaded = d.keymap[16] == 'K';
        EXPECT_EQ(ownLoaded, std::string(c.loaded) != "ravonel.bin");
    }
}

TEST_F(KeymapLoadTest, AKeyOfTwentyFourCharactersIsCutAtTheBuffer)
{
    // The query fills the whole buffer without a NUL; the loader ends the key itself.
    FixedKey keys(0, std::string(24, 'Q'));
    dir.Write("QQQQQQQQ.bin", irrtest::WorkedExample());
    KeymapFields d;
    ASSERT_EQ(Load(d, keys), RCTL_OK);
    EXPECT_EQ(std::strlen(d.hardwareKey), 23u);
    EXPECT_STREQ(d.fileName, "QQQQQQQQ.bin");
}

TEST_F(KeymapLoadTest, NoFileAtAllIsAKeymapError)
{
    FixedKey keys(0, "REMOTE1");
    KeymapFields d;
    EXPECT_EQ(Load(d, keys), RCTL_ERR_KEYMAP);
    EXPECT_STREQ(d.fileName, "ravonel.bin");
    EXPECT_EQ(allocator.attempts, 0);
}

// A keymap that cannot be loaded is named with its directory and the cause, which the library
// logs and rctl shows (it used to be reported only as a receiver driver that could not be
// opened).
TEST_F(KeymapLoadTest, AFailedLoadNamesTheFileAndTheCause)
{
    const struct {
        const char *what;
        std::vector<uint8_t> bytes; // of ravonel.bin; none at all when empty and `absent`
        bool absent;
        const char *cause;
    } cases[] = {
        {"no file", {}, true, "No such file or directory"},
        {"empty", {}, false, "it is empty, longer than 65,535 bytes or no regular file"},
        {"cut short", {1, 0, 2, 0}, false, "shorter than the 60-byte header"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        irrtest::TempDir here;
        if (!c.absent)
            here.Write("ravonel.bin", c.bytes);
        KeymapFields d;
        std::string problem;
        EXPECT_NE(LoadKeymap(d, 0, {noid, here.path(), allocator}, &problem), RCTL_OK);
        EXPECT_EQ(
            problem.rfind("the keymap ravonel.bin in " + here.path() + " cannot be loaded: ", 0),
            0u)
            << problem;
        EXPECT_NE(problem.find(c.cause), std::string::npos) << problem;
    }
}

TEST_F(KeymapLoadTest, DirectoryWithOrWithoutTrailingSlashAndOfAnyLength)
{
    irrtest::TempDir base;
    std::string deep = base.path();
    while (deep.size() < 300)
        deep += "a-directory-name-of-some-length/";
    std::filesystem::create_directories(deep);
    std::string file = deep + "ravonel.bin";
    {
        std::vector<uint8_t> bytes = irrtest::WorkedExample();
        std::FILE *f = std::fopen(file.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    for (std::string d : {deep, deep.substr(0, deep.size() - 1)}) {
        KeymapFields fields;
        EXPECT_EQ(LoadKeymap(fields, 0, {noid, d, allocator}), RCTL_OK) << d;
    }
}

// An installed library keeps its keymaps in the subdirectory "ravonel/"; the build tree keeps
// them beside the library. Each name is looked for beside first, then in the subdirectory.
TEST_F(KeymapLoadTest, KeymapsBesideTheLibraryOrInItsSubdirectory)
{
    struct Case {
        const char *what;
        std::vector<std::string> files; // 'K' marks the file that should be loaded
        const char *key;
        const char *loaded;
    };
    const Case cases[] = {
        {"beside only", {"K:ravonel.bin"}, "NOID", "ravonel.bin"},
        {"subdirectory only", {"K:ravonel/ravonel.bin"}, "NOID", "ravonel.bin"},
        {"beside wins", {"K:ravonel.bin", "ravonel/ravonel.bin"}, "NOID", "ravonel.bin"},
        {"the key's own file in the subdirectory before the default beside",
         {"ravonel.bin", "K:ravonel/REMOTE1.bin"},
         "REMOTE1",
         "REMOTE1.bin"},
        {"the default in the subdirectory when the key has none",
         {"K:ravonel/ravonel.bin"},
         "REMOTE1",
         "ravonel.bin"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        irrtest::TempDir here;
        std::filesystem::create_directory(here.path() + "ravonel");
        for (std::string f : c.files) {
            std::vector<uint8_t> bytes = irrtest::WorkedExample();
            if (f.starts_with("K:")) {
                f = f.substr(2);
                bytes[16] = 'K';
            }
            here.Write(f, bytes);
        }
        FixedKey keys(0, c.key);
        KeymapFields d;
        ASSERT_EQ(LoadKeymap(d, 0, {keys, here.path(), allocator}), RCTL_OK);
        EXPECT_STREQ(d.fileName, c.loaded);
        EXPECT_EQ(d.keymap[16], 'K');
    }
}

// A name beside the library that exists but cannot be opened (here a symbolic link to itself)
// is an error, not a reason to load another file from the subdirectory.
TEST_F(KeymapLoadTest, AFileBesideThatCannotBeOpenedIsNotPassedOver)
{
    irrtest::TempDir here;
    std::filesystem::create_directory(here.path() + "ravonel");
    here.Write("ravonel/ravonel.bin", irrtest::WorkedExample());
    ASSERT_EQ(symlink("ravonel.bin", (here.path() + "ravonel.bin").c_str()), 0);
    errno = 0;
    EXPECT_EQ(ravonel::OpenInModuleDirectory(here.path(), "ravonel.bin"), -1);
    EXPECT_EQ(errno, ELOOP);
}

// Only a regular file is a keymap. Anything else named like one counts as a file that cannot be
// opened: the device falls back to ravonel.bin (not to the subdirectory's file of the same name),
// and a FIFO is found out without waiting for a writer, which this test never provides.
TEST_F(KeymapLoadTest, ANameThatIsNotARegularFileCannotBeOpened)
{
    enum class Kind {
        Directory,
        Fifo,
        Socket,
        LinkToDevice,
        LinkToDirectory
    };
    struct Case {
        const char *what;
        Kind kind;
        int error;
    };
    const Case cases[] = {
        {"directory", Kind::Directory, EISDIR},
        {"FIFO", Kind::Fifo, EINVAL},
        {"socket", Kind::Socket, ENXIO},
        {"link to /dev/null", Kind::LinkToDevice, EINVAL},
        {"link to a directory", Kind::LinkToDirectory, EISDIR},
    };
    auto make = [](Kind kind, const std::string &path) {
        switch (kind) {
        case Kind::Directory:
            return mkdir(path.c_str(), 0700) == 0;
        case Kind::Fifo:
            return mkfifo(path.c_str(), 0600) == 0;
        case Kind::Socket: {
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            if (path.size() >= sizeof address.sun_path)
                return false;
            std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
            const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
            const bool bound =
                fd >= 0 && bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
            if (fd >= 0)
                close(fd); // the socket's file stays
            return bound;
        }
        case Kind::LinkToDevice:
            return symlink("/dev/null", path.c_str()) == 0;
        case Kind::LinkToDirectory:
            return symlink(".", path.c_str()) == 0;
        }
        return false;
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        irrtest::TempDir here;
        std::filesystem::create_directory(here.path() + "ravonel");
        std::vector<uint8_t> own = irrtest::WorkedExample();
        own[16] = 'K';
        here.Write("ravonel/REMOTE1.bin", own);
        here.Write("ravonel.bin", irrtest::WorkedExample());
        ASSERT_TRUE(make(c.kind, here.path() + "REMOTE1.bin")) << std::strerror(errno);

        errno = 0;
        EXPECT_EQ(ravonel::OpenInModuleDirectory(here.path(), "REMOTE1.bin"), -1);
        EXPECT_EQ(errno, c.error) << std::strerror(errno);
        FixedKey keys(0, "REMOTE1");
        KeymapFields d;
        ASSERT_EQ(LoadKeymap(d, 0, {keys, here.path(), allocator}), RCTL_OK);
        EXPECT_STREQ(d.fileName, "ravonel.bin");
        EXPECT_EQ(d.keymap[16], 'D') << "the fallback, not the subdirectory's own file";

        // The same thing as ravonel.bin itself: no keymap, at once.
        irrtest::TempDir bare;
        ASSERT_TRUE(make(c.kind, bare.path() + "ravonel.bin"));
        KeymapFields none;
        EXPECT_EQ(LoadKeymap(none, 0, {noid, bare.path(), allocator}), RCTL_ERR_KEYMAP);
    }
}

// The file is read whole or not used: a read that brings fewer bytes than the size taken just
// before is refused, even when the bytes it did bring would make a keymap. The allocator, called
// between the two, cuts the real file down.
TEST_F(KeymapLoadTest, AFileThatShrinksBeforeTheReadIsRefused)
{
    class ShrinkingAllocator final : public ravonel::BlockAllocator {
    public:
        ShrinkingAllocator(std::string path, off_t size) : path_(std::move(path)), size_(size) {}
        void *Allocate(size_t bytes) override
        {
            if (!shrunk_)
                shrunk_ = truncate(path_.c_str(), size_) == 0;
            return ::operator new(bytes);
        }
        void Free(void *block) override { ::operator delete(block); }
        bool shrunk() const { return shrunk_; }

    private:
        std::string path_;
        off_t size_;
        bool shrunk_ = false;
    };
    for (off_t size : {off_t{0}, off_t{60}, off_t{96}, off_t{99}}) {
        SCOPED_TRACE(size);
        irrtest::TempDir here;
        std::vector<uint8_t> bytes = irrtest::WorkedExample(); // 96 bytes
        bytes.resize(100, 0xCC);                               // bytes after the tables
        const std::string path = here.Write("ravonel.bin", bytes);
        ShrinkingAllocator shrinking(path, size);
        KeymapFields d;
        EXPECT_EQ(LoadKeymap(d, 0, {noid, here.path(), shrinking}), RCTL_ERR_KEYMAP);
        EXPECT_TRUE(shrinking.shrunk());
        EXPECT_EQ(d.keymap, nullptr);
    }
}

TEST_F(KeymapLoadTest, ModuleDirectoryIsTheDirectoryOfTheBinaryHoldingTheLoader)
{
    // Linked statically here, the loader lives in the test program itself.
    std::string self = std::filesystem::canonical("/proc/self/exe").string();
    std::string expected = self.substr(0, self.rfind('/') + 1);
    std::string found = ravonel::ModuleDirectory();
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(std::filesystem::canonical(found).string() + "/", expected);
}

// Files that do not hold what their header promises. ASan checks that the loader reads none of
// the bytes beyond the image, which is allocated at exactly the file's size.
TEST_F(KeymapLoadTest, RefusesFilesThatDoNotHoldTheirTables)
{
    const std::vector<uint8_t> good = irrtest::WorkedExample();
    struct Case {
        std::string what;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases;
    for (size_t n = 0; n < good.size(); ++n)
        cases.push_back({"cut to " + std::to_string(n) + " bytes",
                         std::vector<uint8_t>(good.begin(), good.begin() + static_cast<long>(n))});
    std::vector<uint8_t> noEnd = good;
    noEnd[76] = 0xFE;
    cases.push_back({"no end-of-modes word", noEnd});
    std::vector<uint8_t> moreModes = good;
    moreModes[56] = 3; // three rows claimed, two present: the end word is not where it must be
    cases.push_back({"more modes claimed", moreModes});
    std::vector<uint8_t> fewerModes = good;
    fewerModes[56] = 1; // the word after one row is the second row's id
    cases.push_back({"fewer modes claimed", fewerModes});
    std::vector<uint8_t> huge(62, 0);
    huge[56] = huge[57] = huge[58] = huge[59] = 0xFF;
    cases.push_back({"counts of 65535", huge});
    std::vector<uint8_t> tooLong = good;
    tooLong.resize(65536, 0xAB);
    cases.push_back({"65,536 bytes", tooLong});

    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        irrtest::TempDir here;
        here.Write("ravonel.bin", c.bytes);
        KeymapFields d;
        EXPECT_EQ(LoadKeymap(d, 0, {noid, here.path(), allocator}), RCTL_ERR_KEYMAP);
        EXPECT_EQ(d.initialDelays, nullptr);
    }
}

TEST_F(KeymapLoadTest, IgnoresReservedPaddingAndTrailingBytesUpToTheSizeLimit)
{
    std::vector<uint8_t> bytes = irrtest::WorkedExample();
    for (size_t i = 0; i < 16; ++i)
        bytes[i] = 0xEE;
    for (size_t i = 28; i < 56; ++i)
        bytes[i] = 0xDD; // after the name's NUL at 27
    bytes.resize(65535, 0xCC);
    dir.Write("ravonel.bin", bytes);
    KeymapFields d;
    ASSERT_EQ(Load(d, noid), RCTL_OK);
    EXPECT_EQ(d.initialDelays[0], 500u);
}

TEST_F(KeymapLoadTest, ModeIdsOtherThanTheEndWordAreOrdinaryRows)
{
    std::vector<uint8_t> bytes = irrtest::WorkedExample();
    bytes[60] = 0x00; // row 0: mode 256
    bytes[61] = 0x01;
    dir.Write("ravonel.bin", bytes);
    KeymapFields d;
    ASSERT_EQ(Load(d, noid), RCTL_OK);
    EXPECT_EQ(d.modeTable[0], 256);
    EXPECT_EQ(d.modeRow[0], 16);
}

TEST_F(KeymapLoadTest, MemoryFailures)
{
    // A keymap with one mode and no keys: 64 bytes, but no delay tables can be made.
    std::vector<uint8_t> noKeys(64, 0);
    noKeys[56] = 1;
    noKeys[62] = noKeys[63] = 0xFF;
    struct Case {
        const char *what;
        std::vector<uint8_t> bytes;
        int failFrom;
        int32_t result;
        bool imageKept;
    };
    const Case cases[] = {
        {"image block", irrtest::WorkedExample(), 1, RCTL_ERR_NOMEM, false},
        {"delay block", irrtest::WorkedExample(), 2, RCTL_ERR_NOMEM, true},
        {"no keys", noKeys, 0, RCTL_ERR_NOMEM, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        irrtest::TempDir here;
        here.Write("ravonel.bin", c.bytes);
        irrtest::CountingAllocator failing;
        failing.failFrom = c.failFrom;
        {
            KeymapFields d;
            EXPECT_EQ(LoadKeymap(d, 0, {noid, here.path(), failing}), c.result);
            EXPECT_EQ(d.keymapMemory.get() != nullptr, c.imageKept);
            EXPECT_EQ(d.delayMemory.get(), nullptr);
        }
        EXPECT_EQ(failing.frees, static_cast<int>(failing.sizes.size())) << "freed with the record";
    }
}

TEST_F(KeymapLoadTest, HasCommandLooksAtTheFirstRowOnly)
{
    dir.Write("ravonel.bin", irrtest::WorkedExample());
    KeymapFields d;
    ASSERT_EQ(Load(d, noid), RCTL_OK);
    const uint16_t *secondRow = d.modeTable + 1 + d.keyCount + 1;
    for (const uint16_t *row : {d.modeRow, secondRow}) {
        d.modeRow = row; // as after a switch to mode 2
        EXPECT_TRUE(ravonel::KeymapHasCommand(d, 16));
        EXPECT_TRUE(ravonel::KeymapHasCommand(d, 2));
        EXPECT_TRUE(ravonel::KeymapHasCommand(d, 1));
        EXPECT_FALSE(ravonel::KeymapHasCommand(d, 32));
        EXPECT_FALSE(ravonel::KeymapHasCommand(d, 0));
        EXPECT_TRUE(ravonel::KeymapHasCommand(d, 0x10010)) << "compared as 16 bits";
    }
    KeymapFields empty;
    EXPECT_FALSE(ravonel::KeymapHasCommand(empty, 0));
}

} // namespace

namespace {

// The places of the search, each a directory of its own: the user's and the system's override
// directories and the library's, with the subdirectory an installed library keeps keymaps in.
class KeymapPlacesTest : public ::testing::Test {
protected:
    KeymapPlacesTest()
    {
        for (const char *d : {"user", "system", "library", "library/ravonel"})
            std::filesystem::create_directory(root.path() + d);
    }

    // Writes the worked example as `file` ("user/ravonel.bin"), its name's first letter marking
    // where it lies, so that a test can tell which file was loaded.
    void Place(const std::string &file)
    {
        std::vector<uint8_t> bytes = irrtest::WorkedExample();
        bytes[16] = static_cast<uint8_t>(file[0]);
        root.Write(file, bytes);
    }

    int32_t Load(KeymapFields &device, const std::string &key, std::string *problem = nullptr)
    {
        FixedKey keys(0, key);
        return LoadKeymap(device, 0,
                          {keys,
                           root.path() + "library",
                           allocator,
                           {root.path() + "user", root.path() + "system/"}},
                          problem);
    }

    irrtest::TempDir root;
    irrtest::CountingAllocator allocator;
};

// Place comes first, then the name: a person's ravonel.bin wins over a device's own file that
// the system or the package provides; within a place the device's own file comes first.
TEST_F(KeymapPlacesTest, TheFirstPlaceWithOneOfTheNamesWins)
{
    struct Case {
        const char *what;
        std::vector<std::string> files;
        const char *key;
        const char *loaded; // directory/name, as the record says it
    };
    const Case cases[] = {
        {"the package's alone",
         {"library/ravonel/ravonel.bin"},
         "NOID",
         "library/ravonel/ravonel.bin"},
        {"the user's over the package's",
         {"user/ravonel.bin", "library/ravonel.bin"},
         "NOID",
         "user/ravonel.bin"},
        {"the system's over the package's",
         {"system/ravonel.bin", "library/ravonel.bin"},
         "NOID",
         "system/ravonel.bin"},
        {"the user's over the system's",
         {"user/ravonel.bin", "system/ravonel.bin", "library/ravonel.bin"},
         "NOID",
         "user/ravonel.bin"},
        {"NOID never looks for NOID.bin",
         {"user/NOID.bin", "system/ravonel.bin"},
         "NOID",
         "system/ravonel.bin"},
        {"the device's own file before ravonel.bin in one place",
         {"system/REMOTE1.bin", "system/ravonel.bin"},
         "REMOTE1",
         "system/REMOTE1.bin"},
        {"the user's ravonel.bin over the system's device file",
         {"user/ravonel.bin", "system/REMOTE1.bin"},
         "REMOTE1",
         "user/ravonel.bin"},
        {"the user's ravonel.bin over the package's device file",
         {"user/ravonel.bin", "library/ravonel/REMOTE1.bin"},
         "REMOTE1",
         "user/ravonel.bin"},
        {"the device's file in the package when no override has a keymap",
         {"library/ravonel.bin", "library/ravonel/REMOTE1.bin"},
         "REMOTE1",
         "library/ravonel/REMOTE1.bin"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto &entry : std::filesystem::recursive_directory_iterator(root.path()))
            if (entry.is_regular_file())
                std::filesystem::remove(entry.path());
        for (const std::string &f : c.files)
            Place(f);
        KeymapFields d;
        ASSERT_EQ(Load(d, c.key), RCTL_OK);
        EXPECT_EQ(d.fileDirectory + d.fileName, root.path() + c.loaded);
        EXPECT_EQ(d.keymap[16], c.loaded[0]) << "the bytes of that file";
    }
}

// In an override directory, a name that is not a regular file is passed over for the next
// place, found out without waiting (a FIFO's writer never comes), and the search says so.
TEST_F(KeymapPlacesTest, ANameThatIsNoRegularFileIsPassedOver)
{
    ASSERT_EQ(mkfifo((root.path() + "user/ravonel.bin").c_str(), 0600), 0);
    ASSERT_EQ(mkdir((root.path() + "system/ravonel.bin").c_str(), 0700), 0);
    Place("library/ravonel.bin");
    KeymapFields d;
    std::vector<std::string> passedOver;
    FixedKey keys(0, "NOID");
    ASSERT_EQ(LoadKeymap(d, 0,
                         {keys,
                          root.path() + "library",
                          allocator,
                          {root.path() + "user", root.path() + "system"},
                          &passedOver}),
              RCTL_OK);
    EXPECT_EQ(d.fileDirectory, root.path() + "library/");
    EXPECT_EQ(d.keymap[16], 'l');
    ASSERT_EQ(passedOver.size(), 2u);
    EXPECT_EQ(passedOver[0], root.path() + "user/ravonel.bin: not a regular file");
    EXPECT_EQ(passedOver[1], root.path() + "system/ravonel.bin: not a regular file");
}

// A file that opens but is no keymap is not passed over: the warning names it, in its place.
TEST_F(KeymapPlacesTest, ABrokenFileOfOnesOwnIsNamedNotHidden)
{
    root.Write("user/ravonel.bin", std::vector<uint8_t>{1, 2, 3});
    Place("library/ravonel.bin");
    KeymapFields d;
    std::string problem;
    EXPECT_EQ(Load(d, "NOID", &problem), RCTL_ERR_KEYMAP);
    EXPECT_EQ(
        problem.rfind("the keymap ravonel.bin in " + root.path() + "user/ cannot be loaded", 0), 0u)
        << problem;
}

// The places as a process finds them: the settings' directory (XDG_CONFIG_HOME here) and the
// stand-in for /etc, each with a trailing slash, the user's first.
TEST(KeymapOverrideDirectoriesTest, FromTheEnvironment)
{
    irrtest::TempDir config;
    const char *saved = std::getenv("IRR_CONFIG_DIR");
    const std::string savedConfig = saved ? saved : "";
    unsetenv("IRR_CONFIG_DIR");
    setenv("XDG_CONFIG_HOME", (config.path() + "xdg").c_str(), 1);
    setenv("IRR_SYSTEM_KEYMAP_DIR", (config.path() + "etc").c_str(), 1);
    EXPECT_EQ(ravonel::KeymapOverrideDirectories(),
              (std::vector<std::string>{config.path() + "xdg/irremote/keymaps/",
                                        config.path() + "etc/"}));
    unsetenv("IRR_SYSTEM_KEYMAP_DIR");
    EXPECT_EQ(ravonel::SystemKeymapDirectory(), std::string(IRR_SYSCONFDIR) + "/irremote/keymaps/");
    unsetenv("XDG_CONFIG_HOME");
    if (!savedConfig.empty())
        setenv("IRR_CONFIG_DIR", savedConfig.c_str(), 1);
}

} // namespace
