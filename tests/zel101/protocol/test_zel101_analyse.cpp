// Frame analysis: the description of recorded frames, feeding them into the points, and
// the dispatch of received ASDUs by type identification.

#include "framework/texts.h"
#include "tests/common/boundvalues.h"
#include "tests/framework/recording_callback.h"
#include "tests/common/treedump.h"
#include "tests/common/zel101roles.h"
#include "zel101/asdu/cp56time.h"
#include "zel101/frame/zel101frame.h"
#include "zel101/protocol/pointupdate.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace zel101test;
namespace Cause = Zel101::Cause;
namespace TypeId = Zel101::TypeId;
using Zel101::CZel101Dev;

namespace {

using TreePtr = std::unique_ptr<IParam, TreeDeleter>;

// A fixed record time, so the tests can check that fed points and events take their time from the
// record rather than from the clock.
const CTimeVal kRecorded(1700000000, 125000);

CDataNode RecordOf(const Bytes& bytes, const CTimeVal& time = kRecorded)
{
    return CDataNode(time, bytes.data(), uint32_t(bytes.size()), kUplink);
}

Bytes FloatBytes(float value)
{
    Bytes bytes(4);
    std::memcpy(bytes.data(), &value, 4);
    return bytes;
}

// A role of a kind with, outside a monitor, the device Dev0 (link and common address 1)
// committed; the host callback registered.
class AnalyseTest : public testing::Test {
protected:
    void Build(ProtocolKind kind)
    {
        // Each Build replaces the role; UpdatesReachTheirPointsAfterRenumbering calls it again
        // inside the test after removing the callback from the previous role.
        m_role = MakeRole(kind);
        m_role->AddCallback(&m_callback);
        // A monitor role starts with no devices and creates them from the frames it hears. Other
        // roles get one committed device, Dev0, at link and common address 1.
        if (kind != kProtocolMonitor) {
            m_role->NewDevice();
            ASSERT_TRUE(m_role->CommitNewDevice());
        }
        // Discards whatever the device commit reported, so each test counts only the callbacks its
        // own feeds cause.
        m_callback = CRecordingCallback();
    }
    void SetUp() override { Build(kProtocolMaster); }
    void TearDown() override { m_role->RemoveCallback(&m_callback); }

    IParam* Analyse(uint32_t flags, const Bytes& bytes)
    {
        CDataNode record = RecordOf(bytes);
        // The record lives only for this call, so any tree returned must not refer into it;
        // TreesBindOnlyWhatTheyOwn relies on that.
        return m_role->AnalyseFrame(flags, &record);
    }
    void Feed(const Bytes& asdu, uint16_t linkAddress = 1)
    {
        // Feeding alone must not produce a description tree.
        EXPECT_EQ(Analyse(kAnalyseApply, Ft12(linkAddress, asdu)), nullptr);
    }
    // In a monitor role this creates the device if no frame has made it yet; the monitor tests
    // feed first so that the device comes from the frame.
    CZel101Dev* Device() { return m_role->FindOrCreateDevice(1, 1); }
    // Looks up a telesignal by point number, not by information address, and returns null when the
    // number has no point.
    YXInfo* Yx(int32_t number) { return static_cast<YXInfo*>(Device()->GetYxMgr().FindInfo(number)); }
    Zel101::YcInfoMgr::Point* Yc(int32_t number)
    {
        return static_cast<Zel101::YcInfoMgr::Point*>(Device()->GetYcMgr().FindInfo(number));
    }

    RolePtr<> m_role;
    CRecordingCallback m_callback;
};

class MonitorAnalyseTest : public AnalyseTest {
protected:
    void SetUp() override { Build(kProtocolMonitor); }
};

// Single points at telesignal addresses 3 and 4 (points 2 and 3): on, off.
Bytes SinglePoints(uint8_t cause)
{
    return Asdu(TypeId::kSinglePoint, 0x02, cause, 1, Cat({Word(3), {0x01}, Word(4), {0x00}}));
}

} // namespace

// Describing and feeding recorded frames.

enum class FrameShape { Complete, Half, Fixed };

struct AnalyseCase {
    const char* name;
    uint32_t flags;
    FrameShape shape;
};

void PrintTo(const AnalyseCase& c, std::ostream* os)
{
    *os << c.name;
}

class AnalyseTable : public AnalyseTest, public testing::WithParamInterface<AnalyseCase> {};

TEST_P(AnalyseTable, DescribesAndFeedsByTheFlags)
{
    const AnalyseCase& c = GetParam();
    // A fixed frame has no ASDU. A halved FT1.2 frame stops partway, which the independent parse
    // at 421 must report as incomplete.
    Bytes bytes = c.shape == FrameShape::Fixed ? Fixed(1) : Ft12(1, SinglePoints(3));
    if (c.shape == FrameShape::Half)
        bytes.resize(bytes.size() / 2);
    TreePtr tree(Analyse(c.flags, bytes));

    Zel101::CZel101Frame frame(m_role->GetConfig());
    const int32_t status = frame.Parse(bytes.data(), uint32_t(bytes.size()));
    if ((c.flags & kAnalyseDescribe) == 0) {
        EXPECT_EQ(tree, nullptr);
    } else if (c.shape == FrameShape::Half) {
        ASSERT_EQ(status, kFrameIncomplete);
        ASSERT_NE(tree, nullptr);
        // An incomplete frame is described only by its summary line, with no children.
        EXPECT_EQ(tree->GetName(), frame.GetSummary());
        EXPECT_EQ(tree->GetChildCount(), 0);
    } else {
        ASSERT_EQ(status, kFrameComplete);
        TreePtr expected(frame.Describe());
        ASSERT_NE(tree, nullptr);
        EXPECT_EQ(Dump(tree.get()), Dump(expected.get()));
        // The described spans must reach the last octet of the frame.
        EXPECT_EQ(Span(tree.get()).second, int32_t(bytes.size()));
    }
    // Only a complete FT1.2 frame with the apply mask set turns on point 2 (address 3) and reports
    // one point kind.
    const bool fed = (c.flags & kAnalyseApply) != 0 && c.shape == FrameShape::Complete;
    EXPECT_EQ(Yx(2)->GetState(), fed);
    EXPECT_EQ(m_callback.m_infoKinds.size(), fed ? 1u : 0u);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Zel101, AnalyseTable, testing::Values(
    AnalyseCase{"DescribeComplete", 0x01, FrameShape::Complete},
    AnalyseCase{"DescribeHalf", 0x01, FrameShape::Half},
    AnalyseCase{"DescribeFixed", 0x01, FrameShape::Fixed},
    AnalyseCase{"FeedComplete", 0x80, FrameShape::Complete},
    AnalyseCase{"FeedHalf", 0x80, FrameShape::Half},
    AnalyseCase{"FeedFixed", 0x80, FrameShape::Fixed},
    AnalyseCase{"BothComplete", 0x81, FrameShape::Complete},
    AnalyseCase{"BothHalf", 0x81, FrameShape::Half},
    AnalyseCase{"BothFixed", 0x81, FrameShape::Fixed},
    AnalyseCase{"NeitherComplete", 0x00, FrameShape::Complete}));
// clang-format on

// The tree outlives the call, its frame and the frame's ASDU objects: every value it binds
// is read afterwards (the control field's bits are values of their own).
TEST_F(AnalyseTest, TreesBindOnlyWhatTheyOwn)
{
    const std::vector<Bytes> frames = {
        Ft12(1, SinglePoints(Cause::kSpontaneous)),
        Ft12(1, Asdu(TypeId::kShortFloat, 1, Cause::kSpontaneous, 1, Cat({Word(0x4001), FloatBytes(12.5f), {0}}))),
        Fixed(1, 0x49),
    };
    for (const Bytes& bytes : frames) {
        TreePtr tree(Analyse(kAnalyseDescribe, bytes));
        ASSERT_NE(tree, nullptr);
        // The frame's record and objects are gone by now. Reading at least two bound values
        // afterwards, with the stack-use-after-return detection set at 716, shows the tree holds
        // its own copies.
        EXPECT_GE(BoundValues::ReadAll(tree.get(), bytes, false), 2);
    }
}

TEST_F(AnalyseTest, NullOrEmptyRecordsGiveNothing)
{
    // A null record, an empty record and a null device are each accepted without effect or
    // callback.
    EXPECT_EQ(m_role->AnalyseFrame(0x81, nullptr), nullptr);
    CDataNode empty;
    EXPECT_EQ(m_role->AnalyseFrame(0x81, &empty), nullptr);
    m_role->DispatchAsdu(Device(), nullptr);
    m_role->DispatchAsdu(nullptr, &empty);
    m_role->DispatchAsdu(Device(), &empty);
    EXPECT_TRUE(m_callback.m_infoKinds.empty());
}

TEST_F(AnalyseTest, FedPointsCarryTheRecordedTime)
{
    // Float 2.5 at 0x4001 lands on point 0, so measured point numbers count from 0x4001.
    Feed(Asdu(TypeId::kShortFloat, 0x01, Cause::kSpontaneous, 1, Cat({Word(0x4001), FloatBytes(2.5f), {0x00}})));
    EXPECT_EQ(Yc(0)->GetScaledValue(), 2.5);
    EXPECT_EQ(Yc(0)->GetTime().m_seconds, kRecorded.m_seconds);
    EXPECT_EQ(Yc(0)->GetTime().m_microseconds, kRecorded.m_microseconds);
}

TEST_F(AnalyseTest, FrameOfAnUnknownLinkAddressChangesNothingOutsideAMonitor)
{
    // Link address 9 matches no device, so a non-monitor role drops the frame: no device, no
    // update and no configuration change.
    Feed(SinglePoints(3), 9);
    EXPECT_EQ(m_role->GetDeviceCount(), 1);
    EXPECT_TRUE(m_callback.m_infoKinds.empty());
    EXPECT_EQ(m_callback.m_configChanges, 0);
}

TEST_F(MonitorAnalyseTest, FrameOfAnUnknownStationCreatesItsDeviceFirst)
{
    // Link address 3 with common address 7: the monitor makes the device, names it from the common
    // address and reports one configuration change before applying the point at address 3.
    Feed(Asdu(TypeId::kSinglePoint, 0x01, Cause::kSpontaneous, 7, Cat({Word(3), {0x01}})), 3);
    ASSERT_EQ(m_role->GetDeviceCount(), 1);
    CZel101Dev* device = m_role->FindOrCreateDevice(3, 7);
    EXPECT_STREQ(device->GetName(), "Dev-7");
    EXPECT_TRUE(static_cast<YXInfo*>(device->GetYxMgr().FindInfo(2))->GetState());
    EXPECT_EQ(m_callback.m_configChanges, 1);
}

// Dispatch by type identification.

TEST_F(AnalyseTest, SinglePointsUpdateStatesAndOnlySpontaneousOnesRaiseEvents)
{
    // Cause 20 updates the states and reports kInfoYx once for the ASDU but raises no event. The
    // spontaneous feed after it raises an open and a close for points 2 and 3, sourced "Dev0/" and
    // stamped with the record time.
    Feed(SinglePoints(20));
    EXPECT_TRUE(Yx(2)->GetState());
    EXPECT_FALSE(Yx(3)->GetState());
    EXPECT_EQ(m_callback.m_infoKinds, std::vector<int32_t>{kInfoYx});
    EXPECT_TRUE(m_callback.m_events.empty());

    Feed(Asdu(TypeId::kSinglePoint, 0x02, Cause::kSpontaneous, 1, Cat({Word(3), {0x00}, Word(4), {0x01}})));
    EXPECT_FALSE(Yx(2)->GetState());
    EXPECT_TRUE(Yx(3)->GetState());
    EXPECT_EQ(m_callback.EventTexts(), (std::vector<std::string>{FwText::kYxOpen, FwText::kYxClose}));
    EXPECT_EQ(m_callback.m_events[0].source, "Dev0/");
    EXPECT_EQ(m_callback.m_events[0].number, 2);
    EXPECT_EQ(m_callback.m_events[0].time.m_seconds, kRecorded.m_seconds);
}

TEST_F(AnalyseTest, PointStateIsItsWholeOctet)
{
    const struct {
        uint8_t type;
        uint8_t octet;
        bool on;
    } cases[] = {{3, 0x01, false}, {3, 0x03, false}, {3, 0x02, true}, {3, 0x82, false}, {3, 0x00, false},
                 {1, 0x01, true},  {1, 0x81, false}, {1, 0x11, false}};
    for (const auto& c : cases) {
        // Each case first forces the opposite state, so a pass cannot come from a previous case's
        // value.
        Yx(0)->UpdateValue(!c.on, false, nullptr, false);
        // Type 3 turns the point on only for the octet 0x02, and type 1 only for 0x01. Any extra
        // bit, such as 0x80 or 0x10, or any other value, leaves it off.
        Feed(Asdu(c.type, 0x01, 20, 1, Cat({Word(1), {c.octet}})));
        EXPECT_EQ(Yx(0)->GetState(), c.on) << int(c.type) << " " << int(c.octet);
    }
}

TEST_F(AnalyseTest, TimeTaggedPointsReportSequenceOfEventsAndLeaveTheState)
{
    const Bytes tag = {0xE8, 0x03, 0x1E, 0x08, 0x0F, 0x03, 0x18}; // 2024-03-15 08:30:01.000
    // Address 600 has no point in the master, so the three objects give two events: on for address
    // 3 and off for address 4. The state and the point-kind reports stay untouched.
    Feed(Asdu(TypeId::kSinglePointCp56, 0x03, Cause::kSpontaneous, 1,
              Cat({Word(3), {0x01}, tag, Word(600), {0x01}, tag, Word(4), {0x00}, tag})));
    EXPECT_FALSE(Yx(2)->GetState());
    EXPECT_TRUE(m_callback.m_infoKinds.empty());
    ASSERT_EQ(m_callback.m_events.size(), 2u);
    Zel101::CP56Time2a expected;
    expected.m_milliseconds = 1000;
    expected.m_minute = 30;
    expected.m_hour = 8;
    expected.m_day = 15;
    expected.m_month = 3;
    expected.m_year = 24;
    EXPECT_EQ(m_callback.m_events[0].text, SoeText(expected.ToTimeVal(), true));
    EXPECT_EQ(m_callback.m_events[1].text, SoeText(expected.ToTimeVal(), false));
    EXPECT_EQ(m_callback.m_events[0].category, kEventSoe);
    EXPECT_EQ(m_callback.m_events[0].number, 2);
    EXPECT_EQ(m_callback.m_events[0].source, "Dev0/");
    EXPECT_EQ(m_callback.m_events[0].time.m_seconds, kRecorded.m_seconds);
}

TEST_F(AnalyseTest, ShortTimeTagsTakeTheirDateFromTheRecord)
{
    // The three-octet tag holds 0x2710 = 10000 ms and minute 5. The date and hour come from
    // kRecorded, which is why the expected time starts from SetTime(kRecorded).
    Feed(Asdu(TypeId::kDoublePointTime, 0x01, Cause::kSpontaneous, 1, Cat({Word(3), {0x02}, {0x10, 0x27, 0x05}})));
    ASSERT_EQ(m_callback.m_events.size(), 1u);
    Zel101::CP56Time2a expected;
    expected.SetTime(kRecorded);
    expected.m_milliseconds = 10000;
    expected.m_minute = 5;
    EXPECT_EQ(m_callback.m_events[0].text, SoeText(expected.ToTimeVal(), true));
}

TEST_F(AnalyseTest, MeasuredValuesInSequenceMode)
{
    // Normalised values at 0x40FF, 0x4100 and 0x4101: the last has no point in a master.
    Feed(Asdu(TypeId::kNormalised, 0x83, Cause::kSpontaneous, 1,
              Cat({Word(0x40FF), Word(uint16_t(-300)), {0x00}, Word(1234), {0x00}, Word(7), {0x00}})));
    // Consecutive addresses start at 0x40FF: 0x40FF - 0x4001 = 254 and 0x4100 gives 255. The
    // master holds 256 points (0 to 255), so the third value at 0x4101 is dropped and only two
    // updates are reported.
    EXPECT_EQ(Yc(254)->GetScaledValue(), -300.0);
    EXPECT_EQ(Yc(255)->GetScaledValue(), 1234.0);
    EXPECT_EQ(Device()->GetYcMgr().GetCount(), 256);
    EXPECT_EQ(m_callback.m_infoKinds.size(), 2u);
}

TEST_F(MonitorAnalyseTest, MonitorCreatesThePointsItHears)
{
    Feed(Asdu(TypeId::kNormalised, 0x83, Cause::kSpontaneous, 1,
              Cat({Word(0x40FF), Word(uint16_t(-300)), {0x00}, Word(1234), {0x00}, Word(7), {0x00}})));
    Zel101::YcInfoMgr& mgr = Device()->GetYcMgr();
    // The monitor instead adds a point for 0x4101, growing the count from 256 to 257, and stores
    // the address on the new point.
    ASSERT_EQ(mgr.GetCount(), 257);
    EXPECT_EQ(Yc(256)->GetScaledValue(), 7.0);
    EXPECT_EQ(Yc(256)->GetInfoAddress(), 0x4101u);
}

// With a first point number of 100, received updates reach the points of their addresses
// and leave the other points' addresses alone.
TEST_F(AnalyseTest, UpdatesReachTheirPointsAfterRenumbering)
{
    for (ProtocolKind kind : {kProtocolMaster, kProtocolMonitor}) {
        Build(kind);
        if (kind == kProtocolMonitor)
            Feed(Asdu(TypeId::kSinglePoint, 0x01, Cause::kInterrogated, 1, Cat({Word(1), {0x00}})));
        CZel101Dev* device = Device();
        device->GetYcMgr().SetStartAddress(100);
        device->GetYxMgr().SetStartAddress(100);
        Feed(Asdu(TypeId::kScaled, 0x01, Cause::kSpontaneous, 1, Cat({Word(0x4005), Word(55), {0}})));
        Feed(Asdu(TypeId::kSinglePoint, 0x01, Cause::kSpontaneous, 1, Cat({Word(3), {0x01}})));
        // With numbering starting at 100, 0x4005 is the fifth measured point, number 104. Old
        // number 4 no longer exists, number 100 keeps 0x4001, and telesignal address 3 becomes
        // point 102.
        EXPECT_EQ(Yc(104)->GetScaledValue(), 55.0) << kind;
        EXPECT_EQ(Yc(104)->GetInfoAddress(), 0x4005u) << kind;
        EXPECT_EQ(Yc(4), nullptr) << kind;
        EXPECT_EQ(Yc(100)->GetInfoAddress(), 0x4001u) << kind;
        EXPECT_TRUE(Yx(102)->GetState()) << kind;
        EXPECT_EQ(device->GetYcMgr().GetCount(), 256) << kind;
        // The callback is removed before the next Build destroys this role.
        m_role->RemoveCallback(&m_callback);
    }
}

TEST_F(AnalyseTest, ScaledFloatAndUnqualifiedValues)
{
    Feed(Asdu(TypeId::kScaled, 0x01, Cause::kSpontaneous, 1, Cat({Word(0x4002), Word(uint16_t(-2)), {0x00}})));
    Feed(Asdu(TypeId::kShortFloat, 0x01, Cause::kSpontaneous, 1, Cat({Word(0x4003), FloatBytes(-0.125f), {0x00}})));
    Feed(Asdu(TypeId::kNormalisedNoQuality, 0x02, Cause::kSpontaneous, 1,
              Cat({Word(0x4004), Word(77), Word(0x4005), Word(78)})));
    // Addresses 0x4002 to 0x4005 map to points 1 to 4, whatever the value type; the last ASDU has
    // no quality octets.
    EXPECT_EQ(Yc(1)->GetScaledValue(), -2.0);
    EXPECT_EQ(Yc(2)->GetScaledValue(), -0.125);
    EXPECT_EQ(Yc(3)->GetScaledValue(), 77.0);
    EXPECT_EQ(Yc(4)->GetScaledValue(), 78.0);
}

// The status bit is each point's state: an interrogation answer with no change bits
// still shows the points that are on.
TEST_F(AnalyseTest, PackedSinglePointsFollowTheirStatusBits)
{
    const struct {
        uint16_t status;
        uint16_t change;
    } cases[] = {{0x0001, 0x0001}, {0x0001, 0x0000}, {0x8003, 0x0000}, {0x0000, 0xFFFF}};
    for (const auto& c : cases) {
        // Start address 100 maps bit 0 to point 99, so bit n is point 99 + n. For 0x8003, points
        // 99, 100 and 114 are on. Change bits never affect the state, and point 115 stays off.
        Feed(Asdu(TypeId::kPackedSinglePoints, 0x01, Cause::kInterrogated, 1,
                  Cat({Word(100), Word(c.status), Word(c.change), {0x00}})));
        for (int32_t bit = 0; bit < 16; ++bit)
            EXPECT_EQ(Yx(99 + bit)->GetState(), ((c.status >> bit) & 1) != 0) << c.status << " bit " << bit;
        EXPECT_FALSE(Yx(115)->GetState());
    }
}

TEST_F(AnalyseTest, OnlyObjectsThatDecodedWholeAreApplied)
{
    // Three objects announced, two and a half present.
    Feed(Asdu(TypeId::kScaled, 0x03, Cause::kSpontaneous, 1,
              Cat({Word(0x4001), Word(10), {0x00}, Word(0x4002), Word(20), {0x00}, Word(0x4003), {0x1E}})));
    EXPECT_EQ(Yc(0)->GetScaledValue(), 10.0);
    EXPECT_EQ(Yc(1)->GetScaledValue(), 20.0);
    EXPECT_EQ(m_callback.m_infoKinds.size(), 2u);
    // A packed object without its quality octet is not whole either.
    Feed(Asdu(TypeId::kPackedSinglePoints, 0x01, Cause::kSpontaneous, 1, Cat({Word(1), Word(0xFFFF), Word(0)})));
    EXPECT_FALSE(Yx(0)->GetState());
    // A sequence without its first address applies nothing.
    Feed(Asdu(TypeId::kSinglePoint, 0x81, Cause::kSpontaneous, 1, {0x01}));
    EXPECT_EQ(m_callback.m_infoKinds.size(), 2u);
}

TEST_F(AnalyseTest, OtherTypesAreNotDispatched)
{
    // None of these types, nor a one-octet body, may update a point or raise an event.
    const Bytes bodies[] = {
        Asdu(TypeId::kStepPosition, 0x01, Cause::kSpontaneous, 1, Cat({Word(1), {0x05, 0x00}})),
        Asdu(7, 0x01, Cause::kSpontaneous, 1, Cat({Word(1), {1, 2, 3, 4, 0}})),
        Asdu(TypeId::kNormalisedTime, 0x01, Cause::kSpontaneous, 1, Cat({Word(0x4001), Word(5), {0x00, 1, 2, 3}})),
        Asdu(TypeId::kIntegratedTotals, 0x01, Cause::kSpontaneous, 1, Cat({Word(0x4001), {1, 0, 0, 0, 0}})),
        Asdu(TypeId::kNormalisedCp56, 0x01, Cause::kSpontaneous, 1,
             Cat({Word(0x4001), Word(5), {0x00, 1, 2, 3, 4, 5, 6, 7}})),
        Asdu(TypeId::kSingleCommand, 0x01, Cause::kActivation, 1, Cat({Word(0x6001), {0x81}})),
        {1},
    };
    for (const Bytes& body : bodies)
        Feed(body);
    EXPECT_TRUE(m_callback.m_infoKinds.empty());
    EXPECT_TRUE(m_callback.m_events.empty());
}

TEST_F(AnalyseTest, CreateFilterKinds)
{
    // Kinds 0 and 1 each yield a filter, which must be released; any other kind, such as 2 or -1,
    // yields null.
    for (int32_t kind : {0, 1}) {
        IFilter* filter = m_role->CreateFilter(kind);
        ASSERT_NE(filter, nullptr) << kind;
        filter->Release();
    }
    EXPECT_EQ(m_role->CreateFilter(2), nullptr);
    EXPECT_EQ(m_role->CreateFilter(-1), nullptr);
}

// The dispatch the 104 build calls with its own device class and lengths.
TEST(UpdatePoints, WorksOnAnyDeviceWithTheGivenLengths)
{
    RolePtr<> role = MakeRole(kProtocolMaster);
    CRecordingCallback callback;
    role->AddCallback(&callback);
    auto* device = static_cast<CZel101Dev*>(role->NewDevice());
    Zel101::AsduLengths lengths;
    lengths.m_causeLength = 2;
    lengths.m_infoAddressLength = 3;
    // With a two-octet cause and a three-octet information address the bytes line up as one object
    // at address 2 with a seven-octet time tag, and it is reported as event number 1 on Dev0.
    const Bytes asdu = Cat({{31, 0x01, 3, 0x00}, Word(1), {0x02, 0x00, 0x00}, {0x02}, {0, 0, 0, 9, 1, 1, 24}});
    const CDataNode record = RecordOf(asdu);
    Zel101::UpdatePoints(*role, *device, lengths, record);
    ASSERT_EQ(callback.m_events.size(), 1u);
    EXPECT_EQ(callback.m_events[0].number, 1);
    EXPECT_EQ(callback.m_events[0].source, "Dev0/");
    role->RemoveCallback(&callback);
}

// Bindings into the stack of a call that returned are caught too.
extern "C" const char* __asan_default_options()
{
    // Makes AddressSanitizer keep returned stack frames detectable, so a tree bound to a local of
    // a returned call fails the run.
    return "detect_stack_use_after_return=1";
}
