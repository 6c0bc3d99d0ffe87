// IcmpClient: echo requests over a Linux ICMP datagram socket or, failing that, a raw one.
#include "IcmpClient.h"

#include "IcmpPacket.h"

#include <arpa/inet.h>
#include <linux/errqueue.h>
#include <linux/icmp.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <random>

namespace tarvik {

using namespace icmp;

namespace {

constexpr size_t kPayloadSize = 32; // the token, then a filler pattern

std::string errnoText(int err)
{
    return std::strerror(err);
}

std::string dotted(in_addr addr)
{
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &addr, text, sizeof text);
    return text;
}

int64_t nowNs(clockid_t clock)
{
    timespec ts{};
    clock_gettime(clock, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void randomBytes(void *buffer, size_t size)
{
    auto *p = static_cast<uint8_t *>(buffer);
    ssize_t got = getrandom(p, size, GRND_NONBLOCK);
    if (got == ssize_t(size))
        return;
    std::random_device rd;
    for (size_t i = 0; i < size; ++i)
        p[i] = uint8_t(rd());
}

bool pollWait(int fd, int timeoutMs)
{
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, timeoutMs) > 0; // EINTR: the caller looks at the clock and waits again
}

// One message read with recvmsg(), with what its ancillary data says.
struct Received {
    uint8_t data[1500];
    alignas(cmsghdr) char control[512];
    sockaddr_in from{};
    size_t size = 0;
    int64_t stampNs = 0;                      // the kernel's receive time (0: not given)
    int ttl = 0;                              // TTL of the answering IP header (IP_TTL)
    const sock_extended_err *error = nullptr; // an error queue entry's details (IP_RECVERR)

    // False when nothing was read (errno says why).
    bool read(int fd, int flags)
    {
        iovec iov{data, sizeof data};
        msghdr msg{};
        msg.msg_name = &from;
        msg.msg_namelen = sizeof from;
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        const ssize_t n = ::recvmsg(fd, &msg, flags);
        if (n < 0)
            return false;
        size = size_t(n);
        for (cmsghdr *c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
                timespec ts;
                std::memcpy(&ts, CMSG_DATA(c), sizeof ts);
                stampNs = int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
            } else if (c->cmsg_level == SOL_IP && c->cmsg_type == IP_TTL) {
                std::memcpy(&ttl, CMSG_DATA(c), sizeof ttl);
            } else if (c->cmsg_level == SOL_IP && c->cmsg_type == IP_RECVERR) {
                error = reinterpret_cast<const sock_extended_err *>(CMSG_DATA(c));
            }
        }
        return true;
    }
};

} // namespace

struct IcmpClient::Impl {
    int fd = -1;
    bool raw = false;
    // The current request: id (raw: chosen here; datagram: the kernel's, learnt after the first
    // send), sequence, token and destination.
    EchoRequestKey key;
    IcmpWaiter waiter;
    bool busy = false;

    // Per request.
    int64_t sentReal = 0;
    int64_t sentMono = 0;

    ~Impl()
    {
        if (fd >= 0)
            ::close(fd);
    }

    void open();
    void send(const IcmpEchoClient &c);
    // Reads everything queued on the socket; true when an answer to the current request was
    // among it (then filled into reply). Everything else is dropped.
    bool drain(TReplyStatus &reply);
    bool readErrorQueue(TReplyStatus &reply, bool &matched);
    bool readDatagram(TReplyStatus &reply, bool &matched);
    bool readRaw(TReplyStatus &reply, bool &matched);
    int roundTripMs(int64_t receivedReal) const;
    // Fills the reply record with an answer received at stampNs (the kernel's time, 0: unknown).
    void fill(TReplyStatus &reply, TReplyStatusTypes status, in_addr from, int ttl, int type, int code,
              int64_t stampNs) const;
};

void IcmpClient::Impl::open()
{
    int sock = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_ICMP);
    const int dgramErr = errno;
    bool isRaw = false;
    if (sock < 0) {
        // A raw socket only for root: the programs give up every capability at start-up, since
        // a GUI program holding CAP_NET_RAW would lend it to any plugin its user names.
        if (::geteuid() != 0) {
            if (dgramErr != EACCES && dgramErr != EPERM)
                throw IcmpError("Cannot open a socket for ICMP echo requests: " + errnoText(dgramErr));
            throw IcmpError(
                "This system lets this user send no ICMP echo requests (ping): ping sockets are "
                "not allowed for the user's groups.\n"
                "To see which groups may use them (\"1 0\" means none), run:\n"
                "    sysctl net.ipv4.ping_group_range\n"
                "To allow them for all users, an administrator can run:\n"
                "    sudo sysctl -w net.ipv4.ping_group_range=\"0 2147483647\"\n"
                "and keep that setting in a file under /etc/sysctl.d/ so that it survives a restart.");
        }
        sock = ::socket(AF_INET, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_ICMP);
        if (sock < 0)
            throw IcmpError("Cannot open a socket for ICMP echo requests: " + errnoText(errno));
        isRaw = true;
    }

    auto fail = [sock](const char *what) {
        const int err = errno;
        ::close(sock);
        throw IcmpError(std::string("Cannot configure the ICMP socket (") + what + "): " + errnoText(err));
    };
    const int on = 1;
    if (isRaw) {
        // Only the kinds of message that can answer an echo request.
        icmp_filter filter{};
        filter.data = ~((1u << kEchoReply) | (1u << kDestUnreachable) | (1u << kTimeExceeded)
                        | (1u << kParameterProblem));
        if (setsockopt(sock, SOL_RAW, ICMP_FILTER, &filter, sizeof filter) < 0)
            fail("ICMP_FILTER");
    } else {
        // Without IP_RECVERR the kernel drops Time Exceeded and Unreachable for ping sockets.
        if (setsockopt(sock, SOL_IP, IP_RECVERR, &on, sizeof on) < 0)
            fail("IP_RECVERR");
        if (setsockopt(sock, SOL_IP, IP_RECVTTL, &on, sizeof on) < 0)
            fail("IP_RECVTTL");
    }
    // The kernel's receive time, so that a busy GUI does not lengthen the round trip. Optional.
    setsockopt(sock, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);

    fd = sock;
    raw = isRaw;
    if (raw) {
        uint16_t r = 0;
        randomBytes(&r, sizeof r);
        key.id = uint16_t(uint16_t(::getpid()) ^ r);
        key.idKnown = true;
    }
}

void IcmpClient::Impl::send(const IcmpEchoClient &c)
{
    const int ttl = c.TTL;
    if (setsockopt(fd, SOL_IP, IP_TTL, &ttl, sizeof ttl) < 0)
        throw IcmpError("Cannot set the TTL " + std::to_string(ttl) + " of the echo request: "
                        + errnoText(errno));

    uint8_t packet[kIcmpHeader + kPayloadSize] = {};
    packet[0] = kEchoRequest;
    packet[4] = uint8_t(key.id >> 8); // a datagram socket puts its own id here
    packet[5] = uint8_t(key.id);
    packet[6] = uint8_t(key.seq >> 8);
    packet[7] = uint8_t(key.seq);
    std::memcpy(packet + kIcmpHeader, key.token, kTokenSize);
    for (size_t i = kIcmpHeader + kTokenSize; i < sizeof packet; ++i)
        packet[i] = uint8_t('a' + i % 23);
    if (raw) {
        const uint16_t sum = internetChecksum(packet, sizeof packet);
        packet[2] = uint8_t(sum >> 8);
        packet[3] = uint8_t(sum);
    }

    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = key.dest;
    sentReal = nowNs(CLOCK_REALTIME);
    sentMono = nowNs(CLOCK_MONOTONIC);
    ssize_t n;
    do {
        n = ::sendto(fd, packet, sizeof packet, 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
    } while (n < 0 && errno == EINTR);
    if (n < 0)
        throw IcmpError("Cannot send the echo request to " + c.Host + ": " + errnoText(errno));

    if (!key.idKnown) {
        sockaddr_in self{};
        socklen_t len = sizeof self;
        if (getsockname(fd, reinterpret_cast<sockaddr *>(&self), &len) == 0) {
            key.id = ntohs(self.sin_port);
            key.idKnown = true;
        }
    }
}

int IcmpClient::Impl::roundTripMs(int64_t receivedReal) const
{
    const int64_t monoElapsed = nowNs(CLOCK_MONOTONIC) - sentMono;
    int64_t elapsed = monoElapsed;
    // The kernel's stamp is on the wall clock; trust it unless that clock has jumped meanwhile.
    if (receivedReal > 0) {
        const int64_t stamped = receivedReal - sentReal;
        if (stamped >= 0 && stamped <= monoElapsed)
            elapsed = stamped;
    }
    return int(elapsed / 1000000);
}

void IcmpClient::Impl::fill(TReplyStatus &reply, TReplyStatusTypes status, in_addr from, int ttl, int type,
                            int code, int64_t stampNs) const
{
    reply.ReplyStatusType = status;
    reply.FromIpAddress = dotted(from);
    reply.TimeToLive = ttl;
    reply.IcmpType = type;
    reply.IcmpCode = code;
    reply.MsRoundTripTime = roundTripMs(stampNs);
}

bool IcmpClient::Impl::readRaw(TReplyStatus &reply, bool &matched)
{
    Received m;
    if (!m.read(fd, MSG_DONTWAIT))
        return errno == EINTR;
    RawAnswer answer;
    if (matched || !readRawAnswer(m.data, m.size, key, answer))
        return true;
    in_addr source;
    source.s_addr = answer.source;
    fill(reply, answer.status, source, answer.ttl, answer.type, answer.code, m.stampNs);
    matched = true;
    return true;
}

// One message of the datagram socket's queue: Echo Replies of this socket only.
bool IcmpClient::Impl::readDatagram(TReplyStatus &reply, bool &matched)
{
    Received m;
    if (!m.read(fd, MSG_DONTWAIT)) {
        // A pending ICMP error is also reported here once; its details wait in the error queue.
        return errno != EAGAIN && errno != EWOULDBLOCK;
    }
    if (matched || !echoIsOurs(m.data, m.size, key))
        return true;
    fill(reply, TReplyStatusTypes::rsEcho, m.from.sin_addr, m.ttl, m.data[0], m.data[1], m.stampNs);
    matched = true;
    return true;
}

// One entry of the datagram socket's error queue. Its data is the request as sent (the quoted
// ICMP header), the router's address comes as the offender, the answer's TTL as IP_TTL.
bool IcmpClient::Impl::readErrorQueue(TReplyStatus &reply, bool &matched)
{
    Received m;
    if (!m.read(fd, MSG_ERRQUEUE | MSG_DONTWAIT))
        return errno == EINTR;
    if (matched)
        return true;

    const sock_extended_err *ee = m.error;
    if (!ee || !quotesRequest(m.data, m.size, key))
        return true;
    if (ee->ee_origin == SO_EE_ORIGIN_LOCAL)
        throw IcmpError("Cannot send the echo request: " + errnoText(int(ee->ee_errno)));
    if (ee->ee_origin != SO_EE_ORIGIN_ICMP)
        return true;
    TReplyStatusTypes status;
    if (!finalStatus(ee->ee_type, status))
        return true;

    sockaddr_in offender{};
    const auto *off = reinterpret_cast<const sockaddr *>(SO_EE_OFFENDER(ee));
    if (off->sa_family == AF_INET)
        std::memcpy(&offender, off, sizeof offender);
    fill(reply, status, offender.sin_addr, m.ttl, ee->ee_type, ee->ee_code, m.stampNs);
    matched = true;
    return true;
}

bool IcmpClient::Impl::drain(TReplyStatus &reply)
{
    // Bounded, so that a flood of other traffic cannot hold the caller here; what is left is
    // read at the next wake-up, which comes at once.
    constexpr int kBatch = 256;
    bool matched = false;
    if (raw) {
        for (int i = 0; i < kBatch && readRaw(reply, matched); ++i) { }
    } else {
        // The error queue first: reading it clears the socket's pending error.
        for (int i = 0; i < kBatch && readErrorQueue(reply, matched); ++i) { }
        for (int i = 0; i < kBatch && readDatagram(reply, matched); ++i) { }
    }
    return matched;
}

IcmpClient::IcmpClient()
    : d(new Impl)
{
    randomBytes(&d->key.seq, sizeof d->key.seq);
    randomBytes(d->key.token, sizeof d->key.token);
}

IcmpClient::~IcmpClient()
{
    delete d;
}

void IcmpClient::setWaiter(IcmpWaiter waiter)
{
    d->waiter = std::move(waiter);
}

void IcmpClient::Ping()
{
    if (d->busy)
        throw IcmpError("An echo request of this client is still awaiting its answer.");
    struct Busy {
        bool &flag;
        explicit Busy(bool &f)
            : flag(f)
        {
            flag = true;
        }
        ~Busy() { flag = false; }
    } busy(d->busy);

    ReplyStatus = TReplyStatus();
    if (inet_pton(AF_INET, Host.c_str(), &d->key.dest) != 1)
        throw IcmpError("\"" + Host + "\" is not an IPv4 address.");
    if (TTL < 1 || TTL > 255)
        throw IcmpError("The TTL of an echo request must lie between 1 and 255, not "
                        + std::to_string(TTL) + ".");
    if (d->fd < 0)
        d->open();

    ++d->key.seq;
    TReplyStatus stale;
    d->drain(stale); // answers to earlier requests, and any pending error: none match the new seq
    d->send(*this);

    const int64_t deadline = d->sentMono + int64_t(ReceiveTimeout) * 1000000;
    TReplyStatus reply;
    for (;;) {
        if (d->drain(reply)) {
            ReplyStatus = reply;
            return;
        }
        const int64_t remainingMs = (deadline - nowNs(CLOCK_MONOTONIC)) / 1000000;
        if (remainingMs <= 0)
            return; // timed out: ReplyStatus stays the empty record
        if (d->waiter)
            d->waiter(d->fd, int(remainingMs));
        else
            pollWait(d->fd, int(remainingMs));
    }
}

} // namespace tarvik
