// SPDX-License-Identifier: MIT
#include "platform/core/process_state.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

namespace {

// Reads the start of /proc/ID/FILE into `buffer`, terminated; its length, or -1.
template <size_t N>
ssize_t ReadProcFile(int32_t id, const char *file, char (&buffer)[N])
{
    if (id <= 0)
        return -1;
    char path[48];
    std::snprintf(path, sizeof path, "/proc/%d/%s", static_cast<int>(id), file);
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    const ssize_t length = read(fd, buffer, N - 1);
    close(fd);
    if (length < 0)
        return -1;
    buffer[length] = '\0';
    return length;
}

} // namespace

RunState ReadRunState(int32_t id)
{
    // "ID (COMM) S ...": the name may hold spaces and parentheses, so the state is found after
    // the last ')'.
    char stat[512];
    if (ReadProcFile(id, "stat", stat) <= 0)
        return RunState::Gone;
    const char *close = std::strrchr(stat, ')');
    if (close == nullptr || close[1] != ' ' || close[2] == '\0')
        return RunState::Gone;
    switch (close[2]) {
    case 'T': // stopped by a signal
    case 't': // stopped by a debugger
        return RunState::Stopped;
    case 'Z': // a zombie holds nothing any more
    case 'X':
        return RunState::Gone;
    default:
        return RunState::Running;
    }
}

int32_t ProcessOfThread(int32_t tid)
{
    char status[2048];
    if (ReadProcFile(tid, "status", status) <= 0)
        return 0;
    const char *line = std::strstr(status, "\nTgid:");
    if (line == nullptr)
        return 0;
    return static_cast<int32_t>(std::strtol(line + 6, nullptr, 10));
}

} // namespace platform
