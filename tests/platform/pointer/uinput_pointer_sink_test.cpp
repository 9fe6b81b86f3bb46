// SPDX-License-Identifier: MIT
// The uinput backend: opening failures as reasons here, the real virtual pointer where the
// machine has a usable /dev/uinput (skipped with the cause where it has not).
#include "platform/pointer/uinput_pointer_sink.h"

#include "tests/support/temp_dir.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <libevdev/libevdev.h>
#include <poll.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace platform;

// The caller removes the directory; an empty result is treated as a failure to make one.
std::string TempDir()
{
    return irrtest::MakeTempDir("uinput-");
}

TEST(UinputPointerSinkOpenTest, MissingNodeIsAReason)
{
    std::string why;
    // A failed open gives a null sink and puts the cause, led by the path, into why.
    EXPECT_EQ(UinputPointerSink::Open("/nonexistent/uinput", &why), nullptr);
    EXPECT_EQ(why, "/nonexistent/uinput: No such file or directory");
}

TEST(UinputPointerSinkOpenTest, NodeThatIsNotUinputIsAReason)
{
    // Opens for writing like /dev/uinput, but refuses its requests.
    const std::string dir = TempDir();
    ASSERT_FALSE(dir.empty());
    const std::string path = dir + "/not-uinput";
    int fd = open(path.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    close(fd);
    std::string why;
    EXPECT_EQ(UinputPointerSink::Open(path, &why), nullptr);
    EXPECT_EQ(why.rfind(path + ": cannot create the virtual pointer: ", 0), 0u) << why;
    // The file has to go first, because rmdir removes only empty directories.
    unlink(path.c_str());
    rmdir(dir.c_str());
}

// Reads the events the virtual pointer reports, through its evdev node.
class UinputDeviceTest : public ::testing::Test {
protected:
    // After a skip or a fatal failure here the test body does not run, but TearDown still does. It
    // therefore depends on the initial values of fd_ and reader_ to release only what was really
    // acquired.
    void SetUp() override
    {
        std::string why;
        sink_ = UinputPointerSink::Open("/dev/uinput", &why);
        if (sink_ == nullptr)
            GTEST_SKIP() << "no usable uinput here: " << why;
        // udev may take a moment to make the node.
        std::string node = sink_->DeviceNode();
        // Up to 50 tries of 100 ms each, so about 5 seconds before giving up.
        for (int tries = 0; node.empty() && tries < 50; ++tries) {
            usleep(100 * 1000);
            node = sink_->DeviceNode();
        }
        if (node.empty())
            GTEST_SKIP() << "the virtual pointer has no device node here (no devtmpfs?)";
        // Non-blocking, so that reading an empty queue returns at once and NextReport can do its
        // waiting in poll, with a limit.
        fd_ = open(node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(fd_, 0) << node << ": " << std::strerror(errno);
        ASSERT_EQ(libevdev_new_from_fd(fd_, &reader_), 0);
    }

    void TearDown() override
    {
        // libevdev only borrows the descriptor and does not close it, so the reader is freed first
        // and the descriptor closed after it.
        if (reader_ != nullptr)
            libevdev_free(reader_);
        if (fd_ >= 0)
            close(fd_);
    }

    // The events up to and including the next SYN_REPORT.
    std::vector<input_event> NextReport()
    {
        std::vector<input_event> report;
        // Events and waits both use up a pass. With at most 300 polls of 100 ms, a silent device
        // ends the loop after about 30 seconds.
        for (int waited = 0; waited < 300; ++waited) {
            input_event ev;
            int rc = libevdev_next_event(reader_, LIBEVDEV_READ_FLAG_NORMAL, &ev);
            if (rc == LIBEVDEV_READ_STATUS_SUCCESS) {
                report.push_back(ev);
                if (ev.type == EV_SYN && ev.code == SYN_REPORT)
                    return report;
                continue;
            }
            pollfd pfd{fd_, POLLIN, 0};
            poll(&pfd, 1, 100);
        }
        // On a timeout this is a partial or empty report, which the callers' size checks turn into
        // a failure.
        return report;
    }

    // As a member it is destroyed after TearDown, so the virtual pointer outlives its reader.
    std::unique_ptr<UinputPointerSink> sink_;
    int fd_ = -1;
    libevdev *reader_ = nullptr;
};

TEST_F(UinputDeviceTest, IsARelativePointerWithThreeButtons)
{
    EXPECT_STREQ(libevdev_get_name(reader_), UinputPointerSink::kDeviceName);
    EXPECT_TRUE(libevdev_has_event_code(reader_, EV_REL, REL_X));
    EXPECT_TRUE(libevdev_has_event_code(reader_, EV_REL, REL_Y));
    EXPECT_TRUE(libevdev_has_event_code(reader_, EV_KEY, BTN_LEFT));
    EXPECT_TRUE(libevdev_has_event_code(reader_, EV_KEY, BTN_RIGHT));
    EXPECT_TRUE(libevdev_has_event_code(reader_, EV_KEY, BTN_MIDDLE));
    EXPECT_FALSE(libevdev_has_event_type(reader_, EV_ABS));
}

TEST_F(UinputDeviceTest, MotionAndButtonArriveInOneReport)
{
    // The node was already opened in SetUp. That order matters, because evdev delivers events only
    // to readers that are open when they occur.
    sink_->Inject({.dx = 5, .dy = -3, .pressed = kLeftButton});
    std::vector<input_event> report = NextReport();
    // X, Y, the button and the closing SYN_REPORT.
    ASSERT_EQ(report.size(), 4u);
    EXPECT_EQ(report[0].code, REL_X);
    EXPECT_EQ(report[0].value, 5);
    EXPECT_EQ(report[1].code, REL_Y);
    EXPECT_EQ(report[1].value, -3);
    EXPECT_EQ(report[2].code, BTN_LEFT);
    EXPECT_EQ(report[2].value, 1);

    sink_->Inject({.released = kLeftButton});
    report = NextReport();
    // With no motion, only the button and SYN_REPORT remain.
    ASSERT_EQ(report.size(), 2u);
    EXPECT_EQ(report[0].code, BTN_LEFT);
    EXPECT_EQ(report[0].value, 0);
    EXPECT_EQ(sink_->FailedWrites(), 0u);
}

} // namespace
