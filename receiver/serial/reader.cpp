// SPDX-License-Identifier: MIT
#include "receiver/serial/reader.h"

#include "receiver/decoding/decoder.h"
#include "receiver/receiver_state.h"
#include "receiver/serial/serial_link.h"

namespace pembrix {

bool ReadOneByte(SerialLink &link, ReceiverState &rs, const platform::ReadWake &wake)
{
    uint32_t got = 0;
    const bool ok = link.portHandle->ReadOrWake(&rs.readByte, rs.readLength, &got, wake);
    // The count is stored even when the read fails, but the short flag changes only on success, so
    // after a failure it still describes an earlier read.
    rs.readCount = got;
    if (ok)
        rs.readShort = rs.readCount < rs.readLength ? 1 : 0;
    return ok;
}

void DispatchByte(ReceiverState &rs, Decoder &decoder)
{
    // The decoder state gets the address of this local copy, which is gone once the call returns.
    const uint8_t byte = rs.readByte;
    rs.noData = rs.readShort;
    rs.bytesGot = rs.readCount;
    decoder.decoderState(&byte, rs, decoder);
}

} // namespace pembrix
