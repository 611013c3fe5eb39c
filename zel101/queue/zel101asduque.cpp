/*
 * Implements the send-queue ASDU node. Point nodes gather point numbers and measure themselves
 * against the size policy's room, while finished nodes hold bytes encoded when they are made.
 * RefreshValues rereads values from the live points, Prune splits off points that left their
 * tables or break a sequence, and Encode looks each remaining point up again for its address
 * before writing the ASDU. QueueAllPoints fills copies of one header node from a manager's table
 * and pushes each full node into the queues.
 */
#include "zel101/queue/zel101asduque.h"

#include "framework/infomgr.h"
#include "framework/ycinfo.h"
#include "framework/yxinfo.h"
#include "zel101/asdu/asdunames.h"
#include "zel101/asdu/controlasdu.h"
#include "zel101/asdu/monitorasdu.h"
#include "zel101/protocol/zel101infomgr.h"

#include <cassert>

namespace Zel101 {

namespace {

// The causes whose single-point answers carry the states at sending time: the
// interrogation answers.
bool IsInterrogationCause(uint8_t cause)
{
    // Every other cause, such as a spontaneous change, keeps the state that was queued with the
    // change.
    return cause == Cause::kInterrogated || cause == Cause::InterrogatedGroup(1) ||
           cause == Cause::InterrogatedGroup(2) || cause == Cause::InterrogatedGroup(9) ||
           cause == Cause::InterrogatedGroup(10);
}

// Octets of one object in a sequence, by type identification.
int BaseObjectSize(int32_t type)
{
    // Value and quality octets without the object address, plus seven octets of CP56 time for the
    // time-tagged types. For example, a short float is four value octets and one quality octet,
    // giving 5. Any other type gives 0, which marks it as a type of one object.
    switch (type) {
    case TypeId::kSinglePoint:
    case TypeId::kDoublePoint:
        return 1;
    case TypeId::kNormalised:
    case TypeId::kScaled:
        return 3;
    case TypeId::kShortFloat:
        return 5;
    case TypeId::kSinglePointCp56:
    case TypeId::kDoublePointCp56:
        return 8;
    case TypeId::kNormalisedCp56:
        return 10;
    case TypeId::kShortFloatCp56:
        return 12;
    default:
        return 0;
    }
}

bool CarriesSeveralObjects(int32_t type)
{
    return BaseObjectSize(type) != 0;
}

// The information object address of a point of this plug-in's managers.
bool GetInfoAddress(CInfo* point, uint32_t& address)
{
    // A point of another manager, or null, yields false, and the planner then treats it as gone.
    if (auto* yc = dynamic_cast<Zel101Info<YCInfo>*>(point)) {
        address = yc->GetInfoAddress();
        return true;
    }
    if (auto* yx = dynamic_cast<Zel101Info<YXInfo>*>(point)) {
        address = yx->GetInfoAddress();
        return true;
    }
    return false;
}

// Moves the entries of list from restFrom on to rest and keeps, before that, only the
// entries at the planned positions.
template <class List>
void Split(List& list, const std::vector<size_t>& kept, size_t restFrom, List& rest)
{
    // Entries before restFrom that are not in kept are dropped. Kept must be ascending, since it
    // is matched in one pass.
    List remaining;
    size_t index = 0;
    size_t next = 0;
    for (const auto& entry : list) {
        // For the map, end-insertion keeps ascending keys because the walk is already ordered.
        if (index >= restFrom) {
            rest.insert(rest.end(), entry);
        } else if (next < kept.size() && kept[next] == index) {
            remaining.insert(remaining.end(), entry);
            ++next;
        }
        ++index;
    }
    list.swap(remaining);
}

// Builds the ASDU of class AsduType from the planned entries of list; value(entry,
// object) fills each object. Nothing when no object remains.
template <class AsduType, class List, class Fill>
void EncodeObjects(const AsduLengths* config, const AsduCot& cot, int32_t commonAddress, bool sequence,
                   const List& list, const std::vector<size_t>& indexes, const std::vector<uint32_t>& addresses,
                   const Fill& fill, CDataNode& out)
{
    // An empty plan leaves out untouched, and the caller has cleared it.
    if (indexes.empty())
        return;
    AsduType asdu(config);
    asdu.m_cot = cot;
    asdu.m_commonAddress.m_value = uint16_t(commonAddress);
    // The sequence bit first: every object is laid out by it as it is added.
    asdu.m_vsq = sequence ? 0x80 : 0;
    size_t index = 0;
    size_t next = 0;
    // Plan positions ascend, so one walk over the list matches them in order.
    for (const auto& entry : list) {
        if (next == indexes.size())
            break;
        if (indexes[next] == index) {
            fill(entry, asdu, addresses[next]);
            ++next;
        }
        ++index;
    }
    // The count goes into the low seven bits; kMaxObjects keeps it at or below 127. For example, a
    // sequence of three objects gives 0x83.
    asdu.m_vsq = uint8_t(asdu.m_vsq | asdu.m_objects.size());
    asdu.Encode(out);
}

}  // namespace

CZel101AsduNode::CZel101AsduNode() = default;

CZel101AsduNode::CZel101AsduNode(IDevice* owner, const AsduLengths* config, const AsduSizePolicy& policy,
                                 int32_t type, int32_t commonAddress, const AsduCot& cot, bool sequence)
    : m_cot(cot),
      m_type(type),
      m_commonAddress(commonAddress),
      m_sequence(sequence),
      m_owner(owner),
      m_config(config),
      m_policy(policy)
{
    // The 104 build leaves this at 0, so the caller's cause length stands.
    if (policy.m_pointCauseLength != 0)
        m_cot.m_length = policy.m_pointCauseLength;
}

CZel101AsduNode CZel101AsduNode::FromAsdu(Zel101Asdu& answer)
{
    // No owner or lengths: the node's size and plan logic never applies once bytes exist, and the
    // header copies serve only IsSameKind and the getters.
    CZel101AsduNode node;
    node.m_cot = answer.m_cot;
    node.m_type = answer.m_type;
    node.m_commonAddress = answer.m_commonAddress.m_value;
    // Encoding at once makes HasFinishedBytes true, so no Add or Merge can touch this node.
    answer.Encode(node.m_bytes);
    return node;
}

CZel101AsduNode CZel101AsduNode::FromGICall(GICallAsdu& answer)
{
    return FromAsdu(answer);
}

CZel101AsduNode CZel101AsduNode::FromReset(ResetAsdu& answer)
{
    return FromAsdu(answer);
}

CZel101AsduNode CZel101AsduNode::FromTest(TestAsdu& answer)
{
    return FromAsdu(answer);
}

CZel101AsduNode CZel101AsduNode::FromDelayGet(DelayGetAsdu& answer)
{
    return FromAsdu(answer);
}

CZel101AsduNode CZel101AsduNode::FromSynClock(SynClockAsdu& answer)
{
    return FromAsdu(answer);
}

CZel101AsduNode CZel101AsduNode::FromYkCso(YKCSOAsdu& answer)
{
    return FromAsdu(answer);
}

void CZel101AsduNode::Reset()
{
    m_ycInfos.clear();
    m_yxInfos.clear();
    m_soeInfos.clear();
    m_bytes.Clear();
}

bool CZel101AsduNode::IsSameKind(const CZel101AsduNode& other) const
{
    return m_type == other.m_type && m_commonAddress == other.m_commonAddress &&
           m_cot.m_cause == other.m_cot.m_cause && m_cot.m_negative == other.m_cot.m_negative &&
           m_cot.m_test == other.m_cot.m_test && m_sequence == other.m_sequence;
}

uint16_t CZel101AsduNode::GetCount() const
{
    // Only one of the three lists is ever filled, so the non-empty one gives the count.
    assert(int(!m_ycInfos.empty()) + int(!m_yxInfos.empty()) + int(!m_soeInfos.empty()) <= 1);
    if (!m_ycInfos.empty())
        return uint16_t(m_ycInfos.size());
    if (!m_yxInfos.empty())
        return uint16_t(m_yxInfos.size());
    return uint16_t(m_soeInfos.size());
}

int CZel101AsduNode::GetObjectSize() const
{
    int size = BaseObjectSize(m_type);
    if (!m_sequence) {
        // Outside a sequence each object carries its own address. The policy's width wins, then
        // the configured width, and 2 without lengths. For example, a scaled value under the 104
        // policy takes 3 + 3 = 6 octets.
        const int configured = m_config != nullptr ? FieldWidth(m_config->GetInfoAddressLength()) : 2;
        size += m_policy.m_objectAddressOctets != 0 ? m_policy.m_objectAddressOctets : configured;
    }
    return size;
}

uint16_t CZel101AsduNode::GetUsedLength() const
{
    return uint16_t(GetCount() * GetObjectSize());
}

uint16_t CZel101AsduNode::GetRoom() const
{
    // The header fields come off the policy base. For example, in a 101 sequence with a one-octet
    // link address and two-octet cause, common address and object address, 247 − 2 − 1 − 2 − 2 =
    // 240 octets remain before objects.
    int room = m_policy.m_roomBase - m_cot.GetWidth();
    if (m_config != nullptr) {
        room -= m_policy.m_linkAddressOctets;
        room -= AsduCommonAddress(m_config->GetCommonAddressLength()).GetWidth();
        // A sequence pays for its single address once here, while other nodes pay per object in
        // GetObjectSize.
        if (m_sequence)
            room -= FieldWidth(m_config->GetInfoAddressLength());
    }
    room -= GetUsedLength();
    // Clamped at 0, because the result is unsigned.
    return uint16_t(room > 0 ? room : 0);
}

bool CZel101AsduNode::CanAppend() const
{
    return !HasFinishedBytes() && GetRoom() >= GetObjectSize() && GetCount() < kMaxObjects &&
           CarriesSeveralObjects(m_type);
}

bool CZel101AsduNode::MayAdd(int32_t number) const
{
    if (HasFinishedBytes())
        return false;
    if (GetRoom() < GetObjectSize() || GetCount() >= kMaxObjects)
        return false;
    // The first object is always taken, even for a type of one object. From the second on, a type
    // of one object is refused.
    if (GetCount() == 0)
        return true;
    // A sequence needs consecutive numbers. For measured values the last number is the highest key
    // in the map, not the one added last.
    if (m_sequence)
        return number == GetLastNumber() + 1;
    return CarriesSeveralObjects(m_type);
}

bool CZel101AsduNode::AddYcInfo(const YcItem& item)
{
    if (!MayAdd(item.m_number))
        return false;
    // An already queued number keeps its old item, which is harmless, since RefreshValues rereads
    // the value before sending.
    m_ycInfos.emplace(item.m_number, item);
    return true;
}

bool CZel101AsduNode::AddYxInfo(const YxItem& item)
{
    if (!MayAdd(item.m_number))
        return false;
    m_yxInfos.push_back(item);
    return true;
}

bool CZel101AsduNode::AddSoeInfo(const SoeItem& item)
{
    if (!MayAdd(item.m_number))
        return false;
    m_soeInfos.push_back(item);
    return true;
}

int32_t CZel101AsduNode::GetFirstNumber() const
{
    if (!m_ycInfos.empty())
        return m_ycInfos.begin()->first;
    if (!m_yxInfos.empty())
        return m_yxInfos.front().m_number;
    return m_soeInfos.empty() ? 0 : m_soeInfos.front().m_number;
}

int32_t CZel101AsduNode::GetLastNumber() const
{
    if (!m_ycInfos.empty())
        return m_ycInfos.rbegin()->first;
    if (!m_yxInfos.empty())
        return m_yxInfos.back().m_number;
    return m_soeInfos.empty() ? 0 : m_soeInfos.back().m_number;
}

bool CZel101AsduNode::Merge(const CZel101AsduNode& other)
{
    if (HasFinishedBytes())
        return false;
    // Room is checked against the other node's whole used length, and sequence continuity only at
    // the join.
    if (GetRoom() < other.GetUsedLength() || GetCount() + other.GetCount() > kMaxObjects)
        return false;
    if (m_sequence && GetCount() != 0 && other.GetCount() != 0 && other.GetFirstNumber() != GetLastNumber() + 1)
        return false;
    // Numbers already held are not duplicated, so the merged count can be below the sum of the
    // two.
    m_ycInfos.insert(other.m_ycInfos.begin(), other.m_ycInfos.end());
    m_yxInfos.insert(m_yxInfos.end(), other.m_yxInfos.begin(), other.m_yxInfos.end());
    m_soeInfos.insert(m_soeInfos.end(), other.m_soeInfos.begin(), other.m_soeInfos.end());
    assert(int(!m_ycInfos.empty()) + int(!m_yxInfos.empty()) + int(!m_soeInfos.empty()) <= 1);
    return true;
}

int32_t CZel101AsduNode::GetPointKind() const
{
    // Time-tagged points also resolve through the telesignal manager.
    return m_ycInfos.empty() ? kInfoYx : kInfoYc;
}

CInfo* CZel101AsduNode::FindPoint(int32_t kind, int32_t number) const
{
    if (m_owner == nullptr)
        return nullptr;
    auto* manager = dynamic_cast<CInfoMgr*>(m_owner->GetInfoMgr(kind));
    // A point that has left its manager's table gives null here, which Prune and Encode treat as
    // gone.
    return manager != nullptr ? manager->FindForUpdate(number) : nullptr;
}

void CZel101AsduNode::RefreshValues()
{
    if (HasFinishedBytes() || m_owner == nullptr)
        return;
    for (auto& [number, item] : m_ycInfos) {
        if (auto* point = dynamic_cast<YCInfo*>(FindPoint(kInfoYc, number))) {
            item.m_value = point->GetScaledValue();
            item.m_quality = point->GetQuality();
        }
    }
    // A spontaneous single-point change must report the state it had when it changed, so only
    // interrogation answers are reread.
    if (!IsInterrogationCause(m_cot.m_cause))
        return;
    for (YxItem& item : m_yxInfos) {
        if (auto* point = dynamic_cast<YXInfo*>(FindPoint(kInfoYx, item.m_number))) {
            item.m_state = point->GetState() ? 1 : 0;
            item.m_quality = point->GetQuality();
        }
    }
}

std::vector<int32_t> CZel101AsduNode::GetNumbers() const
{
    std::vector<int32_t> numbers;
    numbers.reserve(GetCount());
    // Measured values come in ascending number, and single points and time-tagged points in queue
    // order, the same order in which Encode walks the lists.
    for (const auto& entry : m_ycInfos)
        numbers.push_back(entry.first);
    for (const YxItem& item : m_yxInfos)
        numbers.push_back(item.m_number);
    for (const SoeItem& item : m_soeInfos)
        numbers.push_back(item.m_number);
    return numbers;
}

CZel101AsduNode::Plan CZel101AsduNode::MakePlan() const
{
    const std::vector<int32_t> numbers = GetNumbers();
    const int32_t kind = GetPointKind();
    Plan plan;
    // Outside a sequence nothing is split off; missing points are simply skipped.
    plan.m_restFrom = numbers.size();
    for (size_t i = 0; i < numbers.size(); ++i) {
        uint32_t address = 0;
        const bool exists = GetInfoAddress(FindPoint(kind, numbers[i]), address);
        if (!m_sequence) {
            if (exists) {
                plan.m_indexes.push_back(i);
                plan.m_addresses.push_back(address);
            }
            continue;
        }
        // One address for the whole sequence: an object may only follow its predecessor.
        if (!exists) {
            // The missing point is dropped too, since rest starts after it. For example, with
            // numbers 5, 6 and 7 and 6 gone, the plan keeps 5 and sends 7 to rest.
            plan.m_restFrom = i + 1;
            break;
        }
        if (!plan.m_addresses.empty() && address != plan.m_addresses.back() + 1) {
            // An address gap starts rest at this point. For example, addresses 100, 101 and 103
            // keep the first two and move the third to a new node.
            plan.m_restFrom = i;
            break;
        }
        plan.m_indexes.push_back(i);
        plan.m_addresses.push_back(address);
    }
    return plan;
}

bool CZel101AsduNode::Prune(CZel101AsduNode& rest)
{
    // Rest gets this node's header, owner, lengths and policy, but empty lists.
    rest = *this;
    rest.Reset();
    if (HasFinishedBytes() || GetCount() == 0)
        return false;
    const Plan plan = MakePlan();
    // Every point is planned, so there is nothing to drop or move.
    if (plan.m_indexes.size() == GetCount())
        return false;
    // All three lists are split because only one is filled; the empty ones stay empty.
    Split(m_ycInfos, plan.m_indexes, plan.m_restFrom, rest.m_ycInfos);
    Split(m_yxInfos, plan.m_indexes, plan.m_restFrom, rest.m_yxInfos);
    Split(m_soeInfos, plan.m_indexes, plan.m_restFrom, rest.m_soeInfos);
    return rest.GetCount() != 0;
}

void CZel101AsduNode::Encode(CDataNode& out) const
{
    if (HasFinishedBytes()) {
        out = m_bytes;
        return;
    }
    out.Clear();
    if (m_config == nullptr)
        return;
    // The plan is made again here, so a point that left after Prune is still left out.
    const Plan plan = MakePlan();
    const auto fillState = [](const YxItem& item, auto& asdu, uint32_t address) {
        asdu.AddObject(address, item.m_state != 0);
    };
    // Each value goes out with its point's own quality: a good value carries 0.
    const auto fillValue = [](const auto& entry, auto& asdu, uint32_t address) {
        asdu.AddObject(address, entry.second.m_value)->m_quality.SetOctet(uint8_t(entry.second.m_quality));
    };
    // Only these five types are encoded; any other point type yields an empty out.
    switch (m_type) {
    case TypeId::kSinglePoint:
        EncodeObjects<YXAsdu<TypeId::kSinglePoint>>(m_config, m_cot, m_commonAddress, m_sequence, m_yxInfos,
                                                    plan.m_indexes, plan.m_addresses, fillState, out);
        break;
    case TypeId::kNormalised:
        EncodeObjects<YCAsdu<TypeId::kNormalised>>(m_config, m_cot, m_commonAddress, m_sequence, m_ycInfos,
                                                   plan.m_indexes, plan.m_addresses, fillValue, out);
        break;
    case TypeId::kScaled:
        EncodeObjects<YCAsdu<TypeId::kScaled>>(m_config, m_cot, m_commonAddress, m_sequence, m_ycInfos, plan.m_indexes,
                                               plan.m_addresses, fillValue, out);
        break;
    case TypeId::kShortFloat:
        EncodeObjects<YCAsdu<TypeId::kShortFloat>>(m_config, m_cot, m_commonAddress, m_sequence, m_ycInfos,
                                                   plan.m_indexes, plan.m_addresses, fillValue, out);
        break;
    case TypeId::kSinglePointCp56:
        EncodeObjects<YXAsdu<TypeId::kSinglePointCp56>>(
            m_config, m_cot, m_commonAddress, m_sequence, m_soeInfos, plan.m_indexes, plan.m_addresses,
            [](const SoeItem& item, auto& asdu, uint32_t address) {
                asdu.AddObject(address, item.m_state != 0)->m_time.SetTime(item.m_time);
            },
            out);
        break;
    default:
        break;
    }
}

void QueueAllPoints(AsduQueuePair<CZel101AsduNode>& queues, CZel101AsduNode node, IInfoMgr* manager, int level,
                    int rank)
{
    if (manager == nullptr)
        return;
    const int32_t count = manager->GetCount();
    // The node is a copy, so the caller's header node stays empty.
    for (int32_t i = 0; i < count; ++i) {
        IInfo* point = manager->GetInfo(i);
        const auto add = [&] {
            if (auto* yx = dynamic_cast<YXInfo*>(point))
                return node.AddYxInfo({point->GetAddress(), uint8_t(yx->GetState() ? 1 : 0), 0});
            if (auto* yc = dynamic_cast<YCInfo*>(point))
                return node.AddYcInfo({point->GetAddress(), yc->GetScaledValue(), 0});
            // A point that is neither a single point nor a measured value is skipped.
            return true;
        };
        // A full node goes into the queue, which empties it for the rest.
        if (!add() && node.GetCount() != 0) {
            queues.Push(node, level, rank);
            // The retry puts the point that did not fit into the emptied node.
            add();
        }
    }
    if (node.GetCount() != 0)
        queues.Push(node, level, rank);
}

}  // namespace Zel101
