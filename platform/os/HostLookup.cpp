// HostLookup: the first IPv4 address of a host name through getaddrinfo, with socket-style errors.
#include "HostLookup.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace tarvik {

// ErrorCode keeps the bare number, which may be either an errno value or a getaddrinfo EAI code.
SocketError::SocketError(int errorCode, const std::string &description)
    : std::runtime_error("Socket Error # " + std::to_string(errorCode) + "\r\n" + description)
    , ErrorCode(errorCode)
{
}

std::string LookupHostIPv4(const std::string &host)
{
    in_addr addr{};
    if (inet_pton(AF_INET, host.c_str(), &addr) == 1)
        return host;

    addrinfo hints{};
    hints.ai_family = AF_INET;
    // With no socket type, getaddrinfo would list each address once per type.
    hints.ai_socktype = SOCK_STREAM; // one entry per address
    addrinfo *result = nullptr;
    const int rc = getaddrinfo(host.c_str(), nullptr, &hints, &result);
    if (rc != 0) {
        // errno is saved at once; only EAI_SYSTEM puts the real cause there, so other codes are
        // reported with their own text.
        const int err = errno;
        if (rc == EAI_SYSTEM && err != 0)
            throw SocketError(err, std::strerror(err));
        throw SocketError(rc, gai_strerror(rc));
    }
    std::string first;
    for (const addrinfo *ai = result; ai; ai = ai->ai_next) {
        if (ai->ai_family == AF_INET && ai->ai_addr) {
            char text[INET_ADDRSTRLEN] = {};
            inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in *>(ai->ai_addr)->sin_addr, text,
                      sizeof text);
            first = text;
            break;
        }
    }
    // Freed before the possible throw below, so no path leaks the list.
    freeaddrinfo(result);
    if (first.empty())
        throw SocketError(EAI_NODATA, gai_strerror(EAI_NODATA));
    return first;
}

} // namespace tarvik
