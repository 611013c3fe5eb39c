// CTcpStreams: follows the TCP streams a network capture sees, each direction of each
// connection on its own, and gives every stream's octets once and in the order of their
// sequence numbers, whatever order and however often the segments were captured.
//
// Octets already given are dropped (a segment sent again); a segment ahead of a gap is held
// until the gap is filled, up to a bound of held octets per stream; past it the gap is given
// up and reported as octets missed. A stream seen from its middle starts at its first
// segment seen; a SYN starts a new one, and a SYN, RST or the end of a FIN ends the old one.
#pragma once

#include "Tool/Buffer/timeval.h"
#include "Tool/Capture/packet.h"

#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <vector>

// What a segment gives a stream: octets in order, octets missed, or the end of the stream.
struct SStreamPiece {
    enum Kind { kOctets, kMissed, kEnd };
    Kind m_kind = kOctets;
    std::string m_octets;  // kOctets
    CTimeVal m_time;       // when the octets were captured
    uint64_t m_missed = 0; // kMissed: how many
};

class CTcpStreams {
public:
    // Octets a stream holds ahead of a gap before it gives the gap up.
    static constexpr size_t kHeldLimit = 1 << 20;

    explicit CTcpStreams(size_t heldLimit = kHeldLimit) : m_heldLimit(heldLimit) {}

    // Follows a captured TCP segment; what it gives is appended to out.
    void Take(const SCapturedPacket& segment, const CTimeVal& time, std::vector<SStreamPiece>& out);
    void Clear() { m_streams.clear(); }
    size_t GetStreamCount() const { return m_streams.size(); }

private:
    struct SHeld {
        std::string m_octets;
        CTimeVal m_time;
    };
    struct SStream {
        uint32_t m_base = 0;   // the sequence number of position 0
        uint64_t m_next = 0;   // the position of the next octet to give
        std::map<uint64_t, SHeld> m_held;  // by position
        size_t m_heldOctets = 0;
        bool m_finSeen = false;
        uint64_t m_finAt = 0;  // the position after the last octet, once the FIN came
    };
    // Source address, destination address, source port, destination port.
    using Key = std::tuple<uint32_t, uint32_t, int, int>;

    static SStream NewStream(uint32_t base);
    void Place(SStream& stream, int64_t position, const uint8_t* octets, uint32_t length, const CTimeVal& time,
               std::vector<SStreamPiece>& out);
    void Give(SStream& stream, const uint8_t* octets, uint64_t length, const CTimeVal& time,
              std::vector<SStreamPiece>& out);
    // Gives what was held as far as it joins the octets given.
    void Release(SStream& stream, std::vector<SStreamPiece>& out);

    size_t m_heldLimit;
    std::map<Key, SStream> m_streams;
};
