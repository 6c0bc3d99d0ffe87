// placeholder: being written (links, does nothing)
#include "HostLookup.h"
namespace tarvik {
SocketError::SocketError(int code, const std::string &d) : std::runtime_error("Socket Error # " + std::to_string(code) + "\r\n" + d), ErrorCode(code) {}
std::string LookupHostIPv4(const std::string &host) { return host; }
}
