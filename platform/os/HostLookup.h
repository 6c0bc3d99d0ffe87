// HostLookup: the first IPv4 address of a host name, with socket-style errors.
#pragma once

#include <stdexcept>
#include <string>

namespace tarvik {

// A failed lookup. what() is "Socket Error # " + the error number, then a line break (CR LF) and
// the system's description of the number (empty when it has none).
class SocketError : public std::runtime_error {
public:
    SocketError(int errorCode, const std::string &description);
    int ErrorCode;
};

// The host's first IPv4 address as dotted text; a dotted address is returned as it is.
// Blocks while the system looks the name up. Throws SocketError.
std::string LookupHostIPv4(const std::string &host);

} // namespace tarvik
