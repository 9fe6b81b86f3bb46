// SPDX-License-Identifier: MIT
#include "tools/rctl/cli/service_line.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>

namespace rctl {

namespace {

// True when standard output is the stream the service manager connected to the journal: it
// names that stream's device and inode in $JOURNAL_STREAM ("DEVICE:INODE").
bool OutputIsJournal()
{
    const char *stream = std::getenv("JOURNAL_STREAM");
    struct stat out {};
    if (stream == nullptr || fstat(fileno(stdout), &out) != 0)
        return false;
    unsigned long long device = 0, inode = 0;
    return std::sscanf(stream, "%llu:%llu", &device, &inode) == 2 && device == out.st_dev &&
           inode == out.st_ino;
}

} // namespace

void PrintServiceLine(const char *command, ServiceLevel level, const std::string &text)
{
    static const bool journal = OutputIsJournal();
    if (journal)
        std::printf("<%d>", static_cast<int>(level));
    std::printf("rctl %s: %s\n", command, text.c_str());
    std::fflush(stdout);
}

} // namespace rctl
