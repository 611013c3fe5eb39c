/*
 * Reassembles each one-way TCP stream, keyed by addresses and ports. Take finds or creates the
 * stream, turns the 32-bit sequence into a 64-bit position from the stream's base, and passes the
 * payload to Place. Place gives octets that reach the next position through Give, which advances
 * m_next, and holds octets beyond it in a map by position; Release then gives the held pieces that
 * this advance has reached. Held octets are counted per stream, and past the limit the gap before
 * the first held piece is reported missed and skipped. An RST, a SYN with a different base and a
 * reached FIN each emit an end piece and erase the stream.
 */
#include "Tool/Capture/tcpstreams.h"

#include <algorithm>
#include <cstring>

namespace {

// The four bytes are copied as they lie; only equality and map order depend on the value.
uint32_t Address(const uint8_t* bytes)
{
    uint32_t address = 0;
    std::memcpy(&address, bytes, sizeof address);
    return address;
}

}  // namespace

CTcpStreams::SStream CTcpStreams::NewStream(uint32_t base)
{
    SStream stream;
    stream.m_base = base;
    return stream;
}

void CTcpStreams::Take(const SCapturedPacket& segment, const CTimeVal& time, std::vector<SStreamPiece>& out)
{
    const Key key{Address(segment.m_source), Address(segment.m_destination), segment.m_sourcePort,
                  segment.m_destinationPort};
    auto found = m_streams.find(key);
    const uint8_t flags = segment.m_tcpFlags;
    // A reset ends a known stream and is otherwise ignored, even when it carries payload.
    if ((flags & kTcpRst) != 0) {
        if (found != m_streams.end()) {
            out.push_back({SStreamPiece::kEnd, {}, time, 0});
            m_streams.erase(found);
        }
        return;
    }
    uint32_t sequence = segment.m_sequence;
    // A SYN at 1000 gives base 1001. A known stream with another base ends and a new one begins,
    // while the same base keeps the old stream.
    if ((flags & kTcpSyn) != 0) {
        // The SYN takes one sequence number; the data follow it.
        ++sequence;
        // A SYN sent again leaves the stream it began as it is.
        if (found != m_streams.end() && found->second.m_base != sequence) {
            out.push_back({SStreamPiece::kEnd, {}, time, 0});
            m_streams.erase(found);
            found = m_streams.end();
        }
        if (found == m_streams.end())
            found = m_streams.emplace(key, NewStream(sequence)).first;
    } else if (found == m_streams.end()) {
        // Seen from its middle: a stream starts at its first octets seen.
        if (segment.m_payloadLength == 0)
            return;
        // Without a SYN, a stream begins at the sequence of its first segment with payload; a
        // segment without payload before that begins nothing.
        found = m_streams.emplace(key, NewStream(sequence)).first;
    }
    SStream& stream = found->second;
    // The distance from the next expected sequence is taken in 32 bits and read as signed, so
    // wrap-around works. Base 0xFFFFFFF0, next 32 and sequence 0x10 give position 32, while a
    // segment below next gets a smaller or negative position that Place drops or trims.
    const int64_t position =
        int64_t(stream.m_next) + int32_t(sequence - uint32_t(stream.m_base + uint32_t(stream.m_next)));
    if (segment.m_payloadLength != 0)
        Place(stream, position, segment.m_payload, segment.m_payloadLength, time, out);
    if ((flags & kTcpFin) != 0) {
        stream.m_finSeen = true;
        // The end is placed after this segment's octets, clamped at 0 for a segment lying wholly
        // before the stream's start.
        stream.m_finAt = uint64_t(std::max<int64_t>(position + segment.m_payloadLength, 0));
    }
    // A FIN ahead of a gap waits here until the gap is filled or given up by a later segment.
    if (stream.m_finSeen && stream.m_next >= stream.m_finAt) {
        out.push_back({SStreamPiece::kEnd, {}, time, 0});
        m_streams.erase(found);
    }
}

void CTcpStreams::Place(SStream& stream, int64_t position, const uint8_t* octets, uint32_t length,
                        const CTimeVal& time, std::vector<SStreamPiece>& out)
{
    const int64_t end = position + length;
    const int64_t next = int64_t(stream.m_next);
    if (end <= next)
        return;  // given already
    // Only the new part is given: position 90, length 20 and next 100 give 10 octets from offset
    // 10.
    if (position <= next) {
        Give(stream, octets + (next - position), uint64_t(end - next), time, out);
        Release(stream, out);
        return;
    }
    SHeld& held = stream.m_held[uint64_t(position)];
    // At a position already held the longer copy wins, and the count grows only by the difference.
    if (held.m_octets.size() < length) {
        stream.m_heldOctets += length - held.m_octets.size();
        held.m_octets.assign(reinterpret_cast<const char*>(octets), length);
        held.m_time = time;
    }
    if (stream.m_heldOctets <= m_heldLimit)
        return;
    // The gap is given up: what it kept back is missed.
    const uint64_t first = stream.m_held.begin()->first;
    // With next at 100 and the first held position at 150, 50 octets are reported missed, and
    // Release then gives from 150 on.
    out.push_back({SStreamPiece::kMissed, {}, time, first - stream.m_next});
    stream.m_next = first;
    Release(stream, out);
}

void CTcpStreams::Give(SStream& stream, const uint8_t* octets, uint64_t length, const CTimeVal& time,
                       std::vector<SStreamPiece>& out)
{
    out.push_back({SStreamPiece::kOctets, std::string(reinterpret_cast<const char*>(octets), size_t(length)), time,
                   0});
    stream.m_next += length;
}

void CTcpStreams::Release(SStream& stream, std::vector<SStreamPiece>& out)
{
    // Pieces are taken in position order. One wholly behind next is dropped, and one reaching past
    // next gives only its tail, stamped with its own capture time.
    while (!stream.m_held.empty() && stream.m_held.begin()->first <= stream.m_next) {
        const auto first = stream.m_held.begin();
        // The piece is moved out before erase so that its octets outlive the map node.
        const SHeld held = std::move(first->second);
        const uint64_t position = first->first;
        stream.m_heldOctets -= held.m_octets.size();
        stream.m_held.erase(first);
        const uint64_t end = position + held.m_octets.size();
        if (end > stream.m_next)
            Give(stream, reinterpret_cast<const uint8_t*>(held.m_octets.data()) + (stream.m_next - position),
                 end - stream.m_next, held.m_time, out);
    }
}
