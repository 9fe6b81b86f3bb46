// SPDX-License-Identifier: MIT
// Helper process for the driver tests: loads libpembrix.so with dlopen, opens the driver with a
// window of its own (the first open starts the receiver here), and unloads the library on
// request without closing, as a program that lets go of a plug-in would.
//   unload_client LIBRARY   prints "open <result>"; on the line "unload" unloads the library
//                           and prints "unloaded"; exits at the end of its input
#include "platform/messaging/window_messages.h"

#include <cstdint>
#include <cstdio>
#include <dlfcn.h>
#include <string>
#include <unistd.h>

namespace {

int32_t ClientProc(uint32_t window, uint32_t message, uint32_t wParam, int32_t lParam, void *)
{
    return platform::DefaultWindowProcedure(window, message, wParam, lParam);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2)
        return 2;
    void *library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    const uint32_t window = platform::CreateMessageWindow("unload-client", "client", ClientProc);
    auto open = library ? reinterpret_cast<int32_t (*)(uint32_t)>(dlsym(library, "WmdOpenDriver"))
                        : nullptr;
    if (open == nullptr || window == 0) {
        std::printf("error %s\n", dlerror());
        return 1;
    }
    std::printf("open %d\n", open(window));
    std::fflush(stdout);

    std::string line;
    char c;
    while (read(STDIN_FILENO, &c, 1) == 1) {
        if (c != '\n') {
            line += c;
            continue;
        }
        if (line == "unload") {
            dlclose(library); // the driver's process state goes with it: the receiver too
            std::printf("unloaded\n");
            std::fflush(stdout);
        }
        line.clear();
    }
    return 0;
}
