// CZel101AsduNode: one ASDU waiting in a slave's send queue. A point node collects the
// numbers of points of one kind (measured values, single points, time-tagged single
// points) under one header and reads their values again just before it is sent; a node
// with finished bytes carries a ready-made answer. Nodes of one kind merge while they
// wait, as far as one ASDU holds them.
//
// How much one ASDU holds is the size policy's: the 101 build fits the ASDU into an FT1.2
// frame, the 104 build into an APDU.
#pragma once

#include "Tool/Buffer/datanode.h"
#include "framework/interfaces.h"
#include "zel101/asdu/asdu.h"
#include "zel101/asdu/config.h"
#include "zel101/queue/asduqueuepair.h"

#include <cstdint>
#include <map>
#include <vector>

class CInfo;

namespace Zel101 {

class GICallAsdu;
class ResetAsdu;
class TestAsdu;
class DelayGetAsdu;
class SynClockAsdu;
class YKCSOAsdu;

// A measured value: the point number, its scaled value and quality (the point's quality
// word, whose low octet is sent as the object's quality descriptor).
struct YcItem {
    int32_t m_number = 0;
    double m_value = 0;
    uint16_t m_quality = 0;
};

// A single-point state: the point number, 0 off or 1 on, and quality.
struct YxItem {
    int32_t m_number = 0;
    uint8_t m_state = 0;
    uint16_t m_quality = 0;
};

// A single-point state with the time of its change.
struct SoeItem : YxItem {
    CTimeVal m_time;
};

// The room the information objects of one ASDU may take, and the cause length of point
// nodes.
struct AsduSizePolicy {
    // Octets from which the header fields are taken off.
    int m_roomBase;
    // Octets of the frame's link address, which take room too.
    int m_linkAddressOctets;
    // Address octets of one object outside a sequence; 0: the configured length.
    int m_objectAddressOctets;
    // Cause-of-transmission length of every point node; 0: as the caller built it.
    int m_pointCauseLength;
};

// One FT1.2 frame: 247 less the link address (of the octets the 101 caller gives), cause,
// common address and, in a sequence, the one object address.
constexpr AsduSizePolicy Zel101SizePolicy(int linkAddressOctets)
{
    return {247, linkAddressOctets, 0, 0};
}
// One APDU: 246 less the cause, common address and, in a sequence, the object address;
// an object outside a sequence counts a three-octet address. Point nodes carry the cause
// length they were built with, as every other ASDU of the connection does.
inline constexpr AsduSizePolicy kZel104SizePolicy{246, 0, 3, 0};

class CZel101AsduNode {
public:
    // The most information objects the variable structure qualifier counts.
    static constexpr uint16_t kMaxObjects = 127;

    // An empty node without owner: a slot to fetch into.
    CZel101AsduNode();
    // A point node of any device with its lengths (not owned; they must outlive the node)
    // and size policy.
    CZel101AsduNode(IDevice* owner, const AsduLengths* config, const AsduSizePolicy& policy, int32_t type,
                    int32_t commonAddress, const AsduCot& cot, bool sequence);

    // A node with finished bytes: the answer's header and encoding, no owner.
    static CZel101AsduNode FromAsdu(Zel101Asdu& answer);
    static CZel101AsduNode FromGICall(GICallAsdu& answer);
    static CZel101AsduNode FromReset(ResetAsdu& answer);
    static CZel101AsduNode FromTest(TestAsdu& answer);
    static CZel101AsduNode FromDelayGet(DelayGetAsdu& answer);
    static CZel101AsduNode FromSynClock(SynClockAsdu& answer);
    static CZel101AsduNode FromYkCso(YKCSOAsdu& answer);

    // Empties the lists and the finished bytes; header, sequence flag and owner stay.
    void Reset();
    // Same type, common address, cause, P/N, test bit and sequence flag.
    bool IsSameKind(const CZel101AsduNode& other) const;
    // Objects queued.
    uint16_t GetCount() const;
    // Octets the queued objects take.
    uint16_t GetUsedLength() const;
    // Octets left for objects.
    uint16_t GetRoom() const;
    // Octets of one object of this node's type.
    int GetObjectSize() const;
    // No finished bytes, room and count for one more object, a type of several objects.
    bool CanAppend() const;
    bool HasFinishedBytes() const { return m_bytes.GetLength() != 0; }

    // Each queues one point when the node takes it: false when it is full, has finished
    // bytes, the number breaks the sequence or the type carries one object. A measured
    // value already queued is kept once (true); single points keep every change.
    bool AddYcInfo(const YcItem& item);
    bool AddYxInfo(const YxItem& item);
    bool AddSoeInfo(const SoeItem& item);
    // Takes over the points of another node of the same kind when they fit (an empty
    // other adds nothing and gives true).
    bool Merge(const CZel101AsduNode& other);
    // Reads the values of measured values, and of single points of an interrogation
    // answer, from the points; time-tagged single points keep theirs.
    void RefreshValues();
    // Leaves out the points that have left their tables. In a sequence, which has one
    // address for all its objects, the node ends before the first point that left or
    // whose address does not follow on; the points after that point go to rest (a node
    // of the same header). True when rest got points.
    bool Prune(CZel101AsduNode& rest);
    // The ASDU into out (replacing what it held): a copy of the finished bytes, or the
    // objects of the queued points that still exist (in a sequence up to the first gap),
    // nothing for a type without objects or when no point remains.
    void Encode(CDataNode& out) const;

    const AsduCot& GetCot() const { return m_cot; }
    int32_t GetType() const { return m_type; }
    int32_t GetCommonAddress() const { return m_commonAddress; }
    bool IsSequence() const { return m_sequence; }
    IDevice* GetOwner() const { return m_owner; }
    const std::map<int32_t, YcItem>& GetYcInfos() const { return m_ycInfos; }
    const std::vector<YxItem>& GetYxInfos() const { return m_yxInfos; }
    const std::vector<SoeItem>& GetSoeInfos() const { return m_soeInfos; }

private:
    // The objects of the queued points that may go out, in queue order.
    struct Plan {
        std::vector<size_t> m_indexes;     // positions in the queued list
        std::vector<uint32_t> m_addresses; // their information object addresses
        size_t m_restFrom;                 // a sequence ends here: what follows goes into a new node
    };

    // Whether a point of that number may be added.
    bool MayAdd(int32_t number) const;
    // The numbers queued, in the order they are sent.
    std::vector<int32_t> GetNumbers() const;
    int32_t GetFirstNumber() const;
    int32_t GetLastNumber() const;
    // The manager of the queued points: telemetry for measured values, else telesignal.
    int32_t GetPointKind() const;
    // The queued point of a number, or null when it has left its table.
    CInfo* FindPoint(int32_t kind, int32_t number) const;
    Plan MakePlan() const;

    AsduCot m_cot{1};
    int32_t m_type = 0;
    int32_t m_commonAddress = 0;
    CDataNode m_bytes;
    bool m_sequence = false;
    std::map<int32_t, YcItem> m_ycInfos;  // by point number
    std::vector<YxItem> m_yxInfos;
    std::vector<SoeItem> m_soeInfos;
    IDevice* m_owner = nullptr;
    const AsduLengths* m_config = nullptr;
    AsduSizePolicy m_policy = Zel101SizePolicy(0);
};

// Queues every point of the manager, in table order, in sequence nodes with the header of
// `node` (an empty point node): each node that takes no more goes into the level with
// the rank, and the last one too.
void QueueAllPoints(AsduQueuePair<CZel101AsduNode>& queues, CZel101AsduNode node, IInfoMgr* manager, int level,
                    int rank);

}  // namespace Zel101
