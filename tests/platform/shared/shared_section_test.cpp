// SPDX-License-Identifier: MIT
// Shared library data between real processes: initial contents, kept while anyone holds the
// section, reset once every holder is gone (killed ones too); and the robust lock.
#include "tests/platform/shared/test_section.h"
#include "tests/support/child_process.h"

#include "platform/platform.h"
#include "platform/shared/shared_section.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <random>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using irrtest::ChildProcess;
using irrtest::TestShared;
using platform::SharedData;
using platform::SharedSection;

namespace {

class SharedSectionTest : public ::testing::Test {
protected:
    static std::unique_ptr<ChildProcess> Holder(const std::string &value, int64_t *seen)
    {
        auto child = ChildProcess::Start({SHARED_PEER, "hold", value});
        if (!child)
            return nullptr;
        auto line = child->ReadLine();
        if (!line || line->rfind("seen ", 0) != 0)
            return nullptr;
        *seen = std::stoll(line->substr(5));
        if (!child->WaitForLine("ready"))
            return nullptr;
        return child;
    }

    irrtest::ScopedRuntimeDir dir_;
};

TEST_F(SharedSectionTest, FirstAttachSetsInitialContentsAndLaterAttachesShareThem)
{
    auto first = SharedData<TestShared>::Attach(irrtest::kTestSectionName);
    ASSERT_TRUE(first);
    EXPECT_TRUE(first.WasReset());
    EXPECT_EQ(first->value, 7);
    first->value = 11;
    first->table[29] = 0xABCD;

    // A second attachment, even in the same process, is one more holder of the same data.
    auto second = SharedData<TestShared>::Attach(irrtest::kTestSectionName);
    ASSERT_TRUE(second);
    EXPECT_FALSE(second.WasReset());
    EXPECT_EQ(second->value, 11);
    EXPECT_EQ(second->table[29], 0xABCDu);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(second.get()) % 64, 0u);
}

TEST_F(SharedSectionTest, ContentsAreKeptWhileAnyProcessHoldsThem)
{
    int64_t seen = 0;
    auto a = Holder("21", &seen);
    ASSERT_TRUE(a);
    EXPECT_EQ(seen, 7);
    auto b = Holder("22", &seen);
    ASSERT_TRUE(b);
    EXPECT_EQ(seen, 21);

    // The first holder leaves cleanly; the second still holds, so a newcomer sees its value.
    a->CloseInput();
    EXPECT_EQ(a->Wait(), 0);
    auto c = Holder("23", &seen);
    ASSERT_TRUE(c);
    EXPECT_EQ(seen, 22);

    b->CloseInput();
    c->CloseInput();
    b->Wait();
    c->Wait();
    // Everyone left: the next attach starts again from the initial contents.
    auto d = Holder("24", &seen);
    ASSERT_TRUE(d);
    EXPECT_EQ(seen, 7);
}

TEST_F(SharedSectionTest, ContentsAreResetAfterEveryHolderWasKilled)
{
    int64_t seen = 0;
    auto a = Holder("31", &seen);
    auto b = Holder("32", &seen);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(seen, 31);
    a->Kill(SIGKILL);
    b->Kill(SIGKILL);
    a->Wait();
    b->Wait();

    auto shared = SharedData<TestShared>::Attach(irrtest::kTestSectionName);
    ASSERT_TRUE(shared);
    EXPECT_TRUE(shared.WasReset());
    EXPECT_EQ(shared->value, 7);
}

TEST_F(SharedSectionTest, KilledHolderDoesNotResetWhileAnotherHolds)
{
    auto mine = SharedData<TestShared>::Attach(irrtest::kTestSectionName);
    ASSERT_TRUE(mine);
    int64_t seen = 0;
    auto a = Holder("41", &seen);
    ASSERT_TRUE(a);
    a->Kill(SIGKILL);
    a->Wait();
    auto b = Holder("42", &seen);
    ASSERT_TRUE(b);
    EXPECT_EQ(seen, 41);
    EXPECT_EQ(mine->value, 42);
}

TEST_F(SharedSectionTest, RobustLockIsRecoveredFromAKilledOwner)
{
    auto shared = SharedData<TestShared>::Attach(irrtest::kTestSectionName);
    ASSERT_TRUE(shared);
    auto child = ChildProcess::Start({SHARED_PEER, "lock"});
    ASSERT_TRUE(child);
    ASSERT_TRUE(child->WaitForLine("locked"));
    EXPECT_TRUE(shared->lock.IsHeld());
    bool ownerDied = true;
    EXPECT_FALSE(shared->lock.TryLock(&ownerDied));

    child->Kill(SIGKILL);
    child->Wait();
    EXPECT_EQ(shared->value, -1);
    // The next owner learns that the data may be half-updated, and the lock keeps working.
    EXPECT_TRUE(shared->lock.Lock());
    shared->value = 7;
    shared->lock.Unlock();
    EXPECT_FALSE(shared->lock.Lock());
    shared->lock.Unlock();
    EXPECT_FALSE(shared->lock.IsHeld());
}

TEST_F(SharedSectionTest, AWaiterWakesForItsOwnWordAndForTheHoldersDeathWithoutTakingTheLock)
{
    auto shared = SharedData<TestShared>::Attach(irrtest::kTestSectionName);
    ASSERT_TRUE(shared);
    auto child = ChildProcess::Start({SHARED_PEER, "lock"});
    ASSERT_TRUE(child);
    ASSERT_TRUE(child->WaitForLine("locked"));
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    platform::WakeWord wake;

    // Another thread of this process bumps the word the waiter also watches.
    uint32_t seen = wake.Seen();
    std::thread bump([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        wake.Wake();
    });
    while (wake.Seen() == seen && std::chrono::steady_clock::now() < limit) {
        const platform::WordWait words[] = {wake.Waiting(seen)};
        shared->lock.WaitWhileHeld(words, limit);
    }
    bump.join();
    EXPECT_NE(wake.Seen(), seen);
    EXPECT_TRUE(shared->lock.IsHeld()) << "waiting never takes the lock";

    // The holder is killed: the kernel wakes the waiter, which can then take the lock over.
    seen = wake.Seen();
    std::thread killer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        child->Kill(SIGKILL);
    });
    bool ownerDied = false;
    bool taken = false;
    while (!taken && std::chrono::steady_clock::now() < limit) {
        const platform::WordWait words[] = {wake.Waiting(seen)};
        shared->lock.WaitWhileHeld(words, limit);
        taken = shared->lock.TryLockAmongWaiters(&ownerDied);
    }
    killer.join();
    ASSERT_TRUE(taken);
    EXPECT_TRUE(ownerDied);
    EXPECT_EQ(wake.Seen(), seen) << "woken by the death, not by its own word";
    shared->lock.Unlock();
}

TEST_F(SharedSectionTest, RefusesBadNamesAndAnotherSize)
{
    for (const char *name : {"", "a/b", "..", "with space", "dot.name"})
        EXPECT_EQ(SharedSection::Attach(name, 16), nullptr) << name;
    EXPECT_EQ(SharedSection::Attach("sized", 0), nullptr);

    auto section = SharedSection::Attach("sized", 100);
    ASSERT_NE(section, nullptr);
    EXPECT_EQ(section->Size(), 100u);
    // While it is held, a holder expecting another layout is turned away.
    EXPECT_EQ(SharedSection::Attach("sized", 200), nullptr);
    EXPECT_NE(SharedSection::Attach("sized", 100), nullptr);
}

// What the log said in this process, category "shared", while it lives.
class SharedLog {
public:
    SharedLog() { irr_set_log_handler(Keep, IRR_LOG_WARNING, this); }
    ~SharedLog() { irr_set_log_handler(nullptr, 0, nullptr); }
    SharedLog(const SharedLog &) = delete;
    SharedLog &operator=(const SharedLog &) = delete;
    std::vector<std::string> Lines()
    {
        std::lock_guard lock(mutex_);
        return lines_;
    }

private:
    static void Keep(int, const char *category, const char *text, void *user)
    {
        auto *log = static_cast<SharedLog *>(user);
        std::lock_guard lock(log->mutex_);
        if (std::string(category) == "shared")
            log->lines_.emplace_back(text);
    }
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

void WriteRandom(const std::string &path, off_t from, off_t to)
{
    std::mt19937 random(26);
    std::vector<char> bytes(static_cast<size_t>(to - from));
    for (char &b : bytes)
        b = static_cast<char>(random());
    const int fd = open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(pwrite(fd, bytes.data(), bytes.size(), from), static_cast<ssize_t>(bytes.size()));
    close(fd);
}

off_t SizeOf(const std::string &path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

// Another process of the user cuts the section's file short or writes over it while two
// processes hold it. Nobody dies of a bus error (lost pages come back as zeroes when touched),
// the damage is found and the section rebuilt once with its initial contents, the other holder
// learns of the rebuild, a new attacher is served, and the log counts the repair.
TEST_F(SharedSectionTest, ADamagedSectionIsRebuiltAndNobodyDiesOfABusError)
{
    const std::string path = dir_.Path() + "/" + irrtest::kTestSectionName + ".data";
    struct Case {
        const char *what;
        void (*damage)(const std::string &path, off_t size);
    };
    const Case cases[] = {
        {"cut to nothing",
         [](const std::string &p, off_t) { ASSERT_EQ(truncate(p.c_str(), 0), 0); }},
        {"cut after the header",
         [](const std::string &p, off_t) { ASSERT_EQ(truncate(p.c_str(), 64), 0); }},
        {"grown",
         [](const std::string &p, off_t size) { ASSERT_EQ(truncate(p.c_str(), size * 3), 0); }},
        {"random bytes after the header",
         [](const std::string &p, off_t size) { WriteRandom(p, 64, size); }},
        {"random header", [](const std::string &p, off_t) { WriteRandom(p, 0, 64); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SharedLog log;
        int64_t seen = 0;
        auto holder = Holder("5", &seen);
        ASSERT_TRUE(holder);
        auto mine =
            SharedData<TestShared>::Attach(irrtest::kTestSectionName, &irrtest::IsSoundTestShared);
        ASSERT_TRUE(mine);
        EXPECT_EQ(mine->value, 5);
        const off_t size = SizeOf(path);

        c.damage(path, size);
        // Touching the lost pages is what used to end the process.
        const int64_t touched = *static_cast<volatile int64_t *>(&mine->value);
        (void)touched;
        mine->table[29] = 1;
        EXPECT_EQ(mine.Check(), platform::SectionCheck::Rebuilt);
        EXPECT_EQ(mine->value, 7);
        EXPECT_EQ(mine->table[29], 0u);
        EXPECT_EQ(SizeOf(path), size);
        EXPECT_EQ(mine.Check(), platform::SectionCheck::Intact);

        ASSERT_TRUE(holder->WriteLine("check"));
        EXPECT_EQ(holder->ReadLine(), "rebuilt 7") << "the other holder learns of the rebuild";
        auto later =
            SharedData<TestShared>::Attach(irrtest::kTestSectionName, &irrtest::IsSoundTestShared);
        ASSERT_TRUE(later) << "a new attacher is served";
        EXPECT_FALSE(later.WasReset());
        EXPECT_EQ(later->value, 7);

        const std::vector<std::string> lines = log.Lines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find(path + " was damaged ("), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find("rebuilt with its initial contents"), std::string::npos)
            << lines[0];
        holder->CloseInput();
        EXPECT_EQ(holder->Wait(), 0);
    }
}

TEST_F(SharedSectionTest, InitialiserRunsOnlyOnReset)
{
    int calls = 0;
    auto init = [](void *payload, size_t size, void *context) {
        ++*static_cast<int *>(context);
        static_cast<unsigned char *>(payload)[size - 1] = 0x5A;
    };
    auto a = SharedSection::Attach("init", 10, init, &calls);
    auto b = SharedSection::Attach("init", 10, init, &calls);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(static_cast<unsigned char *>(b->Data())[9], 0x5A);
    a.reset();
    b.reset();
    auto c = SharedSection::Attach("init", 10, init, &calls);
    ASSERT_TRUE(c);
    EXPECT_EQ(calls, 2);
}

} // namespace
