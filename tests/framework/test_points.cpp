// Points: values, properties, change reports, alarms and the telecontrol sequence.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "framework/callbacklist.h"
#include "framework/texts.h"
#include "tests/framework/pointfakes.h"
#include "tests/framework/recording_callback.h"

using namespace pointtest;

namespace {

// Checks the three point kinds, telemetry (YCInfo), telesignal (YXInfo) and telecontrol (YKInfo),
// through a fixture that builds a role, registers a recording host callback on it and gives a
// device points 7, 8 and 9. Each test drives a point through UpdateValue, SetValue, SetProperty or
// the Select/Execute/Cancel steps. It then reads what reached the host (info-change kinds and
// events in the recording callback) and what reached the role (sent telecontrol steps and YC/YX
// change reports). Table-driven suites cover deadbands, alarm order and property conversion. The
// telecontrol point takes its time from a manual clock, so tests step select timeouts with Advance
// instead of waiting.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A device "站1" of a role of the fixture's kind with one point of each kind, the host
// callback registered.
class PointTest : public testing::Test {
protected:
    // Builds the role with new; TearDown hands it back with Release and never deletes it. The
    // point numbers 7, 8 and 9 reappear in every event number, report and sent command the tests
    // check, and the names make event sources such as "站1/遥测1".
    void Build(ProtocolKind kind)
    {
        m_role = new CFakeRole(kind);
        m_role->AddCallback(&m_callback);
        m_device = std::make_unique<CFakeDevice>(m_role);
        m_yc = static_cast<YCInfo*>(m_device->m_yc.GetOrCreateInfo(7));
        m_yx = static_cast<YXInfo*>(m_device->m_yx.GetOrCreateInfo(8));
        m_yk = static_cast<YKInfo*>(m_device->m_yk.GetOrCreateInfo(9));
        m_yc->SetName("遥测1");
        m_yx->SetName("遥信1");
        m_yk->SetName("遥控1");
        // Only the telecontrol point takes the manual clock, so only its select timeout can be
        // moved forward by the tests.
        m_yk->SetClock(m_clock.Source());
    }
    // Master is the default role kind; SlavePointTest rebuilds the same points on a slave role.
    void SetUp() override { Build(kProtocolMaster); }
    void TearDown() override
    {
        // The device is destroyed while the role and the callback still exist; the callback is
        // unregistered before the role is released.
        m_device.reset();
        m_role->RemoveCallback(&m_callback);
        m_role->Release();
    }
    // Forgets what the callback and the role recorded so far.
    void Forget()
    {
        // Assigning a fresh recorder clears every list it keeps at once; used after a setup update
        // so only the step under test is counted.
        m_callback = CRecordingCallback();
        m_role->m_sent.clear();
        m_role->m_ycReports.clear();
        m_role->m_yxReports.clear();
    }
    // Event categories in the order the host received them.
    std::vector<int32_t> Categories() const
    {
        std::vector<int32_t> categories;
        for (const RecordedEvent& e : m_callback.m_events)
            categories.push_back(e.category);
        return categories;
    }

    CFakeRole* m_role = nullptr;
    CRecordingCallback m_callback;
    std::unique_ptr<CFakeDevice> m_device;
    YCInfo* m_yc = nullptr;
    YXInfo* m_yx = nullptr;
    YKInfo* m_yk = nullptr;
    ManualClock m_clock;
};

// Same points on a slave role, whose tests check the change reports the role receives.
class SlavePointTest : public PointTest {
protected:
    void SetUp() override { Build(kProtocolSlave); }
};

// Shorthands for expected and written variants of double and int type.
Variant R8(double v)
{
    return Variant::FromR8(v);
}

Variant Int(int32_t v)
{
    return Variant::FromInt(v);
}

} // namespace

// Telemetry.

TEST_F(PointTest, Yc_ValueIsTheRawValueTimesTheCoefficient)
{
    // A new point reads 0.0, and its coefficient starts at 1.0 (see PropertyTable).
    EXPECT_EQ(m_yc->GetValue(), R8(0.0));
    const Variant two = R8(2.0);
    ASSERT_TRUE(m_yc->SetProperty(kPropCoefficient, &two));
    // UpdateValue takes the raw reading: 10.0 times the coefficient 2.0 reads back as 20.0.
    EXPECT_TRUE(m_yc->UpdateValue(10.0, nullptr));
    EXPECT_EQ(m_yc->GetValue(), R8(20.0));
    const Variant raw = Variant::FromI4(7);
    // SetValue also takes a raw value, so an I4 of 7 reads back as 14.0 after scaling.
    EXPECT_TRUE(m_yc->SetValue(&raw));
    EXPECT_EQ(m_yc->GetValue(), R8(14.0));
}

// One deadband row: the band, the value set before the step, the value of the step, and whether
// the slave must report it to the role.
struct DeadbandCase {
    const char* name;
    double deadband;
    double from;
    double to;
    bool changed;
};

// Gives gtest the row's name in test names and failure messages.
void PrintTo(const DeadbandCase& c, std::ostream* os)
{
    *os << c.name;
}

class YcDeadbandTable : public SlavePointTest, public testing::WithParamInterface<DeadbandCase> {};

TEST_P(YcDeadbandTable, HostHearsEveryUpdateAndTheSlaveSendsOnlyChanges)
{
    const DeadbandCase& c = GetParam();
    const Variant band = R8(c.deadband);
    // The first update settles the starting value; Forget then drops its effects so only the
    // second update is checked.
    ASSERT_TRUE(m_yc->SetProperty(kPropDeadband, &band));
    m_yc->UpdateValue(c.from, nullptr);
    Forget();
    // In every row the update returns true and tells the host once (kind kInfoYc, this point),
    // whether or not it passes the deadband.
    EXPECT_TRUE(m_yc->UpdateValue(c.to, nullptr));
    EXPECT_EQ(m_callback.m_infoKinds, std::vector<int32_t>{kInfoYc});
    EXPECT_EQ(m_callback.m_lastInfo, m_yc);
    // Only a change that strictly exceeds the band reaches the role. With band 5, 0 to 5 gives no
    // report and 0 to 6 gives one. A NaN on either side is never a change. -1e300 to 1e300 differs
    // by 2e300, far outside any integer range, yet it still reports with point number 7 and the
    // new value.
    ASSERT_EQ(m_role->m_ycReports.size(), c.changed ? 1u : 0u);
    if (c.changed) {
        EXPECT_EQ(m_role->m_ycReports[0].number, 7);
        EXPECT_EQ(m_role->m_ycReports[0].value, c.to);
    }
    // No alarm switch is on by default, so no event is raised.
    EXPECT_TRUE(m_callback.m_events.empty());
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Points, YcDeadbandTable, testing::Values(
    DeadbandCase{"ChangeBelowOneCounts", 0.0, 0.0, 0.5, true},
    DeadbandCase{"WholeUnit", 0.0, 0.0, 1.0, true},
    DeadbandCase{"SameValue", 0.0, 3.0, 3.0, false},
    DeadbandCase{"ExactlyTheBandIsNoChange", 5.0, 0.0, 5.0, false},
    DeadbandCase{"BeyondTheBand", 5.0, 0.0, 6.0, true},
    DeadbandCase{"DownwardBeyondTheBand", 5.0, 10.0, 4.0, true},
    DeadbandCase{"WithinAFractionalBand", 0.5, 0.0, 0.5, false},
    DeadbandCase{"BeyondAFractionalBand", 0.5, 0.0, 0.75, true},
    DeadbandCase{"ToNaNIsNoChange", 0.0, 0.0, kNaN, false},
    DeadbandCase{"FromNaNIsNoChange", 0.0, kNaN, 1.0, false},
    DeadbandCase{"DifferenceBeyondAnyInteger", 1e9, -1e300, 1e300, true}));
// clang-format on

struct AlarmCase {
    // The two alarm switches, the value of the single update from the starting 0.0, and the event
    // texts expected in order.
    const char* name;
    bool limitAlarm;
    bool suddenAlarm;
    double value;
    std::vector<std::string> texts;
};

void PrintTo(const AlarmCase& c, std::ostream* os)
{
    *os << c.name;
}

class YcAlarmTable : public PointTest, public testing::WithParamInterface<AlarmCase> {};

TEST_P(YcAlarmTable, AlarmsFollowTheSwitchesInOrder)
{
    const AlarmCase& c = GetParam();
    // Switches are written as ints; PropertyTable shows a nonzero int is stored as 1.
    const Variant limit = Int(c.limitAlarm ? 1 : 0);
    const Variant sudden = Int(c.suddenAlarm ? 1 : 0);
    // Limits 0 to 100 and a sudden band of 100. From the starting 0.0, 150 is over the upper limit
    // and also a jump beyond the band. 100 sits on both bounds and raises nothing, because each
    // alarm needs the bound to be passed. -1 is under the lower limit.
    const Variant upper = R8(100.0);
    const Variant lower = R8(0.0);
    const Variant band = R8(100.0);
    ASSERT_TRUE(m_yc->SetProperty(kPropLimitAlarm, &limit));
    ASSERT_TRUE(m_yc->SetProperty(kPropSuddenAlarm, &sudden));
    ASSERT_TRUE(m_yc->SetProperty(kPropUpper, &upper));
    ASSERT_TRUE(m_yc->SetProperty(kPropLower, &lower));
    ASSERT_TRUE(m_yc->SetProperty(kPropSuddenBand, &band));
    // A fixed time, so each alarm can be checked to carry the update's own time.
    const CTimeVal at(1700000000, 250000);
    EXPECT_TRUE(m_yc->UpdateValue(c.value, &at));
    // With both switches on, the limit alarm comes before the sudden-change alarm, and infinity
    // counts as over the upper limit.
    EXPECT_EQ(m_callback.EventTexts(), c.texts);
    for (const RecordedEvent& e : m_callback.m_events) {
        // Every alarm carries point number 7 and the device-and-point full name as its source.
        EXPECT_EQ(e.category, kEventYcAlarm);
        EXPECT_EQ(e.number, 7);
        EXPECT_EQ(e.source, "站1/遥测1");
        EXPECT_EQ(e.time.m_seconds, at.m_seconds);
        EXPECT_EQ(e.time.m_microseconds, at.m_microseconds);
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Points, YcAlarmTable, testing::Values(
    AlarmCase{"OverUpper", true, false, 150.0, {FwText::kYcOverUpper}},
    AlarmCase{"AtUpperIsNoAlarm", true, false, 100.0, {}},
    AlarmCase{"UnderLower", true, false, -1.0, {FwText::kYcUnderLower}},
    AlarmCase{"OverUpperThenSudden", true, true, 150.0, {FwText::kYcOverUpper, FwText::kYcSudden}},
    AlarmCase{"SuddenAlone", false, true, 150.0, {FwText::kYcSudden}},
    AlarmCase{"SuddenAtTheBandIsNoAlarm", false, true, 100.0, {}},
    AlarmCase{"SwitchesOff", false, false, 150.0, {}},
    AlarmCase{"InfinityIsOverUpper", true, false, std::numeric_limits<double>::infinity(),
              {FwText::kYcOverUpper}}));
// clang-format on

TEST_F(PointTest, Yc_UpdateThatIsNoChangeRaisesNoAlarmBeyondALimit)
{
    // With the limit alarm on and the default upper limit of 100, going from 0 to 150 raises one
    // alarm. With deadband 50, going from 150 to 160 moves only 10, so it is not a change and
    // raises no second alarm, though the value is still over the limit.
    const Variant on = Int(1);
    const Variant band = R8(50.0);
    ASSERT_TRUE(m_yc->SetProperty(kPropLimitAlarm, &on));
    m_yc->UpdateValue(150.0, nullptr);
    ASSERT_EQ(m_callback.m_events.size(), 1u);
    ASSERT_TRUE(m_yc->SetProperty(kPropDeadband, &band));
    m_yc->UpdateValue(160.0, nullptr);
    EXPECT_EQ(m_callback.m_events.size(), 1u);
}

// Properties of all three kinds.

struct PropertyCase {
    // One property row: point kind, property id, the value read before writing, the value written,
    // and the value read after.
    const char* name;
    InfoKind kind;
    int32_t id;
    Variant initial; // what GetProperty gives on a new point
    Variant written;
    Variant readBack;
};

void PrintTo(const PropertyCase& c, std::ostream* os)
{
    *os << c.name;
}

class PropertyTable : public PointTest, public testing::WithParamInterface<PropertyCase> {
protected:
    // Maps a row's kind to the fixture's point; any kind other than yc or yx gives the telecontrol
    // point.
    IInfo* Point(InfoKind kind)
    {
        return kind == kInfoYc ? static_cast<IInfo*>(m_yc) : kind == kInfoYx ? static_cast<IInfo*>(m_yx) : m_yk;
    }
};

TEST_P(PropertyTable, ReadsItsTypeAndStoresTheConvertedValue)
{
    const PropertyCase& c = GetParam();
    IInfo* point = Point(c.kind);
    Variant out;
    // The first read checks a fresh point's default; the write then checks that the stored value
    // is converted to the property's own type.
    ASSERT_TRUE(point->GetProperty(c.id, &out));
    EXPECT_EQ(out, c.initial);
    // For example, text "2.5" becomes R8 2.5 and an I4 3 becomes R8 3.0. An int 7 on a switch
    // reads back as 1, and a bool becomes an int or an int a bool. On the fall-text property an I4
    // 12 becomes the text "12".
    ASSERT_TRUE(point->SetProperty(c.id, &c.written));
    ASSERT_TRUE(point->GetProperty(c.id, &out));
    EXPECT_EQ(out, c.readBack);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Points, PropertyTable, testing::Values(
    PropertyCase{"YcCoefficient", kInfoYc, 21, R8(1.0), Variant::FromText("2.5"), R8(2.5)},
    PropertyCase{"YcDeadband", kInfoYc, 22, R8(0.0), Variant::FromI4(3), R8(3.0)},
    PropertyCase{"YcUpper", kInfoYc, 23, R8(100.0), R8(90.0), R8(90.0)},
    PropertyCase{"YcLower", kInfoYc, 24, R8(0.0), R8(-5.0), R8(-5.0)},
    PropertyCase{"YcLimitAlarm", kInfoYc, 25, Int(0), Int(7), Int(1)},
    PropertyCase{"YcEqualValue", kInfoYc, 26, R8(100.0), R8(1.0), R8(1.0)},
    PropertyCase{"YcEqualAlarm", kInfoYc, 27, Int(0), Variant::FromBool(true), Int(1)},
    PropertyCase{"YcSuddenBand", kInfoYc, 28, R8(100.0), R8(20.0), R8(20.0)},
    PropertyCase{"YcSuddenAlarm", kInfoYc, 29, Int(0), Int(1), Int(1)},
    PropertyCase{"YcIntSetting", kInfoYc, 30, Int(100), Variant::FromI4(-3), Int(-3)},
    PropertyCase{"YcFlagSetting", kInfoYc, 31, Variant::FromBool(false), Int(1), Variant::FromBool(true)},
    PropertyCase{"YxInvert", kInfoYx, 21, Int(0), Int(1), Int(1)},
    PropertyCase{"YxRiseText", kInfoYx, 22, Variant::FromText(""), Variant::FromText("分->合"), Variant::FromText("分->合")},
    PropertyCase{"YxFallTextFromANumber", kInfoYx, 23, Variant::FromText(""), Variant::FromI4(12), Variant::FromText("12")},
    PropertyCase{"YxCloseAlarm", kInfoYx, 24, Int(1), Int(0), Int(0)},
    PropertyCase{"YxOpenAlarm", kInfoYx, 25, Int(1), Variant::FromBool(false), Int(0)}));
// clang-format on

TEST_F(PointTest, UnknownPropertyIdsGiveFalseAndLeaveTheVariant)
{
    // Telemetry answers ids 21 to 31 and telesignal ids 21 to 25 (see PropertyTable), so the ids
    // just outside those ranges are unknown, as are negative, zero and far ones. The telecontrol
    // point answers none of the ids tried.
    const struct {
        IInfo* point;
        std::vector<int32_t> ids;
    } cases[] = {
        {m_yc, {-1, 0, 15, 20, 32, 63}},
        {m_yx, {-1, 15, 20, 26, 31}},
        {m_yk, {15, 21, 32}},
    };
    for (const auto& c : cases) {
        for (int32_t id : c.ids) {
            // A sentinel text shows GetProperty leaves its output untouched on an unknown id; the
            // same variant is then offered to SetProperty, which also refuses it.
            Variant out = Variant::FromText("unverändert");
            EXPECT_FALSE(c.point->GetProperty(id, &out)) << id;
            EXPECT_EQ(out, Variant::FromText("unverändert")) << id;
            EXPECT_FALSE(c.point->SetProperty(id, &out)) << id;
        }
    }
}

TEST_F(PointTest, ValueOrPropertyThatDoesNotConvertGivesFalseAndChangesNothing)
{
    // A text that is not a number and a dispatch variant convert to none of the point values or
    // numeric settings.
    const Variant text = Variant::FromText("abc");
    const Variant dispatch = Variant::Raw(VT_DISPATCH, 0x1234);
    for (const Variant* bad : {&text, &dispatch}) {
        EXPECT_FALSE(m_yc->SetValue(bad));
        EXPECT_FALSE(m_yx->SetValue(bad));
        EXPECT_FALSE(m_yk->SetValue(bad));
        EXPECT_FALSE(m_yc->SetProperty(kPropDeadband, bad));
        EXPECT_FALSE(m_yc->SetProperty(kPropLimitAlarm, bad));
        EXPECT_FALSE(m_yc->SetProperty(kPropIntSetting, bad));
        EXPECT_FALSE(m_yx->SetProperty(kPropInvert, bad));
    }
    // The rise text accepts numbers as text, but not a dispatch variant.
    EXPECT_FALSE(m_yx->SetProperty(kPropRiseText, &dispatch));
    // A null value or a null output pointer also gives false.
    EXPECT_FALSE(m_yc->SetValue(nullptr));
    EXPECT_FALSE(m_yc->GetProperty(kPropDeadband, nullptr));
    // After all the refused calls the value and deadband keep their defaults, the host heard no
    // change and the role was sent nothing.
    EXPECT_EQ(m_yc->GetValue(), R8(0.0));
    Variant out;
    ASSERT_TRUE(m_yc->GetProperty(kPropDeadband, &out));
    EXPECT_EQ(out, R8(0.0));
    EXPECT_EQ(m_yx->GetValue(), Int(0));
    EXPECT_TRUE(m_callback.m_infoKinds.empty());
    EXPECT_TRUE(m_role->m_sent.empty());
}

TEST_F(PointTest, PropertyCaptionsOfEachKind)
{
    // The width is an in-out argument that a caption call may overwrite: 90 for this id, then 100
    // for the telesignal one.
    int32_t width = 100;
    EXPECT_STREQ(YCInfo::GetPropertyCaption(28, &width), FwText::kCaptionSuddenAlarm);
    EXPECT_EQ(width, 90);
    EXPECT_STREQ(YXInfo::GetPropertyCaption(22, &width), FwText::kCaptionRiseText);
    EXPECT_EQ(width, 100);
    // Ids 26 and 29 are readable properties yet have no caption, and the telecontrol point has
    // none at 21.
    EXPECT_EQ(YCInfo::GetPropertyCaption(26, &width), nullptr);
    EXPECT_EQ(YCInfo::GetPropertyCaption(29, &width), nullptr);
    EXPECT_EQ(YXInfo::GetPropertyCaption(26, &width), nullptr);
    EXPECT_EQ(YKInfo::GetPropertyCaption(21, &width), nullptr);
    // The device's point set also answers captions, and it accepts a null width.
    EXPECT_STREQ(m_device->m_yc.GetPropertyCaption(21, nullptr), FwText::kCaptionCoefficient);
}

// Telesignal.

TEST_F(PointTest, Yx_SameStateGivesFalseAndReportsNothing)
{
    // Updating to the current open state returns false and tells the host nothing, even with the
    // fourth argument true.
    EXPECT_FALSE(m_yx->UpdateValue(false, true, nullptr, true));
    EXPECT_TRUE(m_callback.m_infoKinds.empty());
    EXPECT_TRUE(m_callback.m_events.empty());
}

TEST_F(PointTest, Yx_SpontaneousChangesRaiseTheirAlarms)
{
    // Closing then opening raises one change event and one info change each, with the point's full
    // name and number. With the fourth argument false no sequence-of-events record is added.
    EXPECT_TRUE(m_yx->UpdateValue(true, true, nullptr, false));
    EXPECT_TRUE(m_yx->UpdateValue(false, true, nullptr, false));
    EXPECT_EQ(m_callback.EventTexts(), (std::vector<std::string>{FwText::kYxClose, FwText::kYxOpen}));
    EXPECT_EQ(Categories(), (std::vector<int32_t>{kEventYxChange, kEventYxChange}));
    EXPECT_EQ(m_callback.m_events[0].source, "站1/遥信1");
    EXPECT_EQ(m_callback.m_events[0].number, 8);
    EXPECT_EQ(m_callback.m_infoKinds, (std::vector<int32_t>{kInfoYx, kInfoYx}));
}

TEST_F(PointTest, Yx_AlarmSwitchesOffLeaveOnlyTheSequenceOfEvents)
{
    // With the close alarm off, a close with the fourth argument true raises only the
    // sequence-of-events text built from the given time and state.
    const Variant off = Int(0);
    ASSERT_TRUE(m_yx->SetProperty(kPropCloseAlarm, &off));
    const CTimeVal at(1700000000, 125000);
    EXPECT_TRUE(m_yx->UpdateValue(true, true, &at, true));
    EXPECT_EQ(m_callback.EventTexts(), std::vector<std::string>{SoeText(at, true)});
}

TEST_F(PointTest, Yx_InvertedPointReportsTheInvertedState)
{
    // With invert on, a fresh point already reads 1. An update to true is then no change, while an
    // update to false is a change and makes the point read 0.
    const Variant on = Int(1);
    ASSERT_TRUE(m_yx->SetProperty(kPropInvert, &on));
    EXPECT_EQ(m_yx->GetValue(), Int(1));
    EXPECT_FALSE(m_yx->UpdateValue(true, true, nullptr, false));
    EXPECT_TRUE(m_yx->UpdateValue(false, true, nullptr, false));
    EXPECT_EQ(m_yx->GetValue(), Int(0));
}

TEST_F(PointTest, Yx_HostSetValueRaisesTheChangeThenTheSequenceOfEvents)
{
    // Any nonzero I4 counts as closed. The host's write raises the change event, then a
    // sequence-of-events record stamped with the point's own time. Writing the same value again is
    // no change.
    const Variant five = Variant::FromI4(5);
    EXPECT_TRUE(m_yx->SetValue(&five));
    ASSERT_EQ(m_callback.m_events.size(), 2u);
    EXPECT_EQ(Categories(), (std::vector<int32_t>{kEventYxChange, kEventSoe}));
    const CTimeVal time = m_yx->GetTime();
    EXPECT_EQ(m_callback.m_events[1].text, std::string("SOE[") + time.Format() + "]合");
    EXPECT_EQ(m_callback.m_events[1].source, "站1/遥信1");
    EXPECT_FALSE(m_yx->SetValue(&five));
}

TEST_F(SlavePointTest, Yx_SlaveSendsOnlySpontaneousChangesWithTheirTime)
{
    // On a slave the host hears every change, but the role gets a report only when the second
    // argument is true. That report carries the number, the new state and the update's time, and
    // the slave raises no events for these changes.
    const CTimeVal at(1700000000, 500000);
    EXPECT_TRUE(m_yx->UpdateValue(true, false, &at, false));
    EXPECT_EQ(m_callback.m_infoKinds, std::vector<int32_t>{kInfoYx});
    EXPECT_TRUE(m_role->m_yxReports.empty());
    EXPECT_TRUE(m_callback.m_events.empty());
    EXPECT_TRUE(m_yx->UpdateValue(false, true, &at, false));
    ASSERT_EQ(m_role->m_yxReports.size(), 1u);
    EXPECT_EQ(m_role->m_yxReports[0].number, 8);
    EXPECT_FALSE(m_role->m_yxReports[0].state);
    EXPECT_EQ(m_role->m_yxReports[0].time.m_seconds, at.m_seconds);
}

// Telecontrol.

TEST_F(PointTest, Yk_MasterSelectsThenRefusesAnExecuteOfTheOtherDirection)
{
    // Adding 512 to step 5 makes a close select. The role is sent step 5 for point 9 with state
    // true, the point reads 257 while selected, and the host hears the select.
    const Variant selectClose = Int(5 + 512);
    EXPECT_TRUE(m_yk->SetValue(&selectClose));
    EXPECT_EQ(m_role->m_sent, (std::vector<SentCommand>{{9, 5, true}}));
    EXPECT_EQ(m_yk->GetValue(), Int(257));
    EXPECT_EQ(m_callback.EventTexts(), std::vector<std::string>{FwText::kYkSelectClose});
    // Step 6 without 512 asks for an open execute, which does not match the close select. It is
    // refused, the select ends, the value returns to 0 and nothing more is sent.
    const Variant executeOpen = Int(6);
    EXPECT_FALSE(m_yk->SetValue(&executeOpen));
    EXPECT_FALSE(m_yk->IsSelected());
    EXPECT_EQ(m_yk->GetValue(), Int(0));
    EXPECT_EQ(m_role->m_sent.size(), 1u);
}

TEST_F(PointTest, Yk_SelectThenExecuteSetsThePoint)
{
    // A matching select and execute send steps 5 and 6 and leave the point closed and no longer
    // selected. Each step raises one event and one info change.
    EXPECT_TRUE(m_yk->Select(true, nullptr));
    EXPECT_TRUE(m_yk->Execute(true, nullptr));
    EXPECT_EQ(m_role->m_sent, (std::vector<SentCommand>{{9, 5, true}, {9, 6, true}}));
    EXPECT_TRUE(m_yk->GetCurrentState());
    EXPECT_FALSE(m_yk->IsSelected());
    EXPECT_EQ(m_yk->GetValue(), Int(1));
    EXPECT_EQ(m_callback.EventTexts(), (std::vector<std::string>{FwText::kYkSelectClose, FwText::kYkExecuteClose}));
    EXPECT_EQ(Categories(), (std::vector<int32_t>{kEventYkSelect, kEventYkExecute}));
    EXPECT_EQ(m_callback.m_events[1].source, "站1/遥控1");
    EXPECT_EQ(m_callback.m_infoKinds, (std::vector<int32_t>{kInfoYk, kInfoYk}));
}

TEST_F(PointTest, Yk_ExecuteIsRefusedOnceTheSelectTimedOut)
{
    // A select stays valid for 20 seconds inclusive: an execute after 0 or 20 s works, and one
    // after 21 s or more is refused. Either way the select is over afterwards, so each row can
    // select again. The clock keeps running across rows, but each Select starts a new wait.
    const struct {
        int seconds;
        bool executes;
    } cases[] = {{0, true}, {20, true}, {21, false}, {600, false}};
    for (const auto& c : cases) {
        ASSERT_TRUE(m_yk->Select(false, nullptr));
        m_clock.Advance(std::chrono::seconds(c.seconds));
        EXPECT_EQ(m_yk->Execute(false, nullptr), c.executes) << c.seconds << " s";
        EXPECT_FALSE(m_yk->IsSelected()) << c.seconds << " s";
    }
}

TEST_F(PointTest, Yk_ReadingTheValueLetsAForgottenSelectExpire)
{
    // The timeout is also applied when the value is read: at 20 s the point still reads 257, at 21
    // s it reads 0, and the later execute is refused.
    ASSERT_TRUE(m_yk->Select(true, nullptr));
    m_clock.Advance(std::chrono::seconds(20));
    EXPECT_EQ(m_yk->GetValue(), Int(257));
    m_clock.Advance(std::chrono::seconds(1));
    EXPECT_EQ(m_yk->GetValue(), Int(0));
    EXPECT_FALSE(m_yk->Execute(true, nullptr));
    EXPECT_FALSE(m_yk->IsSelected());
}

TEST_F(PointTest, Yk_StepsTheMasterCouldNotSendFail)
{
    // With every send failing, the master's select is refused and leaves no select behind, though
    // the role still logs the attempt.
    m_role->m_sendSucceeds = false;
    EXPECT_FALSE(m_yk->Select(true, nullptr));
    EXPECT_FALSE(m_yk->IsSelected());
    EXPECT_EQ(m_yk->GetValue(), Int(0));
    // The cancel of the current state could not be sent either: the host must hear so.
    EXPECT_FALSE(m_yk->Cancel(nullptr));
    // Step 7 is a cancel through SetValue and fails the same way; failed steps raise no events.
    const Variant cancel = Int(7);
    EXPECT_FALSE(m_yk->SetValue(&cancel));
    EXPECT_TRUE(m_callback.m_events.empty());
    // The log holds the attempted select, then both cancel attempts for the current open state.
    EXPECT_EQ(m_role->m_sent, (std::vector<SentCommand>{{9, 5, true}, {9, 7, false}, {9, 7, false}}));
}

TEST_F(PointTest, Yk_ExecuteThatCouldNotBeSentEndsTheSelect)
{
    // A send failure on execute still ends the select and leaves the point in its previous open
    // state.
    ASSERT_TRUE(m_yk->Select(true, nullptr));
    m_role->m_sendSucceeds = false;
    EXPECT_FALSE(m_yk->Execute(true, nullptr));
    EXPECT_FALSE(m_yk->IsSelected());
    EXPECT_FALSE(m_yk->GetCurrentState());
}

TEST_F(PointTest, Yk_CancelEndsTheSelectForTheCurrentState)
{
    // Cancel sends step 7 with the current state (open), not the selected direction. It raises the
    // cancel event with the given time, and a later execute finds no select.
    ASSERT_TRUE(m_yk->Select(true, nullptr));
    const CTimeVal at(1700000000, 0);
    EXPECT_TRUE(m_yk->Cancel(&at));
    EXPECT_FALSE(m_yk->IsSelected());
    EXPECT_EQ(m_yk->GetValue(), Int(0));
    EXPECT_EQ(m_role->m_sent.back(), (SentCommand{9, 7, false}));
    EXPECT_EQ(m_callback.EventTexts().back(), FwText::kYkCancelOpen);
    EXPECT_EQ(m_callback.m_events.back().time.m_seconds, at.m_seconds);
    EXPECT_FALSE(m_yk->Execute(true, nullptr));
}

TEST_F(PointTest, Yk_OtherStepsAndExecuteWithoutSelect)
{
    // Step 1 is none of select, execute or cancel: SetValue accepts it but sends and raises
    // nothing. An execute with no select is refused before anything is sent.
    const Variant other = Int(1);
    EXPECT_TRUE(m_yk->SetValue(&other));
    EXPECT_FALSE(m_yk->Execute(false, nullptr));
    EXPECT_TRUE(m_role->m_sent.empty());
    EXPECT_TRUE(m_callback.m_events.empty());
}

TEST(PointRoles, Yk_SlaveAndMonitorAcceptEveryStepUnsentWithItsEvent)
{
    // Neither slave nor monitor sends telecontrol steps to the role, so the failing send has no
    // effect: every step succeeds and raises its event.
    for (ProtocolKind kind : {kProtocolSlave, kProtocolMonitor}) {
        CFakeRole* role = new CFakeRole(kind);
        CRecordingCallback callback;
        role->AddCallback(&callback);
        role->m_sendSucceeds = false;
        {
            // The device is scoped so it is destroyed before the callback is removed and the role
            // released.
            CFakeDevice device(role);
            auto* yk = static_cast<YKInfo*>(device.m_yk.GetOrCreateInfo(0));
            EXPECT_TRUE(yk->Select(true, nullptr));
            EXPECT_TRUE(yk->Execute(true, nullptr));
            EXPECT_TRUE(yk->Cancel(nullptr));
            EXPECT_TRUE(role->m_sent.empty());
            EXPECT_EQ(callback.EventTexts(), (std::vector<std::string>{FwText::kYkSelectClose,
                                                                      FwText::kYkExecuteClose,
                                                                      FwText::kYkCancelClose}));
        }
        role->RemoveCallback(&callback);
        role->Release();
    }
}

// Points without a device or protocol.

TEST(PointWithoutOwner, UpdatesItsValuesButReportsNothing)
{
    // Points built without a device still take updates and the telecontrol steps. The full name is
    // the bare name with no device prefix, and status, extra value and quality read as zero or
    // empty.
    YCInfo yc("孤立", 3);
    YXInfo yx("孤立", 4);
    YKInfo yk("孤立", 5);
    EXPECT_TRUE(yc.UpdateValue(42.0, nullptr));
    EXPECT_EQ(yc.GetScaledValue(), 42.0);
    EXPECT_TRUE(yx.UpdateValue(true, true, nullptr, true));
    EXPECT_TRUE(yx.GetState());
    EXPECT_TRUE(yk.Select(true, nullptr));
    EXPECT_TRUE(yk.Execute(true, nullptr));
    EXPECT_EQ(yc.GetFullName(), "孤立");
    EXPECT_EQ(yk.GetStatus(), 0);
    EXPECT_EQ(yk.GetValueEx(0), Variant());
    EXPECT_EQ(yx.GetQuality(), 0);
}
