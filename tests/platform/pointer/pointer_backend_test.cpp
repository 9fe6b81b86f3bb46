// SPDX-License-Identifier: MIT
// The choice of pointer backend. The places it probes are pointed at paths and displays that
// show each case, so every branch runs on any machine without changing it.
#include "platform/pointer/pointer_backend.h"

#include "platform/pointer/recording_pointer_sink.h"
#include "platform/pointer/x11_pointer_sink.h"

#include "tests/support/xvfb_server.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

using namespace platform;

// The expected reasons below spell this path out, so changing it means changing them too.
constexpr const char *kMissingNode = "/nonexistent/uinput";
// A read-only sysctl: opening it for writing fails for every user, root included.
constexpr const char *kReadOnlyNode = "/proc/sys/kernel/osrelease";
// A display number on which no X server is expected to listen. It is repeated literally in the
// expected reasons.
constexpr const char *kNoServer = ":4091";

// Sets only the two places that are probed; other fields, such as the recorder capacity, keep
// their defaults. A display of nullopt stands for an unset DISPLAY.
PointerEnvironment Environment(std::string uinputPath, std::optional<std::string> display)
{
    PointerEnvironment env;
    env.uinputPath = std::move(uinputPath);
    env.display = std::move(display);
    return env;
}

TEST(PointerBackendWishTest, ParsesTheFourNamesInAnyCase)
{
    struct Case {
        const char *text;
        bool ok;
        PointerBackendWish wish;
    };
    // Case is ignored but nothing else is: a trailing space or newline makes the name unknown, so
    // the parser must compare the whole text and not just a prefix.
    const Case cases[] = {
        {"auto", true, PointerBackendWish::Auto},
        {"uinput", true, PointerBackendWish::Uinput},
        {"X11", true, PointerBackendWish::X11},
        {"Recorder", true, PointerBackendWish::Recorder},
        {"", false, PointerBackendWish::Auto},
        {"x", false, PointerBackendWish::Auto},
        {"uinput ", false, PointerBackendWish::Auto},
        {"x11\n", false, PointerBackendWish::Auto},
    };
    for (const Case &c : cases) {
        // Rows that fail expect Auto, which is also the preset, so they hold whether the parser
        // leaves the output alone or writes Auto. For those rows, and for "auto" itself, the
        // return value is what tells success from failure.
        PointerBackendWish wish = PointerBackendWish::Auto;
        EXPECT_EQ(ParsePointerBackendWish(c.text, &wish), c.ok) << '"' << c.text << '"';
        EXPECT_EQ(wish, c.wish) << '"' << c.text << '"';
    }
}

TEST(PointerBackendChoiceTest, ChoicesEndingWithTheRecorderSayWhy)
{
    struct Case {
        const char *wanted;
        PointerEnvironment env;
        std::string reason;
    };
    // The automatic choice tries uinput first and X second, and joins the causes with "; " in that
    // order. A backend asked for by name reports only its own failure: the x11 rows never mention
    // the missing node. An unknown name such as "mouse" is noted first and then handled like auto,
    // so both causes follow.
    const Case cases[] = {
        {"auto", Environment(kMissingNode, std::nullopt),
         "recorder: /nonexistent/uinput: No such file or directory; no X display ($DISPLAY "
         "unset)"},
        {"auto", Environment(kMissingNode, kNoServer),
         "recorder: /nonexistent/uinput: No such file or directory; cannot open X display :4091"},
        // A backend asked for by name that cannot be used falls back to the recorder.
        {"uinput", Environment(kMissingNode, kNoServer),
         "recorder: uinput was asked for but cannot be used: /nonexistent/uinput: No such file "
         "or directory"},
        {"x11", Environment(kMissingNode, std::nullopt),
         "recorder: x11 was asked for but cannot be used: no X display ($DISPLAY unset)"},
        {"x11", Environment(kMissingNode, kNoServer),
         "recorder: x11 was asked for but cannot be used: cannot open X display :4091"},
        {"recorder", Environment(kMissingNode, kNoServer), "recorder: asked for"},
        {"mouse", Environment(kMissingNode, std::nullopt),
         "recorder: unknown pointer backend \"mouse\" (expected auto, uinput, x11 or recorder), "
         "chosen automatically; /nonexistent/uinput: No such file or directory; no X display "
         "($DISPLAY unset)"},
    };
    for (const Case &c : cases) {
        OpenedPointer opened = OpenPointerBackend(c.wanted, c.env);
        EXPECT_EQ(opened.backend, PointerBackend::Recorder) << c.wanted;
        EXPECT_EQ(opened.reason, c.reason);
        // The backend field is only a label, so the type of the sink is checked separately to show
        // that the two agree.
        EXPECT_NE(dynamic_cast<RecordingPointerSink *>(opened.sink.get()), nullptr) << c.wanted;
    }
}

TEST(PointerBackendChoiceTest, UinputThatCannotBeWrittenIsPassedOver)
{
    OpenedPointer opened = OpenPointerBackend("auto", Environment(kReadOnlyNode, std::nullopt));
    EXPECT_EQ(opened.backend, PointerBackend::Recorder);
    const std::string prefix = std::string("recorder: ") + kReadOnlyNode + ": ";
    // With a start position of 0, rfind can match only at the beginning, which makes this a
    // starts-with test. It must be fatal because the substr below relies on the prefix being
    // there.
    ASSERT_EQ(opened.reason.rfind(prefix, 0), 0u) << opened.reason;
    const std::string cause = opened.reason.substr(prefix.size());
    // Where /proc/sys is mounted read-only the kernel says so instead.
    EXPECT_TRUE(cause.rfind(std::strerror(EACCES), 0) == 0 ||
                cause.rfind(std::strerror(EROFS), 0) == 0)
        << opened.reason;
    // Searched for anywhere in the cause, since the system's error text before it differs in
    // length between the two accepted errors.
    EXPECT_NE(cause.find("; no X display ($DISPLAY unset)"), std::string::npos);
}

TEST(PointerBackendChoiceTest, UinputNodeThatIsNotUinputIsPassedOver)
{
    // mkstemp writes the final name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char path[] = "/tmp/ptr-not-uinput-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    // Only the file's existence matters from here on, as the backend opens it again by path.
    close(fd);
    OpenedPointer opened = OpenPointerBackend("auto", Environment(path, std::nullopt));
    // Removed before the checks, so the file is gone whether or not they pass.
    unlink(path);
    EXPECT_EQ(opened.backend, PointerBackend::Recorder);
    // An ordinary file can be opened for writing, so the failure comes one step later than for a
    // missing node, when the device is set up. Only the start of the reason is fixed; the cause
    // after the last colon is left open.
    EXPECT_EQ(opened.reason.rfind(
                  std::string("recorder: ") + path + ": cannot create the virtual pointer: ", 0),
              0u)
        << opened.reason;
}

TEST(PointerBackendChoiceTest, RecorderGetsTheCapacityAsked)
{
    PointerEnvironment env = Environment(kMissingNode, std::nullopt);
    env.recorderCapacity = 2;
    OpenedPointer opened = OpenPointerBackend("recorder", env);
    // The capacity can be read only from the concrete recorder. The cast gives null for another
    // sink type, hence the fatal check before it is used.
    auto *recorder = dynamic_cast<RecordingPointerSink *>(opened.sink.get());
    ASSERT_NE(recorder, nullptr);
    EXPECT_EQ(recorder->capacity(), 2u);
}

TEST(PointerBackendChoiceTest, ReachableDisplayIsChosenWhenUinputIsNot)
{
    if (!test::XvfbServer::Installed())
        GTEST_SKIP() << "Xvfb is not installed";
    test::XvfbServer server;
    ASSERT_TRUE(server.started()) << server.error();

    // The missing node pushes the automatic choice past uinput even on a machine that has a usable
    // one.
    OpenedPointer automatic =
        OpenPointerBackend("auto", Environment(kMissingNode, server.display()));
    EXPECT_EQ(automatic.backend, PointerBackend::X11);
    // The reason first says why uinput was passed over and then why X was taken. When x11 is named
    // below, uinput is not mentioned at all.
    EXPECT_EQ(automatic.reason, "x11: /nonexistent/uinput: No such file or directory; X display " +
                                    server.display() + " is reachable");
    EXPECT_NE(dynamic_cast<X11PointerSink *>(automatic.sink.get()), nullptr);

    // The automatic sink is still alive here, so this also needs two X11 sinks to be open on one
    // display at the same time.
    OpenedPointer named = OpenPointerBackend("x11", Environment(kMissingNode, server.display()));
    EXPECT_EQ(named.backend, PointerBackend::X11);
    EXPECT_EQ(named.reason, "x11: asked for; X display " + server.display() + " is reachable");
}

TEST(PointerBackendChoiceTest, ThisMachinesUinputIsPreferredWhereUsable)
{
    // Tries the node directly first, so that a machine without access skips the test instead of
    // failing it.
    int fd = open("/dev/uinput", O_RDWR | O_CLOEXEC);
    if (fd < 0)
        GTEST_SKIP() << "/dev/uinput: " << std::strerror(errno);
    close(fd);
    // Uinput comes first in the automatic order, so the unreachable display must leave no trace in
    // the reason.
    OpenedPointer opened = OpenPointerBackend("auto", Environment("/dev/uinput", kNoServer));
    EXPECT_EQ(opened.backend, PointerBackend::Uinput) << opened.reason;
    EXPECT_EQ(opened.reason, "uinput: /dev/uinput is writable");
}

TEST(PointerEnvironmentTest, DisplayComesFromTheProcessAndEmptyMeansNone)
{
    // Each test runs in a process of its own, so changing the environment here is contained.
    setenv("DISPLAY", ":7", 1);
    EXPECT_EQ(PointerEnvironment::FromProcess().display, std::optional<std::string>(":7"));
    // An empty DISPLAY must give nullopt and not an empty name. The calls in this test also show
    // that the environment is read anew each time, not remembered from the first call.
    setenv("DISPLAY", "", 1);
    EXPECT_EQ(PointerEnvironment::FromProcess().display, std::nullopt);
    unsetenv("DISPLAY");
    const PointerEnvironment env = PointerEnvironment::FromProcess();
    EXPECT_EQ(env.display, std::nullopt);
    EXPECT_EQ(env.uinputPath, "/dev/uinput");
}

} // namespace
