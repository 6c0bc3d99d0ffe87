// IcmpClient: ICMP echo requests with a chosen TTL over Linux ICMP sockets, and the reply record.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>

namespace tarvik {

// The five outcomes of one echo request.
enum class TReplyStatusTypes {
    rsEcho,             // an Echo Reply came
    rsError,            // another ICMP error about the request (e.g. Parameter Problem)
    rsTimeOut,          // nothing came within ReceiveTimeout
    rsErrorUnreachable, // a Destination Unreachable came
    rsErrorTTLExceeded, // a Time Exceeded came
};

// What the last Ping() received.
struct TReplyStatus {
    TReplyStatusTypes ReplyStatusType = TReplyStatusTypes::rsTimeOut;
    std::string FromIpAddress = "0.0.0.0"; // source of the answering message; "0.0.0.0" on time-out
    int MsRoundTripTime = 0;               // whole milliseconds from sending to receiving
    int TimeToLive = 0;                    // TTL field of the answering message's IP header
    int IcmpType = -1;                     // ICMP type and code of the answer (-1: none)
    int IcmpCode = -1;
};

// A failure of the client itself: the socket cannot be opened or configured, the answer is not
// understood. The text is meant for the user.
class IcmpError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What the traceroute tool needs of an ICMP echo client; a test stands in a scripted one.
class IcmpEchoClient {
public:
    virtual ~IcmpEchoClient() = default;

    std::string Host;          // destination: a dotted IPv4 address
    int TTL = 128;             // TTL of the outgoing request, 1..255
    int ReceiveTimeout = 5000; // milliseconds to wait for the answer

    // Sends one echo request to Host with TTL and waits up to ReceiveTimeout for its answer;
    // fills ReplyStatus. Throws IcmpError on a failure of the client.
    virtual void Ping() = 0;

    TReplyStatus ReplyStatus;
};

// Waits until fd is readable or timeoutMs passes; returns whether it became readable. The
// default waits with poll(); a GUI program installs one that keeps its event loop serviced.
using IcmpWaiter = std::function<bool(int fd, int timeoutMs)>;

// The echo client on Linux: an unprivileged ICMP datagram socket where the system allows one
// (net.ipv4.ping_group_range), else, for root only, a raw ICMP socket. Answers are matched to the
// request they belong to; other processes' ICMP is never taken for ours.
class IcmpClient : public IcmpEchoClient {
public:
    IcmpClient();
    ~IcmpClient() override;
    IcmpClient(const IcmpClient &) = delete;
    IcmpClient &operator=(const IcmpClient &) = delete;

    void Ping() override;

    // Installs the wait used while an answer is awaited (nullptr: poll()).
    void setWaiter(IcmpWaiter waiter);

private:
    struct Impl;
    Impl *d;
};

} // namespace tarvik
