// IcmpPacket: matching and reading ICMP answers to an echo request from their bytes.
#include "IcmpPacket.h"

#include <netinet/in.h>

#include <cstring>

namespace tarvik::icmp {

uint16_t internetChecksum(const uint8_t *data, size_t size)
{
    // Sums the data as big-endian 16-bit words; an odd last byte is padded with a zero low byte.
    uint32_t sum = 0;
    for (size_t i = 0; i + 1 < size; i += 2)
        sum += uint32_t(data[i]) << 8 | data[i + 1];
    if (size & 1)
        sum += uint32_t(data[size - 1]) << 8;
    // A fold can carry again, hence the loop: 0xFFFF + 0x0001 = 0x10000 folds to 0x0001, and the
    // result is ~0x0001 = 0xFFFE.
    while (sum >> 16)
        sum = (sum & 0xffff) + (sum >> 16);
    return uint16_t(~sum);
}

uint16_t read16(const uint8_t *p)
{
    return uint16_t(p[0] << 8 | p[1]);
}

bool finalStatus(int type, TReplyStatusTypes &status)
{
    switch (type) {
    case kEchoReply: status = TReplyStatusTypes::rsEcho; return true;
    case kDestUnreachable: status = TReplyStatusTypes::rsErrorUnreachable; return true;
    case kTimeExceeded: status = TReplyStatusTypes::rsErrorTTLExceeded; return true;
    // Returning false leaves status unset, so the caller ignores the message and keeps waiting;
    // every other type is final.
    case kSourceQuench:
    case kRedirect: return false;
    default: status = TReplyStatusTypes::rsError; return true;
    }
}

bool echoIsOurs(const uint8_t *icmp, size_t size, const EchoRequestKey &key)
{
    if (size < kIcmpHeader + kTokenSize || icmp[0] != kEchoReply || icmp[1] != 0)
        return false;
    // The id is compared only once known, but the sequence and token always are.
    if (key.idKnown && read16(icmp + 4) != key.id)
        return false;
    return read16(icmp + 6) == key.seq && std::memcmp(icmp + kIcmpHeader, key.token, kTokenSize) == 0;
}

// An ICMP error quotes the IP header and at least 8 bytes of the request it is about.
bool answersRequest(const uint8_t *icmp, size_t size, const EchoRequestKey &key)
{
    if (size < kIcmpHeader)
        return false;
    if (icmp[0] == kEchoReply)
        return echoIsOurs(icmp, size, key);
    const uint8_t *inner = icmp + kIcmpHeader;
    const size_t innerSize = size - kIcmpHeader;
    // For an error, the quoted IPv4 header must fit together with 8 quoted ICMP bytes: an inner
    // byte 0x45 means an ihl of 20, so size must be at least 36.
    if (size < kIcmpHeader + 20 || (inner[0] >> 4) != 4)
        return false;
    const size_t ihl = size_t(inner[0] & 0x0f) * 4;
    if (ihl < 20 || innerSize < ihl + kIcmpHeader)
        return false;
    uint32_t innerDest;
    // Copied rather than cast, because the bytes may be unaligned; the comparison stays in network
    // order, like key.dest.
    std::memcpy(&innerDest, inner + 16, 4);
    const uint8_t *quoted = inner + ihl;
    // The token is not checked, since only 8 bytes of the request are sure to be quoted.
    return inner[9] == IPPROTO_ICMP && innerDest == key.dest && quoted[0] == kEchoRequest
           && read16(quoted + 4) == key.id && read16(quoted + 6) == key.seq;
}

bool readRawAnswer(const uint8_t *packet, size_t size, const EchoRequestKey &key, RawAnswer &answer)
{
    if (size < 20 || (packet[0] >> 4) != 4)
        return false;
    const size_t ihl = size_t(packet[0] & 0x0f) * 4;
    if (ihl < 20 || size < ihl + kIcmpHeader || packet[9] != IPPROTO_ICMP)
        return false;
    const uint8_t *icmp = packet + ihl;
    const size_t icmpSize = size - ihl;
    // A correct checksum sums to 0 over the whole ICMP message, its checksum field included.
    if (internetChecksum(icmp, icmpSize) != 0 || !answersRequest(icmp, icmpSize, key))
        return false;
    TReplyStatusTypes status;
    if (!finalStatus(icmp[0], status))
        return false;
    answer.status = status;
    // The outer header holds the source address at byte 12 and the TTL at byte 8.
    std::memcpy(&answer.source, packet + 12, 4);
    answer.ttl = packet[8];
    answer.type = icmp[0];
    answer.code = icmp[1];
    return true;
}

bool quotesRequest(const uint8_t *data, size_t size, const EchoRequestKey &key)
{
    // Only the header is compared, with no token and no destination.
    return size >= kIcmpHeader && data[0] == kEchoRequest && read16(data + 6) == key.seq
           && (!key.idKnown || read16(data + 4) == key.id);
}

} // namespace tarvik::icmp
