// The packet handler of the network capture: reads a captured Ethernet frame and finds
// the TCP or UDP payload it carries. It looks only at the bytes it is given, so it serves
// the capture thread, the tests and the fuzz target alike.
#pragma once

#include <cstddef>
#include <cstdint>

// Bounds-checked big-endian reading over a byte span: each read takes its bytes only when
// all of them are there; otherwise it returns false and changes nothing.
class CNetReader {
public:
    CNetReader() = default;
    CNetReader(const uint8_t* data, size_t size) : m_data(data), m_size(data != nullptr ? size : 0) {}

    bool ReadByte(uint8_t& value);
    bool ReadWord(uint16_t& value);
    bool ReadBytes(uint8_t* out, size_t n);
    bool Skip(size_t n);
    // Takes the next n bytes as a reader of their own.
    bool Take(size_t n, CNetReader& part);

    const uint8_t* Current() const { return m_data + m_pos; }
    size_t Remaining() const { return m_size - m_pos; }

private:
    const uint8_t* m_data = nullptr;
    size_t m_size = 0;
    size_t m_pos = 0;
};

enum IpProtocol : int {
    kIpTcp = 6,
    kIpUdp = 17,
};

// The TCP flags the capture follows a stream by.
enum TcpFlag : uint8_t {
    kTcpFin = 0x01,
    kTcpSyn = 0x02,
    kTcpRst = 0x04,
    kTcpAck = 0x10,
};

// What a captured packet carries; the payload points into the captured bytes.
struct SCapturedPacket {
    int m_protocol = 0;
    uint8_t m_source[4] = {};
    int m_sourcePort = 0;
    uint8_t m_destination[4] = {};
    int m_destinationPort = 0;
    // TCP: the sequence number of the first payload octet (of the SYN when it is set) and
    // the flags.
    uint32_t m_sequence = 0;
    uint8_t m_tcpFlags = 0;
    const uint8_t* m_payload = nullptr;
    uint32_t m_payloadLength = 0;
};

// Reads the captured bytes as an untagged Ethernet II frame carrying an unfragmented IPv4
// datagram with a TCP segment or a UDP datagram. The payload is what the IPv4 total length
// leaves after the IP and transport headers, so Ethernet padding is not part of it. False
// for any other frame, and for one whose headers or payload are not all within the
// captured bytes; a packet without payload is read with a payload length of 0.
bool ParseCapturedPacket(const uint8_t* bytes, uint32_t length, SCapturedPacket& packet);
