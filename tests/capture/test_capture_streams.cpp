// Following TCP streams by their sequence numbers: what a capture that sees segments
// twice, out of order, overlapping, with gaps, or from a stream's middle gives on.
#include "Tool/Capture/tcpstreams.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The two station addresses; every segment goes from the master unless its back flag is set, so
// one case can feed both directions of one connection.
const uint8_t kMaster[4] = {10, 0, 0, 1};
const uint8_t kSlave[4] = {10, 0, 0, 2};

// One segment from the master's port 40000 to the slave's 2404.
struct SSegment {
    // Sequence number of the payload's first octet; the expected texts count octets from here, so
    // 100 with "abc" makes 103 the next awaited number.
    uint32_t sequence;
    std::string payload;
    // A plain data segment by default; only the SYN, FIN and RST cases set other flags.
    uint8_t flags = kTcpAck;
    bool back = false;  // from the slave instead
};

// What the pieces say, as text: octets as they are, "<missed n>", "<end>".
std::string Follow(CTcpStreams& streams, const std::vector<SSegment>& segments)
{
    // Pieces from every segment are joined into one string, so a single comparison checks order,
    // duplicates and markers across the whole feed.
    std::string given;
    for (const SSegment& s : segments) {
        SCapturedPacket packet;
        packet.m_protocol = kIpTcp;
        // Addresses and ports are swapped together for a back segment, so it is the reverse
        // direction of the same connection rather than a new one.
        std::copy(s.back ? kSlave : kMaster, (s.back ? kSlave : kMaster) + 4, packet.m_source);
        std::copy(s.back ? kMaster : kSlave, (s.back ? kMaster : kSlave) + 4, packet.m_destination);
        packet.m_sourcePort = s.back ? 2404 : 40000;
        packet.m_destinationPort = s.back ? 40000 : 2404;
        packet.m_sequence = s.sequence;
        packet.m_tcpFlags = s.flags;
        // The payload points into the segment's own string, which outlives the Take call that
        // reads it.
        packet.m_payload = reinterpret_cast<const uint8_t*>(s.payload.data());
        packet.m_payloadLength = uint32_t(s.payload.size());
        std::vector<SStreamPiece> pieces;
        // A segment may give no pieces (held or already given) or several (it fills a gap and
        // frees held segments), so every piece is read in order.
        streams.Take(packet, CTimeVal(1, 0), pieces);
        for (const SStreamPiece& piece : pieces) {
            // Any kind other than octets or missed is taken as the stream's end.
            if (piece.m_kind == SStreamPiece::kOctets)
                given += piece.m_octets;
            else if (piece.m_kind == SStreamPiece::kMissed)
                given += "<missed " + std::to_string(piece.m_missed) + ">";
            else
                given += "<end>";
        }
    }
    return given;
}

TEST(TcpStreams, GiveEachOctetOnceAndInOrder)
{
    struct Case {
        const char* name;
        std::vector<SSegment> segments;
        std::string given;
    };
    // A segment at 0xFFFFFFFE with "ab" covers the last two numbers, so the next awaited is 0; the
    // later resend at wrap lies behind and gives nothing.
    const uint32_t wrap = 0xFFFFFFFEu;
    const std::vector<Case> cases = {
        {"in order", {{100, "abc"}, {103, "def"}}, "abcdef"},
        {"a segment sent again", {{100, "abc"}, {103, "def"}, {100, "abc"}, {106, "g"}}, "abcdefg"},
        {"sent again, beginning inside what was given", {{100, "abc"}, {102, "cdef"}}, "abcdef"},
        {"out of order waits for the gap", {{100, "ab"}, {104, "ef"}, {102, "cd"}}, "abcdef"},
        {"held segments overlapping", {{100, "a"}, {103, "de"}, {102, "cdefg"}, {101, "b"}}, "abcdefg"},
        {"seen from its middle", {{5000, "xy"}, {4990, "old"}, {5002, "z"}}, "xyz"},
        {"sequence numbers wrap", {{wrap, "ab"}, {0, "cd"}, {wrap, "ab"}}, "abcd"},
        {"SYN starts the stream after its own number", {{99, "", kTcpSyn}, {100, "ab"}}, "ab"},
        {"a SYN sent again changes nothing", {{99, "", kTcpSyn}, {100, "ab"}, {99, "", kTcpSyn}, {102, "c"}},
         "abc"},
        {"a new connection on the same ports", {{100, "ab"}, {7000, "", kTcpSyn}, {7001, "cd"}}, "ab<end>cd"},
        {"RST ends the stream, a later segment starts one",
         {{100, "ab"}, {102, "", kTcpRst}, {500, "cd"}}, "ab<end>cd"},
        {"FIN ends the stream after its last octet",
         {{100, "ab"}, {104, "", kTcpFin | kTcpAck}, {102, "cd"}}, "abcd<end>"},
        {"the directions are streams of their own",
         {{100, "ab"}, {100, "xy", kTcpAck, true}, {100, "ab"}, {102, "z", kTcpAck, true}}, "abxyz"},
        {"pure acknowledgements start nothing", {{100, ""}, {300, "ab"}}, "ab"},
    };
    // A fresh object per case keeps one case's streams from affecting the next.
    for (const Case& c : cases) {
        CTcpStreams streams;
        EXPECT_EQ(Follow(streams, c.segments), c.given) << c.name;
    }
}

TEST(TcpStreams, AGapHeldPastTheBoundIsMissedAndTheStreamGoesOn)
{
    // At most 6 octets may be held past a gap; the object and its streams live through all three
    // Follow calls below.
    CTcpStreams streams(6);
    // 4 octets missing after "ab"; "efgh" fits the bound, "ijk" passes it.
    EXPECT_EQ(Follow(streams, {{100, "ab"}, {106, "efgh"}}), "ab");
    // Holding "ijk" as well would make 7 held octets, over 6, so the 4 missing octets 102 to 105
    // are given up and the held data flows; "cd" at 102 then lies behind and is dropped, and 113
    // "l" follows directly.
    EXPECT_EQ(Follow(streams, {{110, "ijk"}, {102, "cd"}, {113, "l"}}), "<missed 4>efghijkl");
    // A stream that ended with its FIN is forgotten.
    EXPECT_EQ(Follow(streams, {{114, "", kTcpFin}}), "<end>");
    // After the FIN no stream remains, so GetStreamCount drops to zero.
    EXPECT_EQ(streams.GetStreamCount(), 0u);
}

}  // namespace
