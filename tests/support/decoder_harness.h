// SPDX-License-Identifier: MIT
// Drives the decoder read by read through the real read path, from a compact script.
//
// Script tokens, separated by spaces:
//   05      a read returning byte 0x05
//   !05     a read returning 0x05 with a framing error reported by the port
//   -       a read returning no byte
//   05*5    the token before the star, five times
#pragma once

#include "platform/serial/scripted_port.h"
#include "receiver/decoding/decoder.h"
#include "receiver/receiver_state.h"
#include "receiver/serial/reader.h"
#include "receiver/serial/serial_link.h"
#include "receiver/settings/driver_settings.h"

#include <sstream>
#include <string>
#include <vector>

namespace testing_support {

inline std::vector<std::string> ExpandTokens(const std::string &script)
{
    std::vector<std::string> tokens;
    std::istringstream in(script);
    std::string token;
    while (in >> token) {
        size_t star = token.find('*');
        int times = 1;
        if (star != std::string::npos) {
            times = std::stoi(token.substr(star + 1));
            token = token.substr(0, star);
        }
        for (int i = 0; i < times; ++i)
            tokens.push_back(token);
    }
    return tokens;
}

/// What a read left for the tick: "." when `codeReady` is 0, else the accepted code in two hex
/// digits.
inline std::string ReadOutcome(const pembrix::ReceiverState &rs)
{
    pembrix::AcceptedCode seen = pembrix::LoadAcceptedCode(rs);
    if (!seen.codeReady)
        return ".";
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x", seen.acceptedCode);
    return hex;
}

class DecoderHarness {
public:
    explicit DecoderHarness(const pembrix::DriverSettings &settings = {}) : settings_(settings)
    {
        auto port = std::make_unique<platform::ScriptedPort>();
        port_ = port.get();
        link_.portHandle = std::move(port);
        decoder_.settings = &settings_;
        decoder_.port = port_;
    }

    /// Feeds the script; returns one token per read: "." when `codeReady` is 0 after the read,
    /// else the accepted code in two hex digits.
    std::string Feed(const std::string &script)
    {
        std::string outcome;
        for (const std::string &token : ExpandTokens(script)) {
            if (token == "-") {
                port_->AddSilence();
            } else if (token[0] == '!') {
                port_->AddByte(static_cast<uint8_t>(std::stoi(token.substr(1), nullptr, 16)),
                               platform::kFrame);
            } else {
                port_->AddByte(static_cast<uint8_t>(std::stoi(token, nullptr, 16)));
            }
            if (pembrix::ReadOneByte(link_, rs_))
                pembrix::DispatchByte(rs_, decoder_);
            if (!outcome.empty())
                outcome += ' ';
            outcome += Outcome();
        }
        return outcome;
    }

    std::string state() const { return pembrix::DecoderStateName(decoder_.decoderState); }
    const pembrix::ReceiverState &rs() const { return rs_; }
    platform::ScriptedPort &port() { return *port_; }

private:
    std::string Outcome() const { return ReadOutcome(rs_); }

    pembrix::DriverSettings settings_;
    pembrix::ReceiverState rs_;
    pembrix::Decoder decoder_;
    pembrix::SerialLink link_;
    platform::ScriptedPort *port_ = nullptr;
};

} // namespace testing_support
