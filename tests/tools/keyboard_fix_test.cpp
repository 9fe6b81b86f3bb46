// SPDX-License-Identifier: MIT
// What `rctl keys` tells a person to do when it has nowhere to send the keys, for each backend,
// a uinput node that is missing, unwritable or writable (real files stand for it), and a display
// that is set or not.
#include "tests/support/temp_dir.h"
#include "tools/rctl/cli/permission_hint.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace {

TEST(KeyboardFixTest, SaysWhatToDoForEachCause)
{
    irrtest::TempDir dir;
    const std::string missing = dir.path() + "missing-uinput";
    const std::string writable = dir.Write("writable-uinput", "");
    const std::string locked = dir.Write("locked-uinput", "");
    ASSERT_EQ(chmod(locked.c_str(), 0400), 0);
    const bool rootWritesAll = access(locked.c_str(), W_OK) == 0;

    const std::string modprobe = "load the uinput module (sudo modprobe uinput)";
    const std::string session = "run rctl keys in a graphical session (DISPLAY set)";
    const std::string rule = "to write " + locked + ", install the udev rule";
    struct Case {
        const char *backend;
        const std::string &uinput;
        bool display;
        std::string starts; // what the fix begins with; "" for no fix at all
        std::string has;    // and holds somewhere
    };
    const Case cases[] = {
        {"auto", missing, false, session + ", or " + modprobe, ""},
        {"auto", missing, true, modprobe, ""},
        {"uinput", missing, false, modprobe, ""},
        {"x11", missing, false, session, ""},
        {"x11", missing, true, "", ""},
        {"auto", writable, true, "", ""},
        {"auto", writable, false, session, ""},
        {"auto", locked, false, session + ", or ", rule},
        {"uinput", locked, true, rule, "join group 'input'"},
    };
    for (const Case &c : cases) {
        if (rootWritesAll && &c.uinput == &locked)
            continue; // root writes every file: no unwritable node to stand for one here
        const std::string fix = rctl::KeyboardFix(c.backend, c.uinput, c.display);
        const std::string where = std::string(c.backend) + ", " + c.uinput +
                                  (c.display ? ", display set" : ", no display");
        if (c.starts.empty()) {
            EXPECT_EQ(fix, "") << where;
            continue;
        }
        EXPECT_EQ(fix.rfind(c.starts, 0), 0u) << where << ": " << fix;
        EXPECT_NE(fix.find(c.has), std::string::npos) << where << ": " << fix;
    }
}

} // namespace
