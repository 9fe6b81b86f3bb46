// SPDX-License-Identifier: MIT
#include "tools/rctl/bridges/tcp_listen.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>

namespace rctl {

namespace {

// Turns the text of a listen option into a host and port, and those into open listening sockets.
// ParseListenAddress sorts the text by its form, starting from the defaults in ListenAddress and
// replacing only what was written. OpenTcpListeners resolves the result and binds each distinct
// address, all or none: a failure closes what was opened and returns an empty list, which is how a
// caller recognises it. ShowSocketAddress gives the text used both in messages and to spot
// duplicates. The caller owns the returned descriptors.
bool ParsePort(std::string_view text, uint16_t *port)
{
    unsigned value = 0;
    const auto [at, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars takes no sign or leading blank and stops at the first character that is no digit,
    // so the end must be reached too: "80x" fails there, "65536" fails on the range, and a number
    // too big for `unsigned` fails through `ec`. `*port` is untouched on failure.
    if (text.empty() || ec != std::errc() || at != text.data() + text.size() || value > 65535)
        return false;
    *port = static_cast<uint16_t>(value);
    return true;
}

bool AllDigits(std::string_view text)
{
    // Empty text is not a number, so that "" reaches the check for a missing host rather than
    // being taken as a port.
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// "host:port" as a person reads it back: an IPv6 address in brackets.
std::string Show(const std::string &host, uint16_t port)
{
    // A host name or an IPv4 address holds no colon, so one colon is enough to tell IPv6.
    const bool ipv6 = host.find(':') != std::string::npos;
    return (ipv6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

void CloseAll(std::vector<TcpListener> *listeners)
{
    for (const TcpListener &listener : *listeners)
        close(listener.fd);
    listeners->clear();
}

} // namespace

std::optional<ListenAddress> ParseListenAddress(std::string_view text, std::string *error)
{
    ListenAddress address;
    std::string_view host;
    std::string_view port;
    bool portGiven = false;
    if (AllDigits(text)) {
        port = text;
        portGiven = true;
    } else if (!text.empty() && text.front() == '[') {
        const size_t close = text.find(']');
        // `close == 1` is "[]", brackets with nothing in them.
        if (close == std::string_view::npos || close == 1) {
            *error = "'" + std::string(text) + "' is no [IPV6]:PORT (the address in brackets)";
            return std::nullopt;
        }
        // For "[::1]:80", `close` is 4, the host is the 3 characters from 1, "::1", and `rest` is
        // ":80".
        host = text.substr(1, close - 1);
        const std::string_view rest = text.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':') {
                *error = "'" + std::string(text) + "' has '" + std::string(rest) +
                         "' after the address; write [IPV6]:PORT";
                return std::nullopt;
            }
            port = rest.substr(1);
            portGiven = true;
        }
    } else if (const size_t colon = text.find(':');
               colon != std::string_view::npos && text.find(':', colon + 1) == std::string::npos) {
        // Exactly one colon separates host and port. "::1" has more than one and so goes to the
        // branch below as a bare IPv6 address.
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
        portGiven = true;
    } else {
        host = text; // a name, an IPv4 address or a bare IPv6 one: the default port
    }
    // portGiven, not an empty `port`, decides: "localhost:" promises a port and is refused, while
    // "localhost" keeps the default.
    if (portGiven && !ParsePort(port, &address.port)) {
        *error = "'" + std::string(text) + "' has no port from 0 to 65535 (" +
                 (port.empty() ? std::string("none") : "'" + std::string(port) + "'") + " given)";
        return std::nullopt;
    }
    // With an empty host but a port, as in ":80", address.host keeps its loopback default. With
    // neither, the text was empty.
    if (!host.empty())
        address.host = std::string(host);
    else if (!portGiven) {
        *error = "an address, a port or ADDRESS:PORT is needed, not '" + std::string(text) + "'";
        return std::nullopt;
    }
    if (address.host.find_first_of(" \t\r\n") != std::string::npos) {
        *error = "'" + address.host + "' is no address: it has a blank";
        return std::nullopt;
    }
    return address;
}

std::string ShowSocketAddress(const sockaddr *address, socklen_t size)
{
    char text[INET6_ADDRSTRLEN] = {};
    // The size is checked before the cast, so a truncated address is not read past its end.
    if (address->sa_family == AF_INET && size >= sizeof(sockaddr_in)) {
        const auto *ipv4 = reinterpret_cast<const sockaddr_in *>(address);
        inet_ntop(AF_INET, &ipv4->sin_addr, text, sizeof text);
        return Show(text, ntohs(ipv4->sin_port));
    }
    if (address->sa_family == AF_INET6 && size >= sizeof(sockaddr_in6)) {
        const auto *ipv6 = reinterpret_cast<const sockaddr_in6 *>(address);
        inet_ntop(AF_INET6, &ipv6->sin6_addr, text, sizeof text);
        return Show(text, ntohs(ipv6->sin6_port));
    }
    return "";
}

std::vector<TcpListener> OpenTcpListeners(const ListenAddress &address, std::string *error)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Without a socket type, getaddrinfo may list the same address once for each type.
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo *found = nullptr;
    const std::string wanted = Show(address.host, address.port);
    const int resolved =
        getaddrinfo(address.host.c_str(), std::to_string(address.port).c_str(), &hints, &found);
    if (resolved != 0) {
        *error = "cannot listen on " + wanted + ": " +
                 (resolved == EAI_SYSTEM ? std::strerror(errno) : gai_strerror(resolved));
        return {};
    }
    std::vector<TcpListener> listeners;
    std::vector<std::string> seen; // a name listed twice in /etc/hosts resolves twice
    for (const addrinfo *at = found; at != nullptr; at = at->ai_next) {
        const std::string shown = ShowSocketAddress(at->ai_addr, at->ai_addrlen);
        if (std::find(seen.begin(), seen.end(), shown) != seen.end())
            continue;
        seen.push_back(shown);
        const int fd = socket(at->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        const int on = 1;
        // A bridge restarted at once gets its port back while old connections linger.
        const bool bound = fd >= 0 &&
                           setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0 &&
                           (at->ai_family != AF_INET6 ||
                            setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on) == 0) &&
                           bind(fd, at->ai_addr, at->ai_addrlen) == 0 && listen(fd, 64) == 0;
        // The chain above stops at its first failing call, so errno belongs to that call. It is
        // put into the message before close() can change it.
        if (!bound) {
            *error = "cannot listen on " + (shown.empty() ? wanted : shown) + ": " +
                     std::strerror(errno);
            if (fd >= 0)
                close(fd);
            CloseAll(&listeners);
            // Leaves the loop rather than the function, so that `found` is still freed below.
            break;
        }
        sockaddr_storage local{};
        socklen_t size = sizeof local;
        // With port 0 the system picks the port during bind, so the address is read back from the
        // socket. Several addresses may each get a different port then.
        getsockname(fd, reinterpret_cast<sockaddr *>(&local), &size);
        listeners.push_back({fd, ShowSocketAddress(reinterpret_cast<sockaddr *>(&local), size)});
    }
    freeaddrinfo(found);
    return listeners;
}

} // namespace rctl
