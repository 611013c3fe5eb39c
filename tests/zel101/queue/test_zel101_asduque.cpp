// The slave's send-queue node and priority queues: the room one ASDU leaves under the
// 101 and 104 size rules, merging, refreshing and encoding, and the queue order, merges,
// repeats and overflow. Points that leave their tables while their node waits are never
// sent under a wrong address.
#include "tests/common/tshark.h"
#include "tests/framework/recording_callback.h"
#include "tests/zel101/tsharkoracle.h"
#include "tests/common/zel101roles.h"
#include "zel101/asdu/asduholder.h"
#include "zel101/queue/asduqueuepair.h"
#include "zel101/asdu/controlasdu.h"
#include "zel101/asdu/monitorasdu.h"
#include "zel101/slave/slavedevicecontext.h"
#include "zel101/frame/texts101.h"
#include "zel101/queue/zel101asduque.h"
#include "zel101/slave/pointnode.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace Zel101;
using namespace zel101test;

namespace {

// Builds a cause-of-transmission field of the given octet length. The originator defaults to 0;
// KindIgnoresOriginatorAndOwner shows that it takes no part in IsSameKind.
AsduCot MakeCot(int length, uint8_t cause, uint8_t originator = 0)
{
    AsduCot cot(length);
    cot.m_cause = cause;
    cot.m_originator = originator;
    return cot;
}

// A slave role with one device: telemetry 0 .. 255 at 0x4001 .., telesignal 0 .. 511 at 1 ...
class NodeTest : public testing::Test {
protected:
    // Each test starts from one committed device. If committing fails, the ASSERT_TRUE ends SetUp
    // and gtest skips the test body, so m_device is never read as null.
    void SetUp() override
    {
        m_role->NewDevice();
        ASSERT_TRUE(m_role->CommitNewDevice());
        m_device = m_role->GetDeviceMgr().GetDevice(0);
    }

    ProtocolConfig& Config() { return *m_role->GetConfig(); }

    // Every node made here has common address 1 and the role's configured cause length. Two such
    // nodes differ in kind only by type, cause and the sequence flag, which is what the merge and
    // queue tests depend on.
    CZel101AsduNode Node(int32_t type, uint8_t cause, bool sequence)
    {
        return MakePointNode(m_device, type, 1, MakeCot(Config().m_causeLength, cause), sequence);
    }

    // Looks a point up by its number in the device's table. The static_cast assumes the YX table
    // holds YXInfo, and Yc below assumes the same for YCInfo.
    YXInfo* Yx(int32_t number) { return static_cast<YXInfo*>(m_device->GetYxMgr().FindInfo(number)); }
    YCInfo* Yc(int32_t number) { return static_cast<YCInfo*>(m_device->GetYcMgr().FindInfo(number)); }

    // Takes the point out of its table, as the host's point editor does.
    void RemovePoint(int32_t kind, int32_t number)
    {
        // Matches the point whose GetAddress equals the given number and removes it by index. The
        // ASSERT_TRUE and FAIL only leave this helper; the calling test goes on, with the failure
        // recorded.
        IInfoMgr* manager = m_device->GetInfoMgr(kind);
        for (int32_t i = 0; i < manager->GetCount(); ++i) {
            if (manager->GetInfo(i)->GetAddress() == number) {
                ASSERT_TRUE(manager->RemoveInfo(i));
                return;
            }
        }
        FAIL() << "no point " << number;
    }

    // The ASDU of an encoded record, decoded over the role's lengths.
    std::unique_ptr<Zel101Asdu> Decode(const CDataNode& record)
    {
        // An empty record means nothing was encoded, for example a type without points, so the
        // helper returns nullptr instead of reporting a decode failure.
        if (record.GetLength() == 0)
            return nullptr;
        // The first octet is the type identification, so it picks the ASDU class. Decode runs on a
        // copy because the record is held const here.
        std::unique_ptr<Zel101Asdu> asdu = CreateAsdu(record.GetAt(0), &Config());
        CDataNode copy(record);
        EXPECT_TRUE(asdu != nullptr && asdu->Decode(copy));
        return asdu;
    }

    // (address, on) of every object of an encoded single-point ASDU.
    std::vector<std::pair<uint32_t, bool>> States(const CDataNode& record)
    {
        // An empty vector serves both for an empty record and for an ASDU that is not of the
        // single-point family.
        std::vector<std::pair<uint32_t, bool>> states;
        auto asdu = Decode(record);
        auto* yx = dynamic_cast<YXAsduBase*>(asdu.get());
        if (yx == nullptr)
            return states;
        for (int i = 0; i < yx->GetCount(); ++i)
            states.emplace_back(yx->GetAddress(i), yx->m_objects[size_t(i)].IsOn());
        return states;
    }

    // Each fixture instance gets its own slave role, so config edits made by one test never reach
    // another.
    RolePtr<> m_role = MakeRole(kProtocolSlave);
    CZel101Dev* m_device = nullptr;
};

// One row of the room table. room is the octet budget of a node with no objects, and capacity is
// how many one-point adds succeed before the first refusal.
struct RoomCase {
    std::string label;
    bool apdu104;  // the 104 size rules, else the 101 rules over the configured lengths
    int linkLength, causeLength, commonLength, addressLength;
    int32_t type;
    bool sequence;
    int room;      // of the empty node
    int capacity;  // points it takes
};

class NodeRoomTest : public NodeTest, public testing::WithParamInterface<RoomCase> {};

TEST_P(NodeRoomTest, EmptyNodeHasItsRoomAndTakesPointsUntilFull)
{
    const RoomCase& c = GetParam();
    Config().m_linkAddressLength = c.linkLength;
    Config().m_causeLength = c.causeLength;
    Config().m_commonAddressLength = c.commonLength;
    Config().m_infoAddressLength = c.addressLength;
    // Under the 104 rules the policy is the fixed kZel104SizePolicy. Otherwise it is derived from
    // the lengths just written into the config, so those writes must come before this line.
    const AsduSizePolicy policy = c.apdu104 ? kZel104SizePolicy : Zel101SizePolicy(Config());
    CZel101AsduNode node(m_device, &Config(), policy, c.type, 1, MakeCot(c.causeLength, Cause::kSpontaneous),
                         c.sequence);
    EXPECT_EQ(node.GetRoom(), c.room);
    int taken = 0;
    // The limit of 300 exceeds every capacity in the table, so each case stops at a refusal rather
    // than at the end of the loop.
    for (int32_t number = 0; number < 300; ++number) {
        // Time-tagged and plain single points have their own adders; every other type in the table
        // goes through AddYcInfo with a value of 1.5.
        const bool added = c.type == TypeId::kSinglePointCp56 ? node.AddSoeInfo({{number, 1, 0}, CTimeVal()})
                           : c.type == TypeId::kSinglePoint ? node.AddYxInfo({number, 1, 0})
                                         : node.AddYcInfo({number, 1.5, 0});
        if (!added)
            break;
        ++taken;
    }
    EXPECT_EQ(taken, c.capacity);
    EXPECT_EQ(node.GetCount(), c.capacity);
    EXPECT_FALSE(node.CanAppend());
}

// Each capacity is the room divided by the octets per object, rounded down. Normalised apart uses
// 2 address + 2 value + 1 quality = 5 octets, and 242 / 5 gives 48. Single points in sequence
// would fit 240 of 1 octet, but the count stops at 127. TimeTagged uses 3 + 1 + 7 = 11 octets, and
// 243 / 11 gives 22.
const RoomCase kRoomCases[] = {
    {"NormalisedApart", false, 2, 1, 2, 2, TypeId::kNormalised, false, 242, 48},
    {"NormalisedInSequence", false, 2, 1, 2, 2, TypeId::kNormalised, true, 240, 80},
    {"SinglePointsInSequenceStopAt127", false, 2, 1, 2, 2, TypeId::kSinglePoint, true, 240, 127},
    {"SinglePointsApart", false, 2, 1, 2, 2, TypeId::kSinglePoint, false, 242, 80},
    {"FloatsApartWithShortFields", false, 1, 2, 1, 3, TypeId::kShortFloat, false, 243, 30},
    {"TimeTaggedWithLongCause", false, 1, 2, 1, 3, TypeId::kSinglePointCp56, false, 243, 22},
    {"OneOctetFieldsInSequence", false, 1, 1, 1, 1, TypeId::kShortFloat, true, 243, 48},
    // The 104 rules: no link address, the configured cause length, three address octets
    // per object apart.
    {"Apdu104NormalisedApart", true, 2, 1, 2, 3, TypeId::kNormalised, false, 243, 40},
    {"Apdu104NormalisedInSequence", true, 2, 1, 2, 3, TypeId::kNormalised, true, 240, 80},
    {"Apdu104ApartCountsThreeAddressOctets", true, 2, 1, 2, 2, TypeId::kSinglePoint, false, 243, 60},
    {"Apdu104TimeTagged", true, 2, 2, 1, 3, TypeId::kSinglePointCp56, false, 243, 22},
};

INSTANTIATE_TEST_SUITE_P(Rules, NodeRoomTest, testing::ValuesIn(kRoomCases),
                         [](const testing::TestParamInfo<RoomCase>& info) { return info.param.label; });

// In a sequence node only the number following the last one is accepted. After 5, 7 is refused and
// 6 is taken, giving two objects.
TEST_F(NodeTest, SequenceTakesOnlyTheNextNumber)
{
    CZel101AsduNode node = Node(TypeId::kSinglePoint, Cause::kInterrogated, true);
    EXPECT_TRUE(node.AddYxInfo({5, 0, 0}));
    EXPECT_FALSE(node.AddYxInfo({7, 0, 0}));
    EXPECT_TRUE(node.AddYxInfo({6, 0, 0}));
    EXPECT_EQ(node.GetCount(), 2);
}

// A measured value keeps its first queued value, 1.0, and ignores the second add. A single point
// keeps every change, so number 4 appears twice at address 5, as on then off.
TEST_F(NodeTest, MeasuredValueQueuedOnceSinglePointEveryChange)
{
    CZel101AsduNode yc = Node(TypeId::kNormalised, Cause::kSpontaneous, false);
    EXPECT_TRUE(yc.AddYcInfo({4, 1.0, 0}));
    EXPECT_TRUE(yc.AddYcInfo({4, 2.0, 0}));
    EXPECT_EQ(yc.GetCount(), 1);
    EXPECT_EQ(yc.GetYcInfos().at(4).m_value, 1.0);

    CZel101AsduNode yx = Node(TypeId::kSinglePoint, Cause::kSpontaneous, false);
    EXPECT_TRUE(yx.AddYxInfo({4, 1, 0}));
    EXPECT_TRUE(yx.AddYxInfo({4, 0, 0}));
    EXPECT_EQ(States([&] {
                  CDataNode out;
                  yx.Encode(out);
                  return out;
              }()),
              (std::vector<std::pair<uint32_t, bool>>{{5, true}, {5, false}}));
}

// The step-position type holds one object only, so the second add and CanAppend both fail even
// though room is left.
TEST_F(NodeTest, SingleObjectTypesTakeOnePoint)
{
    CZel101AsduNode node = Node(TypeId::kStepPosition, Cause::kSpontaneous, false);
    EXPECT_TRUE(node.AddYxInfo({1, 1, 0}));
    EXPECT_FALSE(node.AddYxInfo({2, 1, 0}));
    EXPECT_FALSE(node.CanAppend());
}

TEST_F(NodeTest, NodeWithFinishedBytesRefusesPointsAndEncodesItsBytes)
{
    // GICallAsdu is encoded once into the node through FromGICall. The node then holds finished
    // bytes and no points.
    GICallAsdu answer(&Config());
    answer.SetCause(Cause::kActivationCon);
    answer.m_commonAddress.m_value = 1;
    CZel101AsduNode node = CZel101AsduNode::FromGICall(answer);
    ASSERT_TRUE(node.HasFinishedBytes());
    EXPECT_EQ(node.GetType(), TypeId::kInterrogation);
    EXPECT_EQ(node.GetCot().m_cause, Cause::kActivationCon);
    EXPECT_FALSE(node.AddYxInfo({0, 1, 0}));
    EXPECT_FALSE(node.AddYcInfo({0, 1, 0}));
    EXPECT_FALSE(node.CanAppend());
    // A node holding finished bytes refuses a merge even with a node of the same type and cause.
    EXPECT_FALSE(node.Merge(Node(TypeId::kInterrogation, Cause::kActivationCon, false)));
    // RefreshValues must leave finished bytes untouched: the encoding compared below equals the
    // answer's own encoding octet for octet.
    node.RefreshValues();
    CDataNode expected;
    answer.Encode(expected);
    CDataNode out;
    node.Encode(out);
    EXPECT_EQ(std::string(out.c_str(), out.GetLength()), std::string(expected.c_str(), expected.GetLength()));
    CZel101AsduNode rest;
    // Prune has nothing to split off finished bytes, so it returns false and leaves rest unused.
    EXPECT_FALSE(node.Prune(rest));
}

TEST_F(NodeTest, SpontaneousStatesKeptInterrogatedStatesAndValuesReadAtSending)
{
    CZel101AsduNode spontaneous = Node(TypeId::kSinglePoint, Cause::kSpontaneous, false);
    CZel101AsduNode interrogated = Node(TypeId::kSinglePoint, Cause::kInterrogated, true);
    CZel101AsduNode measured = Node(TypeId::kShortFloat, Cause::kSpontaneous, false);
    ASSERT_TRUE(spontaneous.AddYxInfo({0, 1, 0}));
    ASSERT_TRUE(interrogated.AddYxInfo({0, 0, 0}));
    ASSERT_TRUE(measured.AddYcInfo({2, 1.0, 0}));
    // The later updates flip the state several times. The spontaneous node must still send the
    // state it was queued with, while the other two nodes read the live point.
    Yx(0)->UpdateValue(true, false, nullptr, false);
    Yx(0)->UpdateValue(false, false, nullptr, false);
    Yx(0)->UpdateValue(true, false, nullptr, false);
    Yc(2)->UpdateValue(42.25, nullptr);
    Yx(0)->UpdateValue(false, false, nullptr, false);

    for (CZel101AsduNode* node : {&spontaneous, &interrogated, &measured})
        node->RefreshValues();
    CDataNode out;
    spontaneous.Encode(out);
    // Number 0 sits at address 1. Although the point ended the updates off, the spontaneous node
    // still encodes on.
    EXPECT_EQ(States(out), (std::vector<std::pair<uint32_t, bool>>{{1, true}}));
    Yx(0)->UpdateValue(true, false, nullptr, false);
    // The interrogated node reads the point again at each refresh. After the update to on, its
    // encoding shows on, even though it was added as off.
    interrogated.RefreshValues();
    interrogated.Encode(out);
    EXPECT_EQ(States(out), (std::vector<std::pair<uint32_t, bool>>{{1, true}}));
    measured.Encode(out);
    auto asdu = Decode(out);
    auto* yc = dynamic_cast<YCAsduBase*>(asdu.get());
    ASSERT_NE(yc, nullptr);
    ASSERT_EQ(yc->GetCount(), 1);
    // Number 2 in the telemetry table maps to 0x4001 + 2 = 0x4003. The value is the one read at
    // refresh, 42.25, not the 1.0 it was added with.
    EXPECT_EQ(yc->GetAddress(0), 0x4003u);
    EXPECT_EQ(yc->m_objects[0].m_floatValue, 42.25f);
}

TEST_F(NodeTest, TimeTaggedStatesCarryTheirOwnTime)
{
    CZel101AsduNode node = Node(TypeId::kSinglePointCp56, Cause::kSpontaneous, false);
    // 125000 microseconds become the 125 milliseconds checked below. Each object carries its own
    // time, not the node's.
    const CTimeVal first(1700000000, 125000);
    const CTimeVal second(1700000100, 250000);
    ASSERT_TRUE(node.AddSoeInfo({{7, 1, 0}, first}));
    ASSERT_TRUE(node.AddSoeInfo({{9, 0, 0}, second}));
    CDataNode out;
    node.Encode(out);
    auto asdu = Decode(out);
    auto* yx = dynamic_cast<YXAsduBase*>(asdu.get());
    ASSERT_NE(yx, nullptr);
    ASSERT_EQ(yx->GetCount(), 2);
    // Numbers 7 and 9 map to telesignal addresses 8 and 10.
    EXPECT_EQ(yx->GetAddress(0), 8u);
    EXPECT_TRUE(yx->m_objects[0].IsOn());
    EXPECT_EQ(yx->m_objects[0].m_time.ToTimeVal().m_seconds, first.m_seconds);
    EXPECT_EQ(yx->m_objects[0].m_time.m_milliseconds % 1000, 125);
    EXPECT_EQ(yx->GetAddress(1), 10u);
    EXPECT_EQ(yx->m_objects[1].m_time.ToTimeVal().m_seconds, second.m_seconds);
}

TEST_F(NodeTest, KindIgnoresOriginatorAndOwner)
{
    CZel101AsduNode a = MakePointNode(m_device, TypeId::kSinglePoint, 1, MakeCot(2, Cause::kSpontaneous, 0), false);
    // The second node has no owner device and originator 9, yet it is the same kind as the first.
    CZel101AsduNode b = MakePointNode(nullptr, TypeId::kSinglePoint, 1, MakeCot(2, Cause::kSpontaneous, 9), false);
    EXPECT_TRUE(a.IsSameKind(b));
    AsduCot negative = MakeCot(2, Cause::kSpontaneous);
    negative.m_negative = 1;
    // Each of these differs from a in exactly one field: the negative bit, common address 2, the
    // sequence flag, the time-tagged type, or the interrogated cause. Each one alone makes the
    // kinds differ.
    for (const CZel101AsduNode& other :
         {MakePointNode(m_device, TypeId::kSinglePoint, 1, negative, false),
          MakePointNode(m_device, TypeId::kSinglePoint, 2, MakeCot(2, Cause::kSpontaneous), false),
          MakePointNode(m_device, TypeId::kSinglePoint, 1, MakeCot(2, Cause::kSpontaneous), true),
          MakePointNode(m_device, TypeId::kSinglePointCp56, 1, MakeCot(2, Cause::kSpontaneous), false),
          MakePointNode(m_device, TypeId::kSinglePoint, 1, MakeCot(2, Cause::kInterrogated), false)})
        EXPECT_FALSE(a.IsSameKind(other));
}

TEST_F(NodeTest, TypesWithoutPointsEncodeNothing)
{
    // These two types accept a value point when it is added, but encoding yields zero octets.
    for (int32_t type : {3, 34}) {
        CZel101AsduNode node = Node(type, 3, false);
        ASSERT_TRUE(node.AddYcInfo({0, 1.0, 0}));
        CDataNode out;
        node.Encode(out);
        EXPECT_EQ(out.GetLength(), 0u) << type;
    }
}

// Quality descriptor octets: a good value, and one marked invalid (IV, bit 7).
constexpr uint16_t kGoodQuality = 0x00;
constexpr uint16_t kInvalidQuality = 0x80;
constexpr uint8_t kCauseSpontaneous = Cause::kSpontaneous;
// The class 1 and class 2 queues, and the rank of a spontaneous measured value.
constexpr int kClass1Level = 0;
constexpr int kClass2Level = 1;
constexpr int kSpontaneousValueRank = 7;
// Type identifications of the measured values.
constexpr int32_t kNormalisedType = TypeId::kNormalised;
constexpr int32_t kScaledType = TypeId::kScaled;
constexpr int32_t kFloatType = TypeId::kShortFloat;

struct MeasuredCase {
    int32_t type;
    int valueOctets;
};

// Measured-value ASDUs: normalised, scaled and short floating point.
constexpr MeasuredCase kMeasuredCases[] = {{kNormalisedType, 2}, {kScaledType, 2}, {kFloatType, 4}};

TEST_F(NodeTest, MeasuredValuesCarryEachPointsOwnQualityOnTheWire)
{
    // The header is the type and VSQ octets plus the configured cause and common address lengths.
    // Each object is its address, its value octets and one quality octet, so the quality is the
    // last octet of each object.
    const size_t header = 2 + size_t(Config().m_causeLength + Config().m_commonAddressLength);
    for (const MeasuredCase& c : kMeasuredCases) {
        CZel101AsduNode node = Node(c.type, kCauseSpontaneous, false);
        ASSERT_TRUE(node.AddYcInfo({0, 1.0, kGoodQuality}));
        ASSERT_TRUE(node.AddYcInfo({1, 2.0, kInvalidQuality}));
        CDataNode out;
        node.Encode(out);
        const size_t object = size_t(Config().m_infoAddressLength + c.valueOctets + 1);
        ASSERT_EQ(out.GetLength(), header + 2 * object) << c.type;
        EXPECT_EQ(out.GetAt(header + object - 1), kGoodQuality) << c.type;
        EXPECT_EQ(out.GetAt(header + 2 * object - 1), kInvalidQuality) << c.type;

        // The tshark cross-check runs only where tshark is installed. Without it, just the byte
        // checks above apply.
        if (!TsharkTest::HaveTshark())
            continue;
        const Bytes frame = Ft12(1, Bytes(out.GetData(), out.GetData() + out.GetLength()));
        const TsharkTest::FieldRows rows = TsharkTest::ReadTcpPayloadFields(
            {ToHex(frame.data(), frame.size())}, Iec101Options(Config()), {"iec60870_asdu.typeid", "iec60870_asdu.qds"});
        ASSERT_EQ(rows.size(), 1u) << c.type;
        EXPECT_EQ(FieldNumber(rows.begin()->second[0]), c.type);
        // tshark must report both quality octets, 0x00 and 0x80, in object order.
        EXPECT_EQ(rows.begin()->second[1], "0x00,0x80") << c.type;
    }
}

TEST_F(NodeTest, GoodPointsAreSentWithQualityZeroAtSendingTime)
{
    for (const MeasuredCase& c : kMeasuredCases) {
        // A fresh queue pair for each type, so the fetch below can only return this one node.
        AsduQueuePair<CZel101AsduNode> pair(nullptr);
        CZel101AsduNode node = Node(c.type, kCauseSpontaneous, false);
        // The node is queued marked invalid. The point in the table is good, and the fetch reads
        // its quality when sending, so 0 goes out.
        ASSERT_TRUE(node.AddYcInfo({2, 0.0, kInvalidQuality}));
        pair.Push(node, kClass2Level, kSpontaneousValueRank);
        CDataNode out;
        ASSERT_TRUE(pair.Fetch(out, kClass2Level, false));
        auto asdu = Decode(out);
        auto* yc = dynamic_cast<YCAsduBase*>(asdu.get());
        ASSERT_NE(yc, nullptr) << c.type;
        ASSERT_EQ(yc->m_objects.size(), 1u);
        EXPECT_EQ(yc->m_objects[0].m_quality.GetOctet(), kGoodQuality) << c.type;
    }
}

TEST_F(NodeTest, CauseLengthOfTheNodeReachesTheWire)
{
    Config().m_causeLength = 2;
    CZel101AsduNode node = Node(TypeId::kSinglePoint, Cause::kSpontaneous, false);
    ASSERT_TRUE(node.AddYxInfo({0, 1, 0}));
    CDataNode out;
    node.Encode(out);
    // type, VSQ, cause, originator 0, common address (2), object address (2), SIQ.
    ASSERT_EQ(out.GetLength(), 9u);
    // Octet 2 is the cause, 3, and octet 3 is the originator, 0.
    EXPECT_EQ(out.GetAt(2), 3);
    EXPECT_EQ(out.GetAt(3), 0);

    // The 104 rules send a point node with the configured cause length too.
    Config().m_causeLength = 1;
    Config().m_infoAddressLength = 3;
    // Built under the 104 policy after the config was set to cause length 1 and three address
    // octets. The length is then 1 + 1 + 1 + 2 + 3 + 1 = 9, so the common address starts at octet
    // 3 and the object address at octet 5.
    CZel101AsduNode apdu(m_device, &Config(), kZel104SizePolicy, 1, 1, MakeCot(1, Cause::kSpontaneous), false);
    EXPECT_EQ(apdu.GetCot().m_length, 1);
    ASSERT_TRUE(apdu.AddYxInfo({0, 1, 0}));
    apdu.Encode(out);
    // type, VSQ, cause, common address (2), object address (3), SIQ.
    ASSERT_EQ(out.GetLength(), 9u);
    EXPECT_EQ(out.GetAt(2), 3);
    EXPECT_EQ(out.GetAt(3), 1);  // the common address
    EXPECT_EQ(out.GetAt(5), 1);  // the object address, three octets
}

TEST_F(NodeTest, MergeTakesWhatFitsAndKeepsTheSequence)
{
    CZel101AsduNode node = Node(TypeId::kSinglePoint, Cause::kInterrogated, true);
    for (int32_t n = 0; n < 100; ++n)
        ASSERT_TRUE(node.AddYxInfo({n, 0, 0}));
    CZel101AsduNode next = Node(TypeId::kSinglePoint, Cause::kInterrogated, true);
    for (int32_t n = 100; n < 128; ++n)
        ASSERT_TRUE(next.AddYxInfo({n, 0, 0}));
    // 100 + 28 objects would make 128, one more than a sequence holds, so the merge is refused as
    // a whole.
    EXPECT_FALSE(node.Merge(next)) << "128 objects";
    CZel101AsduNode gap = Node(TypeId::kSinglePoint, Cause::kInterrogated, true);
    ASSERT_TRUE(gap.AddYxInfo({101, 0, 0}));
    // The gap node starts at 101, not 100, so it does not continue the sequence that ended at 99.
    EXPECT_FALSE(node.Merge(gap));
    CZel101AsduNode follow = Node(TypeId::kSinglePoint, Cause::kInterrogated, true);
    ASSERT_TRUE(follow.AddYxInfo({100, 0, 0}));
    EXPECT_TRUE(node.Merge(follow));
    EXPECT_EQ(node.GetCount(), 101);
    // Merging an empty node of the same kind succeeds and adds nothing.
    EXPECT_TRUE(node.Merge(Node(TypeId::kSinglePoint, Cause::kInterrogated, true))) << "an empty node merges";

    CZel101AsduNode full = Node(TypeId::kNormalised, Cause::kSpontaneous, false);
    for (int32_t n = 0; n < 47; ++n)
        ASSERT_TRUE(full.AddYcInfo({n, 0, 0}));
    CZel101AsduNode two = Node(TypeId::kNormalised, Cause::kSpontaneous, false);
    ASSERT_TRUE(two.AddYcInfo({100, 0, 0}));
    ASSERT_TRUE(two.AddYcInfo({101, 0, 0}));
    // 47 normalised objects take 47 × 5 = 235 of 242 octets, leaving 7. Two more objects need 10
    // octets, so the merge fails. One object needs 5 and leaves the room of 2 checked below.
    EXPECT_FALSE(full.Merge(two)) << "10 octets into a room of 7";
    two.Reset();
    ASSERT_TRUE(two.AddYcInfo({100, 0, 0}));
    EXPECT_TRUE(full.Merge(two));
    EXPECT_EQ(full.GetRoom(), 2);
}

TEST_F(NodeTest, PointsThatLeftTheirTableAreLeftOutApart)
{
    CZel101AsduNode node = Node(TypeId::kNormalised, Cause::kSpontaneous, false);
    for (int32_t n : {1, 2, 3})
        ASSERT_TRUE(node.AddYcInfo({n, double(n), 0}));
    RemovePoint(kInfoYc, 2);
    CZel101AsduNode rest;
    // When objects are sent apart, a removed point is simply dropped. Nothing needs splitting, so
    // Prune returns false and the node keeps numbers 1 and 3.
    EXPECT_FALSE(node.Prune(rest));
    EXPECT_EQ(node.GetCount(), 2);
    CDataNode out;
    node.Encode(out);
    auto asdu = Decode(out);
    auto* yc = dynamic_cast<YCAsduBase*>(asdu.get());
    ASSERT_NE(yc, nullptr);
    ASSERT_EQ(yc->GetCount(), 2);
    // The remaining numbers 1 and 3 keep their own addresses, 0x4002 and 0x4004. A removed point
    // never shifts the addresses of the others.
    EXPECT_EQ(yc->GetAddress(0), 0x4002u);
    EXPECT_EQ(yc->GetAddress(1), 0x4004u);
}

TEST_F(NodeTest, SequenceEndsAtAVanishedPointAndTheRestGoesOn)
{
    CZel101AsduNode node = Node(TypeId::kSinglePoint, Cause::kInterrogated, true);
    for (int32_t n = 0; n < 6; ++n)
        ASSERT_TRUE(node.AddYxInfo({n, 0, 0}));
    RemovePoint(kInfoYx, 2);
    // Encoding alone never shifts an address: it stops at the gap.
    CDataNode out;
    node.Encode(out);
    // Numbers 0 and 1 at addresses 1 and 2 are encoded, and encoding stops at the gap left by
    // number 2.
    EXPECT_EQ(States(out), (std::vector<std::pair<uint32_t, bool>>{{1, false}, {2, false}}));

    CZel101AsduNode rest;
    // Prune cuts the node at the gap. Numbers 3 to 5 move into rest as a node of the same kind,
    // sent from address 4.
    ASSERT_TRUE(node.Prune(rest));
    EXPECT_EQ(node.GetCount(), 2);
    EXPECT_EQ(rest.GetCount(), 3);
    EXPECT_TRUE(rest.IsSameKind(node));
    rest.Encode(out);
    EXPECT_EQ(States(out), (std::vector<std::pair<uint32_t, bool>>{{4, false}, {5, false}, {6, false}}));
}

TEST_F(NodeTest, SequenceEndsWhereAddressesStopFollowingOn)
{
    CZel101AsduNode node = Node(TypeId::kSinglePoint, Cause::kInterrogated, true);
    for (int32_t n = 0; n < 4; ++n)
        ASSERT_TRUE(node.AddYxInfo({n, 0, 0}));
    Variant moved = Variant::FromUI4(0x300);
    // Moving number 2 to address 0x300 breaks the run of addresses 1, 2, 3, 4. Prune then splits
    // there, although no point was removed.
    ASSERT_TRUE(m_device->GetYxMgr().FindInfo(2)->SetProperty(kPropInfoAddress, &moved));
    CZel101AsduNode rest;
    ASSERT_TRUE(node.Prune(rest));
    CDataNode out;
    node.Encode(out);
    EXPECT_EQ(States(out), (std::vector<std::pair<uint32_t, bool>>{{1, false}, {2, false}}));
    CZel101AsduNode tail;
    // After 0x300 the next object is at address 4, not 0x301, so rest is split again and tail
    // holds number 3 alone.
    ASSERT_TRUE(rest.Prune(tail)) << "0x300 is not followed by 4";
    rest.Encode(out);
    EXPECT_EQ(States(out), (std::vector<std::pair<uint32_t, bool>>{{0x300, false}}));
    tail.Encode(out);
    EXPECT_EQ(States(out), (std::vector<std::pair<uint32_t, bool>>{{4, false}}));
}

// Queues over the node.

class QueueTest : public NodeTest {
protected:
    // A spontaneous single-point node of one point; the common address keeps nodes of
    // different numbers from merging.
    CZel101AsduNode Single(int32_t number, int32_t commonAddress = -1)
    {
        // Without an explicit common address, the point number is used as one. That keeps single
        // nodes of different numbers from merging in the queue, since IsSameKind compares common
        // addresses.
        CZel101AsduNode node = MakePointNode(m_device, TypeId::kSinglePoint, commonAddress < 0 ? number : commonAddress,
                                             MakeCot(1, Cause::kSpontaneous), false);
        node.AddYxInfo({number, 1, 0});
        return node;
    }

    // The common address of the next ASDU of the level, -1 for none.
    int64_t FetchCommonAddress(int level, bool resend)
    {
        // A false from Fetch maps to -1, and a record that does not decode maps to -2, so a test
        // can tell an empty queue from bad bytes.
        CDataNode out;
        if (!m_pair.Fetch(out, level, resend))
            return -1;
        auto asdu = Decode(out);
        return asdu != nullptr ? int64_t(asdu->m_commonAddress.m_value) : -2;
    }

    // The first object address of the next ASDU of the level, -1 for none.
    int64_t FetchAddress(int level, bool resend)
    {
        CDataNode out;
        if (!m_pair.Fetch(out, level, resend))
            return -1;
        // Returns the address of the first object only. -2 also covers an ASDU that is not
        // single-point or has no objects.
        auto asdu = Decode(out);
        auto* yx = dynamic_cast<YXAsduBase*>(asdu.get());
        return yx != nullptr && yx->GetCount() > 0 ? int64_t(yx->GetAddress(0)) : -2;
    }

    // Constructed with nullptr; the overflow test installs its reporter through
    // SetOverflowReporter instead.
    AsduQueuePair<CZel101AsduNode> m_pair{nullptr};
};

TEST_F(QueueTest, EqualRanksKeepTheirOrderHigherPriorityGoesAheadButNotOfWhatWasSent)
{
    // Numbers 10 to 12 at addresses 11 to 13, all at rank 5. With different common addresses they
    // stay three entries, kept in push order.
    for (int32_t n : {10, 11, 12}) {
        CZel101AsduNode node = Single(n);
        m_pair.Push(node, 0, 5);
    }
    EXPECT_EQ(FetchAddress(0, false), 11);
    CZel101AsduNode urgent = Single(20);
    // Rank 1 goes ahead of rank 5, so a lower rank number means higher priority. It still queues
    // behind the entry already handed out.
    m_pair.Push(urgent, 0, 1);
    EXPECT_EQ(FetchAddress(0, true), 11) << "the entry handed out stays in front";
    // Fetching with resend false takes the entry handed out, 11, as delivered. The urgent entry at
    // 21 then comes before 12 and 13.
    EXPECT_EQ(FetchAddress(0, false), 21);
    EXPECT_EQ(FetchAddress(0, false), 12);
    EXPECT_EQ(FetchAddress(0, false), 13);
    EXPECT_EQ(FetchAddress(0, false), -1);
}

TEST_F(QueueTest, SpontaneousChangesJoinTheWaitingAsduUntilItIsSent)
{
    CZel101AsduNode node = Node(TypeId::kSinglePoint, Cause::kSpontaneous, false);
    node.AddYxInfo({1, 1, 0});
    // Push moves the points out of the caller's node, as the next check shows. The same object can
    // then be filled and pushed again.
    m_pair.Push(node, 0, 3);
    EXPECT_EQ(node.GetCount(), 0) << "the caller's node is emptied";
    node.AddYxInfo({2, 0, 0});
    m_pair.Push(node, 0, 3);
    EXPECT_TRUE(m_pair.HasPending(0));
    CDataNode out;
    ASSERT_TRUE(m_pair.Fetch(out, 0, false));
    // The second push joined the entry still waiting, so one ASDU carries both points: addresses 2
    // and 3.
    EXPECT_EQ(States(out), (std::vector<std::pair<uint32_t, bool>>{{2, true}, {3, false}}));
    EXPECT_FALSE(m_pair.HasPending(0)) << "only an entry handed out is left";
    node.AddYxInfo({3, 1, 0});
    // Once an entry has been handed out it takes no more points. The third change becomes a new
    // entry.
    m_pair.Push(node, 0, 3);
    EXPECT_TRUE(m_pair.HasPending(0));
    ASSERT_TRUE(m_pair.Fetch(out, 0, false));
    EXPECT_EQ(States(out), (std::vector<std::pair<uint32_t, bool>>{{4, true}}));
}

TEST_F(QueueTest, AnswersAreNeverMerged)
{
    TestAsdu answer(&Config());
    answer.SetCause(Cause::kActivationCon);
    for (int i = 0; i < 2; ++i) {
        // Two identical finished answers are pushed. Finished bytes never merge, so two separate
        // fetches are needed and a third finds nothing.
        CZel101AsduNode node = CZel101AsduNode::FromTest(answer);
        m_pair.Push(node, 1, 9);
    }
    CDataNode out;
    ASSERT_TRUE(m_pair.Fetch(out, 1, false));
    ASSERT_TRUE(m_pair.Fetch(out, 1, false));
    EXPECT_EQ(out.GetAt(0), TypeId::kTest);
    EXPECT_FALSE(m_pair.Fetch(out, 1, false));
}

TEST_F(QueueTest, RepeatsGoOutThreeTimesInAll)
{
    for (int32_t n : {1, 2}) {
        CZel101AsduNode node = Single(n);
        m_pair.Push(node, kClass2Level, kSpontaneousValueRank);
    }
    // Number 1 at address 2 is fetched once and repeated twice. The fourth fetch, a third repeat,
    // drops it and returns nothing.
    EXPECT_EQ(FetchAddress(1, false), 2);
    EXPECT_EQ(FetchAddress(1, true), 2);
    EXPECT_EQ(FetchAddress(1, true), 2);
    EXPECT_EQ(FetchAddress(1, true), -1) << "the fourth fetch drops it";
    // After the drop, a resend call hands out the next entry, number 2 at address 3. The following
    // non-resend fetch takes that entry as delivered, so nothing is left.
    EXPECT_EQ(FetchAddress(1, true), 3);
    EXPECT_EQ(FetchAddress(1, false), -1) << "the one sent is taken as delivered";
}

// A full queue drops its oldest unsent node for each new one, by the order they were
// pushed and not by where they stand; the node already handed out stays for a repeat. The
// episode is told once, with the count, when the queue has drained to half its bound.
TEST_F(QueueTest, FullQueueDropsItsOldestUnsentNodesKeepsTheNewestAndTellsOnce)
{
    constexpr int kCapacity = AsduQueuePair<CZel101AsduNode>::kCapacity;
    constexpr int kLowRank = 5;
    constexpr int kHighRank = 2;
    constexpr int kExtra = 3;
    std::vector<int> reports;
    m_pair.SetOverflowReporter([&reports](int dropped) { reports.push_back(dropped); });

    // The node with common address 0 is fetched first. As the entry handed out, it is never
    // dropped, however full the queue gets.
    CZel101AsduNode first = Single(1, 0);
    m_pair.Push(first, kClass1Level, kHighRank);
    ASSERT_EQ(FetchCommonAddress(kClass1Level, false), 0);
    // The newer half stands ahead of the older one.
    for (int32_t n = 1; n < kCapacity; ++n) {
        CZel101AsduNode node = Single(n % 100, n);
        // Common addresses 1 to kCapacity − 1 identify the nodes, because numbers repeat every
        // 100. The lower half uses rank 5 and the upper half rank 2, so the newer half is fetched
        // first.
        m_pair.Push(node, kClass1Level, n < kCapacity / 2 ? kLowRank : kHighRank);
    }
    // The queue is full. Each of these three pushes drops the oldest unsent node by push order, so
    // common addresses 1 to 3 go, although they stand behind the high-rank half.
    for (int32_t n = kCapacity; n < kCapacity + kExtra; ++n) {
        CZel101AsduNode node = Single(n % 100, n);
        m_pair.Push(node, kClass1Level, kLowRank);
    }
    EXPECT_TRUE(reports.empty()) << "told when the episode is over";
    EXPECT_EQ(FetchCommonAddress(kClass1Level, true), 0) << "the node handed out is repeated";

    // The expected order is the rank-2 half, then the surviving rank-5 nodes from 4 upward, then
    // the three extras, which also carry rank 5.
    std::vector<int64_t> expected;
    for (int32_t n = kCapacity / 2; n < kCapacity; ++n)
        expected.push_back(n);
    for (int32_t n = 1 + kExtra; n < kCapacity / 2; ++n)
        expected.push_back(n);
    for (int32_t n = kCapacity; n < kCapacity + kExtra; ++n)
        expected.push_back(n);
    std::vector<int64_t> fetched;
    for (int64_t address = FetchCommonAddress(kClass1Level, false); address >= 0; address = FetchCommonAddress(kClass1Level, false))
        fetched.push_back(address);
    EXPECT_EQ(fetched, expected);
    // The report comes only after the queue drained, and it gives the count of the whole episode,
    // 3.
    EXPECT_EQ(reports, std::vector<int>{kExtra});

    // A second episode is told again, also when a clear ends it.
    for (int32_t n = 0; n <= kCapacity; ++n) {
        CZel101AsduNode node = Single(n % 100, n);
        m_pair.Push(node, kClass2Level, kLowRank);
    }
    m_pair.Clear(kClass2Level);
    EXPECT_EQ(reports, (std::vector<int>{kExtra, 1}));
}

// The slave's per-device queues tell the host, at level 0, naming the device.
TEST_F(QueueTest, OverflowOfASlaveDeviceQueueIsOneOutputTextNamingTheDevice)
{
    CRecordingCallback callback;
    m_role->AddCallback(&callback);
    m_device->SetName("RTU7");
    {
        // The context is scoped so that its Clear and its end both come before the callback is
        // removed. The overflow text therefore reaches the callback.
        SlaveDeviceContext context(m_device);
        // Two pushes past capacity drop two nodes. Nothing is told until Clear ends the episode.
        for (int32_t n = 0; n < AsduQueuePair<CZel101AsduNode>::kCapacity + 2; ++n) {
            CZel101AsduNode node = Single(n % 100, n);
            context.Push(node, kClass2Level, kSpontaneousValueRank);
        }
        EXPECT_TRUE(callback.m_outputs.empty());
        context.Clear(kClass2Level);
    }
    m_role->RemoveCallback(&callback);
    ASSERT_EQ(callback.m_outputs.size(), 1u);
    // The text is formatted with the device name, the device's link address and the number
    // dropped, 2, and is output at level 0.
    EXPECT_EQ(callback.m_outputs[0],
              FormatString(SlaveText::kQueueOverflow, "RTU7", int(m_device->GetLinkAddress()), 2));
    EXPECT_EQ(callback.m_outputLevels[0], 0);
}

TEST_F(QueueTest, OtherLevelsAreIgnoredButTheNodeIsStillEmptied)
{
    CZel101AsduNode node = Single(1);
    // Level 2 is neither queue. The push is ignored, yet it still empties the node's points and
    // keeps its header.
    m_pair.Push(node, 2, 1);
    EXPECT_EQ(node.GetCount(), 0);
    EXPECT_EQ(node.GetCommonAddress(), 1) << "the header stays";
    CDataNode out;
    EXPECT_FALSE(m_pair.Fetch(out, 2, false));
    // Asking whether level -1 has anything pending is also answered false.
    EXPECT_FALSE(m_pair.HasPending(-1));
    EXPECT_FALSE(m_pair.Fetch(out, 0, false));
}

TEST_F(QueueTest, InterrogationDataSplitByAVanishedPointStaysBeforeTheTermination)
{
    GICallAsdu termination(&Config());
    termination.SetCause(Cause::kActivationTerm);
    CZel101AsduNode data = Node(TypeId::kSinglePoint, Cause::kInterrogated, true);
    for (int32_t n = 0; n < 5; ++n)
        ASSERT_TRUE(data.AddYxInfo({n, 0, 0}));
    m_pair.Push(data, 0, 1);
    CZel101AsduNode end = CZel101AsduNode::FromGICall(termination);
    m_pair.Push(end, 0, 1);
    // Number 1 is removed after queuing. Its sequence of addresses 1 to 5 must be split at send
    // time and stay ahead of the termination queued after it.
    RemovePoint(kInfoYx, 1);

    EXPECT_EQ(FetchAddress(0, false), 1);
    // A repeat sends the same cut part again, only address 1, rather than a recut node.
    EXPECT_EQ(FetchAddress(0, true), 1) << "a repeat sends the same";
    CDataNode out;
    ASSERT_TRUE(m_pair.Fetch(out, 0, false));
    // The part after the gap, addresses 3 to 5, follows as its own ASDU before the termination.
    EXPECT_EQ(States(out), (std::vector<std::pair<uint32_t, bool>>{{3, false}, {4, false}, {5, false}}));
    ASSERT_TRUE(m_pair.Fetch(out, 0, false));
    EXPECT_EQ(out.GetAt(0), TypeId::kInterrogation);
}

TEST_F(QueueTest, NodeWhosePointsAllLeftIsNoData)
{
    CZel101AsduNode node = Node(TypeId::kSinglePoint, Cause::kSpontaneous, false);
    node.AddYxInfo({7, 1, 0});
    // The only point is removed after queuing. The entry then encodes nothing, so both fetch modes
    // report no data and nothing is pending.
    m_pair.Push(node, 0, 3);
    RemovePoint(kInfoYx, 7);
    CDataNode out;
    EXPECT_FALSE(m_pair.Fetch(out, 0, false));
    EXPECT_FALSE(m_pair.HasPending(0));
    EXPECT_FALSE(m_pair.Fetch(out, 0, true));
}

}  // namespace
