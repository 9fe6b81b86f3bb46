// SerialLink: the open port of a running receiver.
#pragma once

#include "platform/serial/serial_port.h"

#include <memory>

namespace pembrix {

/// The port a receiver reads, owned for as long as the receiver runs.
struct SerialLink {
    char portName[8] = {};                    ///< the name the port was opened by, e.g. "COM1"
    std::unique_ptr<platform::SerialPort> port; ///< the open port
};

} // namespace pembrix
