// SPDX-License-Identifier: MIT
// Helper process for the tools' tests: holds the lock of a driver's shared data, as a process
// stopped in the middle of an open or a close would.
//   lock_holder receiver|remote   attaches to that driver's shared data, takes its lock, prints
//                                 "holding"; lets go and exits at the end of its input
#include "platform/shared/shared_section.h"
#include "receiver/driver/shared_data.h"
#include "remote/library/rctl_shared.h"

#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

template <class Shared>
int HoldLock(const char *name)
{
    auto shared = platform::SharedData<Shared>::Attach(name);
    if (!shared) {
        std::printf("attach failed\n");
        return 1;
    }
    shared->lock.Lock();
    std::printf("holding\n");
    std::fflush(stdout);
    char c;
    while (read(STDIN_FILENO, &c, 1) > 0) {
    }
    shared->lock.Unlock();
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 2 && std::strcmp(argv[1], "receiver") == 0)
        return HoldLock<pembrix::PembrixShared>(pembrix::kSharedSectionName);
    if (argc == 2 && std::strcmp(argv[1], "remote") == 0)
        return HoldLock<ravonel::RctlShared>(ravonel::kRctlSectionName);
    std::fprintf(stderr, "usage: lock_holder receiver|remote\n");
    return 2;
}
