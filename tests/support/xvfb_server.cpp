// SPDX-License-Identifier: MIT
#include "tests/support/xvfb_server.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace test {

namespace {

constexpr int kStartTimeoutMs = 60000; // generous: sanitizers and a loaded machine

// Returns the first executable match in $PATH order, or "" when there is none. An empty entry
// stands for the current directory, as in a shell.
std::string FindOnPath(const char *name)
{
    const char *path = std::getenv("PATH");
    std::stringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return "";
}

} // namespace

bool XvfbServer::Installed()
{
    return !FindOnPath("Xvfb").empty();
}

XvfbServer::XvfbServer(const std::vector<std::string> &extraArguments)
{
    const std::string binary = FindOnPath("Xvfb");
    if (binary.empty()) {
        error_ = "Xvfb is not installed";
        return;
    }
    int pipeFds[2];
    // Close-on-exec keeps both ends out of the server; the child lifts it again for the write end
    // alone.
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        error_ = std::string("pipe: ") + std::strerror(errno);
        return;
    }
    // Everything the child needs is built before fork: only exec-safe calls follow it.
    std::vector<std::string> args = {binary,      "-displayfd", std::to_string(pipeFds[1]),
                                     "-nolisten", "tcp",        "-noreset",
                                     "-screen",   "0",          "1024x768x24"};
    args.insert(args.end(), extraArguments.begin(), extraArguments.end());
    // These pointers lead into the strings of args, so args must not change between here and
    // execv.
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    pid_t pid = fork();
    if (pid < 0) {
        error_ = std::string("fork: ") + std::strerror(errno);
        close(pipeFds[0]);
        close(pipeFds[1]);
        return;
    }
    if (pid == 0) {
        fcntl(pipeFds[1], F_SETFD, 0); // the server writes its display number here
        int devNull = open("/dev/null", O_RDWR);
        if (devNull >= 0) {
            dup2(devNull, STDIN_FILENO);
            dup2(devNull, STDOUT_FILENO);
            dup2(devNull, STDERR_FILENO);
        }
        execv(argv[0], argv.data());
        // Reached only if execv fails. Exiting closes the last write end, which the parent's
        // read() sees as end of file.
        _exit(127);
    }
    // With this copy left open, a child that died early would give no end of file, and the loop
    // below would sit out its full timeout.
    close(pipeFds[1]);
    pid_ = pid;

    std::string number;
    pollfd pfd{pipeFds[0], POLLIN, 0};
    while (number.find('\n') == std::string::npos) {
        // The limit applies to each poll and starts afresh after a partial read or a signal.
        int ready = poll(&pfd, 1, kStartTimeoutMs);
        if (ready < 0 && errno == EINTR)
            continue;
        char buffer[32];
        // A timeout or poll error is turned into 0 bytes and so ends the loop just as end of file
        // does.
        ssize_t got = ready > 0 ? read(pipeFds[0], buffer, sizeof buffer) : 0;
        if (got <= 0)
            break;
        number.append(buffer, static_cast<size_t>(got));
    }
    close(pipeFds[0]);
    if (number.find('\n') == std::string::npos) {
        // Ends and reaps the child, and resets pid_ so that started() is false.
        Stop();
        error_ = "Xvfb did not report a display";
        return;
    }
    // The newline marks the number as complete: "3\n" becomes ":3".
    display_ = ":" + number.substr(0, number.find('\n'));
}

XvfbServer::~XvfbServer()
{
    Stop();
}

void XvfbServer::Stop()
{
    // Makes a second call harmless, and keeps -1 away from kill(), where it would signal every
    // process the user may signal.
    if (pid_ <= 0)
        return;
    kill(pid_, SIGTERM);
    int status = 0;
    // Waiting reaps the child so no zombie stays behind; a signal that interrupts the wait only
    // restarts it.
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
}

} // namespace test
