// SPDX-License-Identifier: MIT
// Helper process for the shared-data tests.
//   shared_peer hold <value>  attach, print "seen <old value>", store <value>, print "ready",
//                             stay attached until standard input closes
//   shared_peer lock          attach, take the robust lock, print "locked", wait likewise
//   After "ready" or "locked", each line "check" on standard input is answered with
//   "<intact|rebuilt|failed> <value>": what SharedSection::Check found, and the value after it.
#include "tests/platform/shared/test_section.h"

#include "platform/shared/shared_section.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

using irrtest::TestShared;

namespace {

// Answers "check" lines until standard input ends.
void Serve(const platform::SharedData<TestShared> &shared)
{
    std::string line;
    char c;
    while (read(STDIN_FILENO, &c, 1) > 0) {
        if (c != '\n') {
            line += c;
            continue;
        }
        if (line == "check") {
            const platform::SectionCheck found = shared.Check();
            std::printf("%s %lld\n",
                        found == platform::SectionCheck::Intact    ? "intact"
                        : found == platform::SectionCheck::Rebuilt ? "rebuilt"
                                                                   : "failed",
                        static_cast<long long>(shared->value));
        }
        line.clear();
    }
}

} // namespace

int main(int argc, char **argv)
{
    setvbuf(stdout, nullptr, _IONBF, 0);
    if (argc < 2)
        return 2;
    auto shared = platform::SharedData<TestShared>::Attach(irrtest::kTestSectionName,
                                                           &irrtest::IsSoundTestShared);
    if (!shared) {
        std::printf("attach failed\n");
        return 1;
    }
    if (std::strcmp(argv[1], "hold") == 0 && argc == 3) {
        std::printf("seen %lld\n", static_cast<long long>(shared->value));
        shared->value = std::atoll(argv[2]);
        std::printf("ready\n");
    } else if (std::strcmp(argv[1], "lock") == 0) {
        shared->lock.Lock();
        shared->value = -1; // a half-done update that the next owner has to repair
        std::printf("locked\n");
    } else {
        return 2;
    }
    Serve(shared);
    return 0;
}
