// IcmpPacket: reading ICMP messages as bytes: which answer belongs to an echo request, and what it says.
#pragma once

#include "IcmpClient.h"

#include <cstddef>
#include <cstdint>

// Plain functions over byte buffers, with no socket and no clock, so that every way a packet can
// be malformed, cut short or meant for someone else can be tried without root or a network.
namespace tarvik::icmp {

constexpr uint8_t kEchoReply = 0;
constexpr uint8_t kDestUnreachable = 3;
constexpr uint8_t kSourceQuench = 4;
constexpr uint8_t kRedirect = 5;
constexpr uint8_t kEchoRequest = 8;
constexpr uint8_t kTimeExceeded = 11;
constexpr uint8_t kParameterProblem = 12;

constexpr size_t kIcmpHeader = 8;
constexpr size_t kTokenSize = 8; // the payload's first bytes: a random token of the client

// The echo request an answer must belong to.
struct EchoRequestKey {
    uint16_t id = 0;      // raw socket: chosen by the client; datagram socket: the kernel's
    bool idKnown = false; // a datagram socket's id is learnt after its first send
    uint16_t seq = 0;
    uint8_t token[kTokenSize] = {};
    uint32_t dest = 0; // the request's destination, in network byte order
};

// The Internet checksum (RFC 1071) of data: 0 over a message that carries its correct checksum.
uint16_t internetChecksum(const uint8_t *data, size_t size);

// The big-endian 16-bit number at p.
uint16_t read16(const uint8_t *p);

// The outcome an answer of that ICMP type means; false for Redirect and Source Quench, which
// are advice and no answer.
bool finalStatus(int type, TReplyStatusTypes &status);

// Whether the ICMP message (no IP header) is an Echo Reply to the request: type, code, id (where
// known), sequence and token.
bool echoIsOurs(const uint8_t *icmp, size_t size, const EchoRequestKey &key);

// Whether the ICMP message (no IP header) answers the request: an Echo Reply to it, or an error
// that quotes it (the quoted IP header with its own length, its destination, id and sequence).
bool answersRequest(const uint8_t *icmp, size_t size, const EchoRequestKey &key);

// What a raw socket's packet says about the request.
struct RawAnswer {
    TReplyStatusTypes status = TReplyStatusTypes::rsTimeOut;
    uint32_t source = 0; // the answering host, in network byte order
    int ttl = 0;         // the TTL of the answering IP header
    int type = -1;
    int code = -1;
};

// A packet as a raw ICMP socket delivers it (IPv4 header first, of any length). True when it is
// a final answer to the request with a correct checksum; answer then says what it is.
bool readRawAnswer(const uint8_t *packet, size_t size, const EchoRequestKey &key, RawAnswer &answer);

// An entry of a datagram socket's error queue carries the request as sent: whether data is the
// request (echo request, sequence, id where known).
bool quotesRequest(const uint8_t *data, size_t size, const EchoRequestKey &key);

} // namespace tarvik::icmp
