// SPDX-License-Identifier: MIT
// A process that writes to or reads from the settings store in a loop, for the tests of
// several processes sharing one store.
//   registry_stress_helper write <id> <count>   sets values W<id>_<i> under key Stress
//   registry_stress_helper read <stop-file>     checks the file until <stop-file> exists
// Exits 0 when every operation behaved, else prints what went wrong and exits 1.
#include "platform/registry/registry.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

using platform::RegKey;
using platform::RegRoot;
using platform::RegStatus;

namespace {

int Write(int id, int count)
{
    RegKey key;
    RegStatus status = platform::CreateRegKey(RegKey::Root(RegRoot::LocalMachine), "Stress", &key);
    if (status != RegStatus::Ok) {
        std::fprintf(stderr, "writer %d: create: %s\n", id, platform::RegStatusText(status));
        return 1;
    }
    for (int i = 0; i < count; ++i) {
        const std::string name = "W" + std::to_string(id) + "_" + std::to_string(i);
        // Texts of different lengths, so that a torn file would show as a broken line.
        const std::string text = name + std::string(static_cast<size_t>(i % 50), '.');
        status = platform::SetRegString(key, name, text);
        if (status != RegStatus::Ok) {
            std::fprintf(stderr, "writer %d: set %s: %s\n", id, name.c_str(),
                         platform::RegStatusText(status));
            return 1;
        }
    }
    return 0;
}

int Read(const char *stopFile)
{
    long checks = 0;
    do {
        std::string problem;
        const RegStatus status = platform::CheckSettingsFile(RegRoot::LocalMachine, &problem);
        if (status != RegStatus::Ok) {
            std::fprintf(stderr, "reader: check %ld: %s: %s\n", checks,
                         platform::RegStatusText(status), problem.c_str());
            return 1;
        }
        ++checks;
    } while (access(stopFile, F_OK) != 0);
    std::printf("reader: %ld checks\n", checks);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "write" && argc == 4)
        return Write(std::atoi(argv[2]), std::atoi(argv[3]));
    if (mode == "read" && argc == 3)
        return Read(argv[2]);
    std::fprintf(stderr, "usage: %s write <id> <count> | read <stop-file>\n", argv[0]);
    return 2;
}
