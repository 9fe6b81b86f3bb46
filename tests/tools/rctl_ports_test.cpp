// SPDX-License-Identifier: MIT
// rctl ports run as a process. This machine's /sys cannot show a pseudo-terminal as a serial
// device with a device behind it, so the test gives rctl a directory standing in for / through
// RCTL_DEVICE_ROOT: sys/class/tty entries and dev links of its own, the links pointing at real
// pseudo-terminals (one fed by `rctl simulate`, one held by another opener, one silent).
#include "tests/support/child_process.h"
#include "tests/support/rctl_run.h"
#include "tests/support/temp_config_dir.h"
#include "tests/support/temp_dir.h"

#include "platform/serial/pty.h"
#include "platform/serial/tty_port.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <termios.h>

using irrtest::CountLines;
using irrtest::RctlRun;
using irrtest::RunRctl;

namespace {

namespace fs = std::filesystem;

const std::string kStableName = "usb-Test_IR_Receiver_0001-if00-port0";

// The directory standing in for / (see the file's comment), RCTL_DEVICE_ROOT pointing at it.
class DeviceRoot {
public:
    DeviceRoot() : dir_("ports-")
    {
        root_ = dir_.path().substr(0, dir_.path().size() - 1);
        fs::create_directories(root_ + "/dev/serial/by-id");
        setenv("RCTL_DEVICE_ROOT", root_.c_str(), 1);
    }
    ~DeviceRoot() { unsetenv("RCTL_DEVICE_ROOT"); }
    DeviceRoot(const DeviceRoot &) = delete;
    DeviceRoot &operator=(const DeviceRoot &) = delete;

    // A tty class entry; with a device behind it when `device`, with a `type` file when given.
    void AddClassEntry(const std::string &name, bool device, const char *type = nullptr)
    {
        const std::string dir = root_ + "/sys/class/tty/" + name;
        fs::create_directories(device ? dir + "/device" : dir);
        if (type != nullptr)
            std::ofstream(dir + "/type") << type << "\n";
    }
    // A serial device: its class entry and its node, a link to `target`.
    void AddDevice(const std::string &name, const std::string &target)
    {
        AddClassEntry(name, true);
        fs::create_symlink(target, root_ + "/dev/" + name);
    }
    // A by-id link to the node `name`, relative as udev makes it.
    std::string AddStableLink(const std::string &link, const std::string &name)
    {
        fs::create_symlink("../../" + name, root_ + "/dev/serial/by-id/" + link);
        return root_ + "/dev/serial/by-id/" + link;
    }
    const std::string &path() const { return root_; }

private:
    irrtest::TempDir dir_;
    std::string root_;
};

// The output line about the device `path`, or "".
std::string LineAbout(const std::string &out, const std::string &path)
{
    const std::string start = path + " (";
    const std::string bare = path + ": ";
    size_t at = 0;
    while (at < out.size()) {
        const size_t end = out.find('\n', at);
        const std::string line = out.substr(at, end == std::string::npos ? end : end - at);
        if (line.rfind(start, 0) == 0 || line.rfind(bare, 0) == 0)
            return line;
        at = end == std::string::npos ? out.size() : end + 1;
    }
    return "";
}

speed_t OutputSpeed(int fd)
{
    termios tio{};
    tcgetattr(fd, &tio);
    return cfgetospeed(&tio);
}

class RctlPorts : public ::testing::Test {
protected:
    irrtest::TempConfigDir config_;
    irrtest::ScopedRuntimeDir runtime_;
    DeviceRoot root_;
};

} // namespace

// What the list holds and leaves out, and that a port another program holds is not touched.
TEST_F(RctlPorts, ListsRealDevicesSaysWhoMayOpenThemAndLeavesBusyPortsAlone)
{
    platform::PtyMaster silent, held;
    ASSERT_TRUE(silent.IsOpen() && held.IsOpen());
    auto holder = platform::TtyPort::OpenExclusive(held.peerPath());
    ASSERT_TRUE(holder);
    const speed_t heldSpeed = OutputSpeed(holder->fd());

    root_.AddDevice("ttyS1", silent.peerPath());
    root_.AddClassEntry("ttyS1", true, "4");
    root_.AddDevice("ttyUSB1", held.peerPath());
    root_.AddClassEntry("ttyS0", true, "0"); // a UART slot where no chip answered
    root_.AddClassEntry("tty0", false);      // a virtual terminal: no device behind it
    root_.AddClassEntry("ttyS2", true);      // a device whose node is missing
    const std::string stable = root_.AddStableLink(kStableName, "ttyUSB1");

    const RctlRun run = RunRctl({"ports"});
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    const std::string dev = root_.path() + "/dev/";
    EXPECT_NE(LineAbout(run.out, dev + "ttyS1").find("you may open it; no receiver answered"),
              std::string::npos)
        << run.out;
    EXPECT_NE(LineAbout(run.out, dev + "ttyUSB1").find(dev + "ttyUSB1 (" + stable + "): group "),
              std::string::npos)
        << run.out;
    EXPECT_NE(
        LineAbout(run.out, dev + "ttyUSB1").find("you may open it; busy: another program holds it"),
        std::string::npos)
        << run.out;
    EXPECT_NE(LineAbout(run.out, dev + "ttyS2").find("the device node is missing"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(LineAbout(run.out, dev + "ttyS0"), "") << run.out;
    EXPECT_EQ(LineAbout(run.out, dev + "tty0"), "") << run.out;
    EXPECT_EQ(CountLines(run.out, "no receiver answered; COM1 opens /dev/ttyS0 now."), 1)
        << run.out;
    EXPECT_EQ(CountLines(run.out, "  rctl ports --listen 10"), 1) << run.out;
    EXPECT_EQ(OutputSpeed(holder->fd()), heldSpeed) << "the busy port was set up";
}

// A simulated receiver does not raise DSR (a pseudo-terminal has no modem lines): --listen finds
// it by its bytes; the command printed then makes it COM1 through its stable link.
TEST_F(RctlPorts, ListenFindsTheSimulatedReceiverAndPrintsTheCommandThatMakesItCom1)
{
    auto simulator = irrtest::ChildProcess::Start(
        {RCTL_BINARY, "simulate", "--wait", "--linger", "200", "key:05:300"});
    ASSERT_TRUE(simulator);
    const auto first = simulator->ReadLine();
    const std::string prefix = "simulated receiver on ";
    ASSERT_TRUE(first && first->rfind(prefix, 0) == 0);
    platform::PtyMaster silent;
    ASSERT_TRUE(silent.IsOpen());
    root_.AddDevice("ttyS1", silent.peerPath());
    root_.AddDevice("ttyUSB0", first->substr(prefix.size()));
    const std::string stable = root_.AddStableLink(kStableName, "ttyUSB0");

    auto ports = irrtest::ChildProcess::Start({RCTL_BINARY, "ports", "--listen", "60"});
    ASSERT_TRUE(ports);
    ASSERT_TRUE(ports->WaitForLine("listening for 60 s: press keys on the remote now"));
    ASSERT_TRUE(simulator->WriteLine("go"));
    std::string out;
    while (const auto line = ports->ReadLine())
        out += *line + "\n";
    const int status = ports->Wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << out;
    EXPECT_NE(LineAbout(out, root_.path() + "/dev/ttyUSB0").find("the receiver answered: "),
              std::string::npos)
        << out;
    EXPECT_NE(LineAbout(out, root_.path() + "/dev/ttyS1").find("no receiver answered"),
              std::string::npos)
        << out;
    const std::string command = "rctl settings set COM1 " + stable;
    ASSERT_EQ(CountLines(out, "  " + command), 1) << out;

    // The command as printed; the link is stored as the link, not the device it points at now.
    const RctlRun set = RunRctl({"settings", "set", "COM1", stable});
    ASSERT_EQ(set.exitCode, 0) << set.err;
    const RctlRun get = RunRctl({"settings", "get", "COM1"});
    EXPECT_NE(get.out.find("\"" + stable + "\""), std::string::npos) << get.out;
    simulator->Wait();
}

TEST_F(RctlPorts, RefusesMalformedOptions)
{
    for (const auto &args : std::vector<std::vector<std::string>>{{"ports", "--listen"},
                                                                  {"ports", "--listen", "0"},
                                                                  {"ports", "--listen", "5s"},
                                                                  {"ports", "--listen", "601"},
                                                                  {"ports", "COM1"}}) {
        const RctlRun run = RunRctl(args);
        EXPECT_EQ(run.exitCode, 2) << args.back();
        EXPECT_EQ(CountLines(run.err, "rctl ports: "), 1) << run.err;
    }
}
