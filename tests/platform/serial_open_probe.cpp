// SPDX-License-Identifier: MIT
// Helper process for the serial tests: tries to open a terminal device the way the receiver
// does, from a process of its own.
//   serial_open_probe PATH   exit status 0: opened; 2: refused as taken (EBUSY); 1: other error
#include "platform/serial/tty_port.h"

#include <cerrno>

int main(int argc, char **argv)
{
    if (argc != 2)
        return 1;
    auto port = platform::TtyPort::OpenExclusive(argv[1]);
    if (port)
        return 0;
    return errno == EBUSY ? 2 : 1;
}
