// Tests of the ICMP packet reading: which packets answer an echo request and what they say.
#include "IcmpPacket.h"
#include "PlainTest.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace tarvik;
using namespace tarvik::icmp;
using Bytes = std::vector<uint8_t>;

namespace {

const char *const kClient = "192.0.2.10";
const char *const kTarget = "198.51.100.7";
const char *const kRouter = "203.0.113.1";
const uint8_t kToken[kTokenSize] = {1, 2, 3, 4, 5, 6, 7, 8};

uint32_t address(const char *dotted)
{
    in_addr a{};
    inet_pton(AF_INET, dotted, &a);
    return a.s_addr;
}

// The request the answers below are measured against.
EchoRequestKey request()
{
    EchoRequestKey key;
    key.id = 0x1234;
    key.idKnown = true;
    key.seq = 0xbeef;
    std::memcpy(key.token, kToken, kTokenSize);
    key.dest = address(kTarget);
    return key;
}

void put16(Bytes &b, size_t at, uint16_t v)
{
    b[at] = uint8_t(v >> 8);
    b[at + 1] = uint8_t(v);
}

// An ICMP message with the id and sequence in its header and a correct checksum.
Bytes icmpMessage(uint8_t type, uint8_t code, uint16_t id, uint16_t seq, const Bytes &body)
{
    Bytes m(kIcmpHeader);
    m[0] = type;
    m[1] = code;
    put16(m, 4, id);
    put16(m, 6, seq);
    m.insert(m.end(), body.begin(), body.end());
    put16(m, 2, internetChecksum(m.data(), m.size()));
    return m;
}

// The client's echo request as sent: the token, then a filler.
Bytes echoRequest(uint16_t id, uint16_t seq)
{
    Bytes payload(kToken, kToken + kTokenSize);
    payload.resize(32, 'a');
    return icmpMessage(kEchoRequest, 0, id, seq, payload);
}

// An IPv4 header of ihlWords 32-bit words (options as zero bytes) in front of payload.
Bytes ipPacket(const Bytes &payload, const char *from, const char *to, uint8_t ttl = 57, int ihlWords = 5,
               uint8_t protocol = IPPROTO_ICMP)
{
    Bytes p(size_t(ihlWords) * 4);
    p[0] = uint8_t(0x40 | ihlWords);
    put16(p, 2, uint16_t(p.size() + payload.size()));
    p[8] = ttl;
    p[9] = protocol;
    const uint32_t src = address(from), dst = address(to);
    std::memcpy(&p[12], &src, 4);
    std::memcpy(&p[16], &dst, 4);
    p.insert(p.end(), payload.begin(), payload.end());
    return p;
}

// An ICMP error from a router that quotes the inner packet's IP header and first bytes (8, as
// routers must).
Bytes errorQuoting(uint8_t type, uint8_t code, const Bytes &innerPacket, int innerIhlWords = 5, int quotedBytes = 8)
{
    const Bytes quoted(innerPacket.begin(), innerPacket.begin() + innerIhlWords * 4 + quotedBytes);
    return icmpMessage(type, code, 0, 0, quoted);
}

// Our request as it left (IP header included), the way an error quotes it.
Bytes sentRequest(int ihlWords = 5, uint16_t id = 0x1234, uint16_t seq = 0xbeef, const char *to = kTarget,
                  uint8_t protocol = IPPROTO_ICMP)
{
    return ipPacket(echoRequest(id, seq), kClient, to, 1, ihlWords, protocol);
}

Bytes echoReply(uint16_t id = 0x1234, uint16_t seq = 0xbeef)
{
    Bytes payload(kToken, kToken + kTokenSize);
    payload.resize(32, 'a');
    return icmpMessage(kEchoReply, 0, id, seq, payload);
}

struct Answer {
    bool matched;
    TReplyStatusTypes status;
    const char *from;
    int ttl, type, code;
};

struct RawRow {
    const char *name;
    Bytes packet;
    Answer expected;
};

constexpr Answer kNoAnswer{false, TReplyStatusTypes::rsTimeOut, "", 0, -1, -1};

std::vector<RawRow> rawRows()
{
    using S = TReplyStatusTypes;
    Bytes badChecksum = ipPacket(echoReply(), kTarget, kClient);
    badChecksum[20 + 2] ^= 0x01;
    Bytes otherToken = echoReply();
    otherToken[kIcmpHeader] ^= 0xff;
    put16(otherToken, 2, 0);
    put16(otherToken, 2, internetChecksum(otherToken.data(), otherToken.size()));
    Bytes ipv6ish = ipPacket(echoReply(), kTarget, kClient);
    ipv6ish[0] = 0x65;
    Bytes shortIhl = ipPacket(echoReply(), kTarget, kClient);
    shortIhl[0] = 0x44; // a header length below the minimum of 20 bytes
    // A reply code other than 0 is no echo reply.
    Bytes replyCode = echoReply();
    replyCode[1] = 1;
    put16(replyCode, 2, 0);
    put16(replyCode, 2, internetChecksum(replyCode.data(), replyCode.size()));

    return {
        {"echo reply", ipPacket(echoReply(), kTarget, kClient, 57), {true, S::rsEcho, kTarget, 57, 0, 0}},
        {"echo reply behind IP options", ipPacket(echoReply(), kTarget, kClient, 60, 7), {true, S::rsEcho, kTarget, 60, 0, 0}},
        {"time exceeded", ipPacket(errorQuoting(kTimeExceeded, 0, sentRequest()), kRouter, kClient, 254), {true, S::rsErrorTTLExceeded, kRouter, 254, 11, 0}},
        {"time exceeded, options outside and inside",
         ipPacket(errorQuoting(kTimeExceeded, 0, sentRequest(6), 6), kRouter, kClient, 250, 8),
         {true, S::rsErrorTTLExceeded, kRouter, 250, 11, 0}},
        {"port unreachable", ipPacket(errorQuoting(kDestUnreachable, 3, sentRequest()), kTarget, kClient, 64), {true, S::rsErrorUnreachable, kTarget, 64, 3, 3}},
        {"network unreachable", ipPacket(errorQuoting(kDestUnreachable, 0, sentRequest()), kRouter, kClient, 63), {true, S::rsErrorUnreachable, kRouter, 63, 3, 0}},
        {"parameter problem", ipPacket(errorQuoting(kParameterProblem, 0, sentRequest()), kRouter, kClient, 62), {true, S::rsError, kRouter, 62, 12, 0}},
        // Advice, not an answer: the wait goes on.
        {"redirect", ipPacket(errorQuoting(kRedirect, 1, sentRequest()), kRouter, kClient), kNoAnswer},
        {"source quench", ipPacket(errorQuoting(kSourceQuench, 0, sentRequest()), kRouter, kClient), kNoAnswer},
        // Other processes' traffic.
        {"reply to another id", ipPacket(echoReply(0x4321), kTarget, kClient), kNoAnswer},
        {"reply to another sequence", ipPacket(echoReply(0x1234, 0xbeee), kTarget, kClient), kNoAnswer},
        {"reply with another token", ipPacket(otherToken, kTarget, kClient), kNoAnswer},
        {"reply with a code", ipPacket(replyCode, kTarget, kClient), kNoAnswer},
        {"error about another id",
         ipPacket(errorQuoting(kTimeExceeded, 0, sentRequest(5, 0x4321)), kRouter, kClient), kNoAnswer},
        {"error about another sequence",
         ipPacket(errorQuoting(kTimeExceeded, 0, sentRequest(5, 0x1234, 0xbeee)), kRouter, kClient), kNoAnswer},
        {"error about another destination",
         ipPacket(errorQuoting(kTimeExceeded, 0, sentRequest(5, 0x1234, 0xbeef, kRouter)), kRouter, kClient),
         kNoAnswer},
        {"error about a UDP packet",
         ipPacket(errorQuoting(kDestUnreachable, 3, sentRequest(5, 0x1234, 0xbeef, kTarget, IPPROTO_UDP)), kTarget,
                  kClient),
         kNoAnswer},
        {"error about another's echo reply",
         ipPacket(errorQuoting(kTimeExceeded, 0, ipPacket(echoReply(), kClient, kTarget)), kRouter, kClient),
         kNoAnswer},
        // Damaged or foreign packets.
        {"error quoting too little of the request",
         ipPacket(errorQuoting(kTimeExceeded, 0, sentRequest(), 5, 6), kRouter, kClient), kNoAnswer},
        {"bad checksum", badChecksum, kNoAnswer},
        {"not IPv4", ipv6ish, kNoAnswer},
        {"IP header length below 20", shortIhl, kNoAnswer},
        {"not ICMP", ipPacket(echoReply(), kTarget, kClient, 57, 5, IPPROTO_UDP), kNoAnswer},
        {"nothing but an IP header", ipPacket({}, kTarget, kClient), kNoAnswer},
    };
}

// Runs readRawAnswer on a copy of exactly size bytes on the heap, so that the sanitizers see any
// read past the end.
bool readExact(const Bytes &packet, size_t size, RawAnswer &answer)
{
    std::unique_ptr<uint8_t[]> copy(new uint8_t[size == 0 ? 1 : size]);
    std::memcpy(copy.get(), packet.data(), size);
    return readRawAnswer(copy.get(), size, request(), answer);
}

std::string dotted(uint32_t networkOrder)
{
    in_addr a{};
    a.s_addr = networkOrder;
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &a, text, sizeof text);
    return text;
}

} // namespace

PLAIN_TEST(checksum)
{
    // RFC 1071's worked example, and an odd length, whose last byte counts as the high half.
    const uint8_t rfc[] = {0x00, 0x01, 0xf2, 0x03, 0xf4, 0xf5, 0xf6, 0xf7};
    CHECK_EQ(internetChecksum(rfc, sizeof rfc), uint16_t(~0xddf2 & 0xffff));
    const uint8_t odd[] = {0x12, 0x34, 0x56};
    CHECK_EQ(internetChecksum(odd, sizeof odd), uint16_t(~(0x1234 + 0x5600) & 0xffff));
    // Carries fold back in: 0xffff + 0x0001 is 0x0001 after the fold.
    const uint8_t carry[] = {0xff, 0xff, 0x00, 0x01};
    CHECK_EQ(internetChecksum(carry, sizeof carry), uint16_t(0xfffe));
    // A message carrying its checksum sums to 0.
    const Bytes reply = echoReply();
    CHECK_EQ(internetChecksum(reply.data(), reply.size()), uint16_t(0));
}

PLAIN_TEST(statusByType)
{
    using S = TReplyStatusTypes;
    struct Row {
        int type;
        bool final;
        S status;
    } rows[] = {
        {0, true, S::rsEcho},
        {3, true, S::rsErrorUnreachable},
        {11, true, S::rsErrorTTLExceeded},
        {12, true, S::rsError},
        {4, false, S::rsTimeOut},
        {5, false, S::rsTimeOut},
    };
    for (const Row &row : rows) {
        plaintest::RowScope scope("type " + std::to_string(row.type));
        S status = S::rsTimeOut;
        CHECK_EQ(finalStatus(row.type, status), row.final);
        CHECK_EQ(status, row.status);
    }
}

PLAIN_TEST(rawAnswers)
{
    for (const RawRow &row : rawRows()) {
        plaintest::RowScope scope(row.name);
        RawAnswer answer;
        const bool matched = readExact(row.packet, row.packet.size(), answer);
        CHECK_EQ(matched, row.expected.matched);
        if (!matched || !row.expected.matched)
            continue;
        CHECK_EQ(answer.status, row.expected.status);
        CHECK_EQ(dotted(answer.source), std::string(row.expected.from));
        CHECK_EQ(answer.ttl, row.expected.ttl);
        CHECK_EQ(answer.type, row.expected.type);
        CHECK_EQ(answer.code, row.expected.code);
    }
}

// Every answer cut short at every length: never taken, and never read past its end.
PLAIN_TEST(rawAnswersCutShort)
{
    for (const RawRow &row : rawRows()) {
        if (!row.expected.matched)
            continue;
        for (size_t size = 0; size < row.packet.size(); ++size) {
            plaintest::RowScope scope(std::string(row.name) + ", " + std::to_string(size) + " bytes");
            RawAnswer answer;
            // Cut into a header or the quoted request, a packet is too short; cut into the echo
            // payload, its checksum no longer holds.
            CHECK(!readExact(row.packet, size, answer));
        }
    }
}

PLAIN_TEST(echoRepliesOfADatagramSocket)
{
    // The kernel delivers the ICMP message without its IP header, and sets the id itself: before
    // the client has learnt it any id is taken.
    EchoRequestKey unknownId = request();
    unknownId.idKnown = false;
    unknownId.id = 0;
    Bytes shortReply = echoReply();
    shortReply.resize(kIcmpHeader + kTokenSize - 1);
    struct Row {
        const char *name;
        Bytes message;
        EchoRequestKey key;
        bool ours;
    } rows[] = {
        {"ours", echoReply(), request(), true},
        {"another id", echoReply(0x4321), request(), false},
        {"any id while unknown", echoReply(0x4321), unknownId, true},
        {"another sequence", echoReply(0x1234, 0x0001), request(), false},
        {"an echo request", echoRequest(0x1234, 0xbeef), request(), false},
        {"token cut short", shortReply, request(), false},
    };
    for (const Row &row : rows) {
        plaintest::RowScope scope(row.name);
        CHECK_EQ(echoIsOurs(row.message.data(), row.message.size(), row.key), row.ours);
    }
}

PLAIN_TEST(errorQueueEntries)
{
    // An error queue entry carries the request as sent; the kernel's id is learnt after sending.
    EchoRequestKey unknownId = request();
    unknownId.idKnown = false;
    Bytes header = echoRequest(0x1234, 0xbeef);
    header.resize(kIcmpHeader);
    Bytes cut = header;
    cut.resize(kIcmpHeader - 1);
    struct Row {
        const char *name;
        Bytes data;
        EchoRequestKey key;
        bool ours;
    } rows[] = {
        {"our request", echoRequest(0x1234, 0xbeef), request(), true},
        {"its header alone", header, request(), true},
        {"another sequence", echoRequest(0x1234, 0xbeee), request(), false},
        {"another id", echoRequest(0x4321, 0xbeef), request(), false},
        {"any id while unknown", echoRequest(0x4321, 0xbeef), unknownId, true},
        {"not an echo request", echoReply(), request(), false},
        {"header cut short", cut, request(), false},
    };
    for (const Row &row : rows) {
        plaintest::RowScope scope(row.name);
        CHECK_EQ(quotesRequest(row.data.data(), row.data.size(), row.key), row.ours);
    }
}

int main()
{
    return plaintest::runAll();
}
