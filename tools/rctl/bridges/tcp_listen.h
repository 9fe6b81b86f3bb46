// SPDX-License-Identifier: MIT
// The TCP side of `rctl lircd --listen`: the [ADDRESS:]PORT a person writes, and the listening
// sockets it becomes. The loopback address unless an address is given: the key presses go to
// anyone who can reach the port.
#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rctl {

/// Where the remote-control daemon's clients look for it over the network.
constexpr uint16_t kDefaultLircPort = 8765;
/// The address listened on when none is given.
constexpr const char *kDefaultListenHost = "127.0.0.1";

/// An address and port to listen on, as written by a person.
struct ListenAddress {
    std::string host = kDefaultListenHost; ///< a numeric IPv4 or IPv6 address, or a name
    uint16_t port = kDefaultLircPort;      ///< 0: the system chooses one
};

/// Reads "PORT", "ADDRESS", "ADDRESS:PORT", "[IPV6]", "[IPV6]:PORT" or a bare IPv6 address
/// ("::1"). A missing address is the loopback one, a missing port 8765. Nothing, with the
/// reason in `error`, for anything else.
std::optional<ListenAddress> ParseListenAddress(std::string_view text, std::string *error);

/// A listening TCP socket (non-blocking, close-on-exec) and the address it has, as shown.
struct TcpListener {
    int fd = -1;
    std::string shown; ///< "127.0.0.1:8765", "[::1]:8765": the port the system chose for 0
};

/// Listens on every address `address.host` resolves to (an IPv6 socket takes IPv6 only).
/// Empty, with the reason and the address in `error` and nothing left open, on failure.
std::vector<TcpListener> OpenTcpListeners(const ListenAddress &address, std::string *error);

/// "127.0.0.1:40312", "[::1]:40312" for an IP socket address; "" for any other.
std::string ShowSocketAddress(const sockaddr *address, socklen_t size);

} // namespace rctl
