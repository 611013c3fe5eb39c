/*
 * Implements the bounds-checked reader and the frame parser built on it. ParseCapturedPacket walks
 * the Ethernet, IPv4 and TCP or UDP headers with CNetReader, and uses Take to narrow the span so
 * that the datagram ends at its total length and IP options stay inside the header's own reader. A
 * read that would run past its span fails without moving, so a short or malformed frame gives
 * false instead of a read beyond the captured bytes. Ports, protocol and payload are written only
 * on success, but the addresses may already be written when a later check fails.
 */
#include "Tool/Capture/packet.h"

#include <cstring>

namespace {

constexpr uint16_t kEtherTypeIpv4 = 0x0800;
// These are the destination and source MAC addresses, six bytes each. No VLAN tag is looked for,
// so a tagged frame fails the EtherType check.
constexpr size_t kMacAddresses = 12;
constexpr size_t kMinimumIpHeader = 20;
constexpr size_t kMinimumTcpHeader = 20;
// More fragments, and the fragment offset.
constexpr uint16_t kFragmentBits = 0x3FFF;

}  // namespace

bool CNetReader::ReadByte(uint8_t& value)
{
    if (Remaining() < 1)
        return false;
    value = m_data[m_pos++];
    return true;
}

bool CNetReader::ReadWord(uint16_t& value)
{
    if (Remaining() < 2)
        return false;
    // The value is big-endian: bytes 0x12 0x34 give 0x1234.
    value = uint16_t(m_data[m_pos] << 8 | m_data[m_pos + 1]);
    m_pos += 2;
    return true;
}

bool CNetReader::ReadBytes(uint8_t* out, size_t n)
{
    if (Remaining() < n)
        return false;
    // A zero-length read copies nothing, so out need not point anywhere.
    if (n > 0)
        std::memcpy(out, m_data + m_pos, n);
    m_pos += n;
    return true;
}

bool CNetReader::Skip(size_t n)
{
    if (Remaining() < n)
        return false;
    m_pos += n;
    return true;
}

bool CNetReader::Take(size_t n, CNetReader& part)
{
    if (Remaining() < n)
        return false;
    // The part shares these bytes, starting at its own position 0 with size n, so no read through
    // it can pass those n bytes.
    part = CNetReader(m_data + m_pos, n);
    m_pos += n;
    return true;
}

bool ParseCapturedPacket(const uint8_t* bytes, uint32_t length, SCapturedPacket& packet)
{
    CNetReader frame(bytes, length);
    uint16_t etherType = 0;
    if (!frame.Skip(kMacAddresses) || !frame.ReadWord(etherType) || etherType != kEtherTypeIpv4)
        return false;

    // The datagram as its total length gives it: all of it captured, padding left out.
    CNetReader start = frame;
    // start is a copy, so reading the version and total length from it leaves frame at the start
    // of the IP header, from which Take cuts the whole datagram.
    uint8_t versionAndLength = 0;
    uint16_t total = 0;
    if (!start.ReadByte(versionAndLength) || !start.Skip(1) || !start.ReadWord(total))
        return false;
    // The IHL counts 32-bit words: a nibble of 5 gives 20 bytes, and 15 gives 60.
    const size_t headerLength = size_t(versionAndLength & 0x0F) * 4;
    CNetReader datagram;
    CNetReader header;
    // With a total of 40 and 46 bytes after the EtherType, the last 6 bytes of padding stay in
    // frame. A total below the header length fails the second Take.
    if (versionAndLength >> 4 != 4 || headerLength < kMinimumIpHeader || !frame.Take(total, datagram) ||
        !datagram.Take(headerLength, header))
        return false;
    // The mask keeps the more-fragments bit and the offset but not don't-fragment, so a datagram
    // with only 0x4000 set passes.
    uint16_t fragment = 0;
    uint8_t protocol = 0;
    // Skip(6) passes version/IHL, TOS, total length and identification, and the next word holds
    // the flags and fragment offset. Skip(1) passes the TTL and Skip(2) the checksum; the
    // addresses follow.
    if (!header.Skip(6) || !header.ReadWord(fragment) || !header.Skip(1) || !header.ReadByte(protocol) ||
        !header.Skip(2) || !header.ReadBytes(packet.m_source, 4) || !header.ReadBytes(packet.m_destination, 4))
        return false;
    // A fragment: the rest of the segment is in other packets, if this one has its header.
    if ((fragment & kFragmentBits) != 0)
        return false;

    uint16_t sourcePort = 0;
    uint16_t destinationPort = 0;
    // TCP and UDP both begin with the two ports, so these are read before the protocol is checked.
    if (!datagram.ReadWord(sourcePort) || !datagram.ReadWord(destinationPort))
        return false;
    if (protocol == kIpTcp) {
        // Sequence and acknowledgement numbers, the data offset in the high nibble and the
        // flags; the ports and these make the first 14 bytes of the header.
        uint16_t sequenceHigh = 0;
        uint16_t sequenceLow = 0;
        uint8_t offset = 0;
        uint8_t flags = 0;
        // Skip(4) passes the acknowledgement number, which leaves the offset and flags at bytes 12
        // and 13.
        if (!datagram.ReadWord(sequenceHigh) || !datagram.ReadWord(sequenceLow) || !datagram.Skip(4) ||
            !datagram.ReadByte(offset) || !datagram.ReadByte(flags))
            return false;
        // The offset counts words: 0x50 gives 20 and 0x80 gives 32. The 14 bytes already read are
        // subtracted so that only options are skipped.
        const size_t tcpHeaderLength = size_t(offset >> 4) * 4;
        if (tcpHeaderLength < kMinimumTcpHeader || !datagram.Skip(tcpHeaderLength - 14))
            return false;
        // Words 0x0001 and 0x0002 give sequence 0x00010002.
        packet.m_sequence = uint32_t(sequenceHigh) << 16 | sequenceLow;
        packet.m_tcpFlags = flags;
    } else if (protocol == kIpUdp) {
        // Length and checksum.
        if (!datagram.Skip(4))
            return false;
    } else {
        return false;
    }
    packet.m_protocol = protocol;
    packet.m_sourcePort = sourcePort;
    packet.m_destinationPort = destinationPort;
    // The payload is whatever the datagram reader has left, and it points into the caller's bytes.
    // Its length is 0 when the headers fill the datagram.
    packet.m_payload = datagram.Current();
    packet.m_payloadLength = uint32_t(datagram.Remaining());
    return true;
}
