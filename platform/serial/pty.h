// SPDX-License-Identifier: MIT
// Pseudo-terminal pairs: the stand-in serial line for the simulator and the tests.
#pragma once

#include <cstddef>
#include <string>

namespace platform {

/// The controlling side of a pseudo-terminal, whose other end a port can open by path.
class PtyMaster {
public:
    /// Opens a new pseudo-terminal; check IsOpen().
    PtyMaster();
    ~PtyMaster();
    PtyMaster(const PtyMaster &) = delete;
    PtyMaster &operator=(const PtyMaster &) = delete;

    /// True when the pair was created.
    bool IsOpen() const { return fd_ >= 0; }
    /// The path of the other end, e.g. /dev/pts/3.
    const std::string &peerPath() const { return peerPath_; }
    /// The master descriptor.
    int fd() const { return fd_; }
    /// Writes all of `data`; false when the write failed.
    bool Write(const void *data, size_t length);
    /// Writes one byte.
    bool WriteByte(unsigned char byte) { return Write(&byte, 1); }

private:
    int fd_ = -1;
    std::string peerPath_;
};

} // namespace platform
