// SPDX-License-Identifier: MIT
// What each registration is posted: kinds, mode filters, key words against command words, and
// the counting of command registrations.
#include "ravonel/ravonel.h"
#include "remote/devices/remote_device.h"
#include "remote/notifications/notify_record.h"
#include "tests/remote/fake_remote_host.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

using irrtest::FakeRemoteHost;
using ravonel::NotifyRecord;
using ravonel::RemoteDevice;

constexpr uint32_t kWindow = 7;
constexpr uint32_t kMessage = 0x9000;
constexpr uint32_t kUser = 0xCAFE;

struct KeyCase {
    const char *what;
    uint32_t kind;
    uint32_t filter;
    int16_t deviceMode;
    uint16_t keyWord;
    uint16_t commandWord;
    uint16_t flags;
    std::optional<uint32_t> posted; // wParam, or nothing posted
};

TEST(NotifyDelivery, KeyEventsReachTheKindsAndFiltersThatWantThem)
{
    const KeyCase cases[] = {
        {"every mode", 0, 256, 1, 0x8005, 0x8010, 1, 0x8010},
        {"every mode, any device mode", 0, 256, -7, 0x0005, 0x0010, 1, 0x0010},
        {"filter 3 in mode 3", 0, 3, 3, 0x8005, 0x8012, 0, 0x8012},
        {"filter 3 in mode 4", 0, 3, 4, 0x8005, 0x8012, 0, std::nullopt},
        {"filter 3 with the any-mode bit in mode 4", 0, 0x20003, 4, 0x8005, 0x8012, 0, 0x8012},
        {"key words", 0, 0x10000 | 256, 1, 0x8005, 0x8010, 1, 0x8005},
        {"key words of a release", 0, 0x10003, 3, 0x0005, 0x0010, 1, 0x0005},
        {"key not in the keymap", 0, 256, 1, 0x8009, 0x83FF, 0, 0x83FF},
        {"filter bits above 17 ignored", 0, 0xFFFC0000 | 3, 3, 0x8005, 0x8012, 0, 0x8012},
        {"mode: press of a mode-switch key", 2, 0, 1, 0x8007, 0x8004, 2, 0x8004},
        {"mode: its release", 2, 0, 1, 0x0007, 0x0004, 2, std::nullopt},
        {"mode: command 0x400 names no mode", 2, 0, 1, 0x8007, 0x8400, 2, std::nullopt},
        {"mode: not a mode-switch key", 2, 0, 1, 0x8005, 0x8010, 1, std::nullopt},
        {"reserved kind", 1, 256, 1, 0x8005, 0x8010, 1, std::nullopt},
        {"device kind", 16, 256, 1, 0x8005, 0x8010, 1, std::nullopt},
        {"speed kind", 17, 256, 1, 0x8005, 0x8010, 1, std::nullopt},
    };
    for (const KeyCase &c : cases) {
        RemoteDevice device(0, c.deviceMode, ravonel::HeapAllocator());
        const NotifyRecord record(kWindow, kMessage, c.kind, c.filter, &device, kUser);
        FakeRemoteHost host;
        ravonel::DeliverKey(host, record, c.keyWord, c.commandWord, c.flags);
        if (c.posted) {
            ASSERT_EQ(host.posts.size(), 1u) << c.what;
            EXPECT_EQ(host.posts[0],
                      (irrtest::Post{kWindow, kMessage, *c.posted, static_cast<int32_t>(kUser)}))
                << c.what;
        } else {
            EXPECT_TRUE(host.posts.empty()) << c.what;
        }
    }
}

TEST(NotifyDelivery, ModeAndSpeedNoticesGoToTheirKindsOnly)
{
    RemoteDevice device(0, 1, ravonel::HeapAllocator());
    for (uint32_t kind : {0u, 1u, 2u, 16u, 17u, 99u}) {
        const NotifyRecord record(kWindow, kMessage, kind, 256, &device, kUser);
        FakeRemoteHost host;
        ravonel::DeliverMode(host, record, 7);
        ravonel::DeliverMode(host, record, -2);
        ravonel::DeliverSpeed(host, record, 3);
        std::vector<irrtest::Post> expected;
        if (kind == RCTL_NOTIFY_MODE) {
            expected = {{kWindow, kMessage, 7, static_cast<int32_t>(kUser)},
                        {kWindow, kMessage, 0xFFFE, static_cast<int32_t>(kUser)}};
        }
        if (kind == RCTL_NOTIFY_SPEED)
            expected = {{kWindow, kMessage, 3, 0}};
        EXPECT_EQ(host.posts, expected) << "kind " << kind;
    }
}

TEST(NotifyDelivery, CountUsersCountsCommandRegistrationsMatchingTheMode)
{
    RemoteDevice device(0, 1, ravonel::HeapAllocator());
    NotifyRecord five(kWindow, kMessage, RCTL_NOTIFY_COMMAND, 5, &device, 0);
    NotifyRecord every(kWindow, kMessage, RCTL_NOTIFY_COMMAND, 256, &device, 0);
    NotifyRecord mode(kWindow, kMessage, RCTL_NOTIFY_MODE, 5, &device, 0);
    // The any-mode bit does not count: only its filter's mode 7 does.
    NotifyRecord anySeven(kWindow, kMessage, RCTL_NOTIFY_COMMAND, 0x20007, &device, 0);
    for (NotifyRecord *r : {&five, &every, &mode, &anySeven})
        device.notifyList.Append(r);
    EXPECT_EQ(ravonel::CountUsers(device, 5), 2u);
    EXPECT_EQ(ravonel::CountUsers(device, 6), 1u);
    EXPECT_EQ(ravonel::CountUsers(device, 7), 2u);
    EXPECT_TRUE(ravonel::MatchesMode(five, 5));
    EXPECT_TRUE(ravonel::MatchesMode(every, -1));
    EXPECT_FALSE(ravonel::MatchesMode(five, 6));
}

TEST(NotifyDelivery, FindRegistrationLeavesTheFoundNodeForRemoval)
{
    ravonel::PtrList list(2);
    NotifyRecord a(kWindow, kMessage, 0, 256, nullptr, 0);
    NotifyRecord b(kWindow, kMessage, 0, 256, nullptr, 0);
    a.handle = 0x10001;
    b.handle = 0x10002;
    list.Append(&a);
    list.Append(&b);
    EXPECT_EQ(ravonel::FindRegistration(list, 0), nullptr);
    EXPECT_EQ(ravonel::FindRegistration(list, 0x20001), nullptr);
    ASSERT_EQ(ravonel::FindRegistration(list, 0x10002), &b);
    list.RemoveCurrent();
    ravonel::Position position = list.First();
    EXPECT_EQ(ravonel::PtrList::Next(position), &a);
    EXPECT_EQ(ravonel::PtrList::Next(position), nullptr);
}

} // namespace
