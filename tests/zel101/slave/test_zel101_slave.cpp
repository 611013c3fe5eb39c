// The slave station's application layer and station object: what each command of the
// master leaves in the send queues (level 0 class 1, level 1 class 2), the spontaneous
// changes, the settings tree, the devices, and starting on a port that fails.
#include "tests/zel101/slave/slavefixture.h"
#include "tests/common/treedump.h"
#include "zel101/frame/texts101.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace Zel101;
using namespace zel101test;

namespace {

// Type identifications and causes of IEC 60870-5-101.
constexpr uint8_t kTypeSinglePoint = TypeId::kSinglePoint;
constexpr uint8_t kTypeDoubleCommand = TypeId::kDoubleCommand;
constexpr uint8_t kTypeSetPointNormalised = TypeId::kSetPointNormalised;
constexpr uint8_t kTypeSetPointScaled = TypeId::kSetPointScaled;
constexpr uint8_t kTypeSetPointFloat = TypeId::kSetPointFloat;
constexpr uint8_t kTypeEndOfInitialisation = TypeId::kEndOfInitialisation;
constexpr uint8_t kTypeCounterInterrogation = TypeId::kCounterInterrogation;
constexpr uint8_t kTypeRead = TypeId::kRead;
constexpr uint8_t kCauseActivation = Cause::kActivation;
constexpr uint8_t kCauseUnknownType = Cause::kUnknownType;

// A session opened on a scripted port while the slave is stopped: its link task ends at
// once, so the queues keep everything for the test to take.
class SalTest : public SlaveFixture {
protected:
    void SetUp() override
    {
        SlaveFixture::SetUp();
        ASSERT_TRUE(m_sal.Open(m_slave.get(), &m_port));
        m_sal.Stop();
        m_context = m_sal.GetDeviceContext(m_device);
        ASSERT_TRUE(m_context);
    }

    // The device's link state, which the session's link layer keeps.
    SlaveLinkState& Link() { return *m_sal.GetLink().GetLinkState(m_device); }

    // Every ASDU of the level, described, in the order it is sent.
    std::vector<std::string> Drain(int level)
    {
        // Drain clears m_records first, so Last only ever sees an ASDU from the latest drain.
        // Fetch is called until it returns false, which empties the level in send order.
        std::vector<std::string> sent;
        CDataNode out;
        m_records.clear();
        while (m_context->Fetch(out, level, false)) {
            sent.push_back(Describe(out));
            m_records.push_back(ToBytes(out));
        }
        return sent;
    }

    // The last ASDU Drain took, decoded as class T.
    template <class T>
    std::unique_ptr<T> Last()
    {
        // Gives null both when the last drain took nothing and when the last record does not
        // decode as T. The dynamic_cast decides the second case, and on a mismatch the released
        // ASDU is not kept.
        if (m_records.empty())
            return nullptr;
        auto asdu = Decode(ToRecord(m_records.back()));
        return std::unique_ptr<T>(dynamic_cast<T*>(asdu.release()));
    }

    // Sends the command the way the master's link layer would hand it over: encoded with the
    // slave's lengths and passed to OnAsdu for the fixture's device. The result is OnAsdu's own.
    bool Send(Zel101Asdu& command) { return m_sal.OnAsdu(m_device, ToRecord(Encode(command))); }

    void Interrogate(uint8_t cause, uint8_t qoi)
    {
        GICallAsdu command(&Config());
        command.SetCause(cause);
        command.m_commonAddress.m_value = 1;
        command.m_qoi = qoi;
        EXPECT_TRUE(Send(command));
    }

    // With no address given, the command targets 0x6001. With a first point number of 0 that is
    // point 0, which is the point the negative execute test reads back.
    void SingleCommand(uint8_t cause, uint8_t se, uint8_t scs, uint32_t address = 0x6001, uint8_t qu = 0,
                       uint16_t commonAddress = 1)
    {
        YKCSOAsdu command(&Config());
        command.SetCause(cause);
        command.m_commonAddress.m_value = commonAddress;
        command.m_address = address;
        command.m_se = se;
        command.m_scs = scs;
        command.m_qu = qu;
        EXPECT_TRUE(Send(command));
    }

    // Point tables: telesignal numbers 0 .. yx - 1 and telemetry 0 .. yc - 1.
    void SetTables(int32_t yx, int32_t yc)
    {
        ASSERT_TRUE(m_device->GetYxMgr().Resize(1, yx));
        ASSERT_TRUE(m_device->GetYcMgr().Resize(0x4001, yc));
    }

    CScriptedPort m_port;
    CZel101Sal m_sal;
    std::shared_ptr<SlaveDeviceContext> m_context;
    std::vector<Bytes> m_records;
};

using Sent = std::vector<std::string>;

// Nothing of a station interrogation reaches level 1. At level 0 the confirmation comes first,
// then the three single points as one sequence, then the two measured values as another, then the
// termination.
TEST_F(SalTest, StationInterrogationQueuesConfirmationDataAndTerminationInOrder)
{
    SetTables(3, 2);
    // Cause 6 and qualifier 20 are the plain station interrogation that most tests here send.
    Interrogate(6, 20);
    EXPECT_EQ(Drain(1), Sent{});
    EXPECT_EQ(Drain(0), (Sent{"100/7", "1/20 x3 SQ", "9/20 x2 SQ", "100/10"}));
    auto termination = Last<GICallAsdu>();
    ASSERT_NE(termination, nullptr);
    EXPECT_EQ(termination->m_qoi, 20);
    EXPECT_EQ(termination->m_commonAddress.m_value, 1);
    EXPECT_EQ(m_callback.Outputs().size(), 0u);
}

// Removing three points leaves three telesignals with a break in their numbers. One sequence
// cannot span the break, so the points come out as two sequence ASDUs of 2 and 1 objects.
TEST_F(SalTest, GapInTelesignalNumbersStartsANewAsdu)
{
    SetTables(6, 0);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(m_device->GetYxMgr().RemoveInfo(2));
    Interrogate(6, 20);
    EXPECT_EQ(Drain(0), (Sent{"100/7", "1/20 x2 SQ", "1/20 x1 SQ", "100/10"}));
}

TEST_F(SalTest, LargeTablesFillAsdusToTheirRoom)
{
    // The expected counts show how many objects fit in one sequence ASDU at the default lengths.
    // 300 single points split as 127 + 127 + 46, and 100 measured values split as 80 + 20.
    SetTables(300, 100);
    Interrogate(6, 20);
    EXPECT_EQ(Drain(0), (Sent{"100/7", "1/20 x127 SQ", "1/20 x127 SQ", "1/20 x46 SQ", "9/20 x80 SQ", "9/20 x20 SQ",
                              "100/10"}));
}

TEST_F(SalTest, InterrogationWithAnotherCauseWarnsAndIsStillAnswered)
{
    SetTables(1, 0);
    // Cause 8 produces exactly one output, the interrogation-cause warning, and the answer queued
    // at level 0 is the same as for cause 6.
    Interrogate(8, 20);
    EXPECT_EQ(m_callback.Outputs(), std::vector<std::string>{SlaveText::kInterrogationCause});
    EXPECT_EQ(Drain(0), (Sent{"100/7", "1/20 x1 SQ", "100/10"}));
}

TEST_F(SalTest, GroupInterrogationIsOnlyTerminatedAtClass2WithItsQualifier)
{
    // Qualifier 21 queues no confirmation and no data at level 0. Only a termination is queued, at
    // level 1, and it carries 21 back.
    Interrogate(6, 21);
    EXPECT_EQ(Drain(0), Sent{});
    EXPECT_EQ(Drain(1), Sent{"100/10"});
    auto termination = Last<GICallAsdu>();
    ASSERT_NE(termination, nullptr);
    EXPECT_EQ(termination->m_qoi, 21);
}

TEST_F(SalTest, ExecuteWithoutSelectIsConfirmedNegatively)
{
    // An execute (se 0) with no select before it is confirmed with P/N set, which Describe shows
    // as the trailing "-". The point stays off.
    SingleCommand(6, 0, 1);
    EXPECT_EQ(Drain(0), Sent{"45/7-"});
    EXPECT_FALSE(m_device->GetYkMgr().FindYkInfo(0x6001)->GetCurrentState());
}

TEST_F(SalTest, SelectThenExecuteAreConfirmedWithTheQualifiersOfEachCommand)
{
    // The select sets qu to 1 so the test can check that the confirmation echoes se, qu, scs and
    // the address, rather than defaults.
    SingleCommand(6, 1, 1, 0x6003, 1);
    EXPECT_EQ(Drain(0), Sent{"45/7"});
    auto select = Last<YKCSOAsdu>();
    ASSERT_NE(select, nullptr);
    EXPECT_EQ(select->m_se, 1);
    EXPECT_EQ(select->m_qu, 1);
    EXPECT_EQ(select->m_scs, 1);
    EXPECT_EQ(select->m_address, 0x6003u);

    // The execute follows the select on the same address, so it is confirmed positively and
    // switches point 0x6003 on.
    SingleCommand(6, 0, 1, 0x6003, 1);
    EXPECT_EQ(Drain(0), Sent{"45/7"});
    auto execute = Last<YKCSOAsdu>();
    ASSERT_NE(execute, nullptr);
    EXPECT_EQ(execute->m_se, 0);
    EXPECT_EQ(execute->m_qu, 1);
    EXPECT_TRUE(m_device->GetYkMgr().FindYkInfo(0x6003)->GetCurrentState());
}

TEST_F(SalTest, CommandFindsItsPointByNumberFromTheFirstPointNumber)
{
    // The fourth child of the device's tree is bound to the first point number. ApplyParam must
    // run before the commands, or they would still resolve against the old start. With a start of
    // 100, address 0x6002 resolves to point 101 and point 100 is left alone.
    IParam* tree = m_device->CreateParam();
    *static_cast<int32_t*>(tree->GetChild(3)->GetValueRef()->m_target) = 100;  // "起始点号"
    tree->Release();
    m_device->ApplyParam();
    SingleCommand(6, 1, 1, 0x6002);
    SingleCommand(6, 0, 1, 0x6002);
    EXPECT_EQ(Drain(0), (Sent{"45/7", "45/7"}));
    EXPECT_TRUE(static_cast<YKInfo*>(m_device->GetYkMgr().FindInfo(101))->GetCurrentState());
    EXPECT_FALSE(static_cast<YKInfo*>(m_device->GetYkMgr().FindInfo(100))->GetCurrentState());
}

TEST_F(SalTest, CommandForAnUnknownAddressMirrorsItWithCause47)
{
    // The common address 0x0203 is not the device's own address. The answer still mirrors that
    // common address and the unknown address with cause 47. P/N stays 0, so the cause alone
    // carries the refusal.
    SingleCommand(6, 1, 1, 0x6000 + 500, 0, 0x0203);
    EXPECT_EQ(Drain(0), Sent{"45/47"});
    auto answer = Last<YKCSOAsdu>();
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer->m_commonAddress.m_value, 0x0203);
    EXPECT_EQ(answer->m_address, 0x6000u + 500);
    EXPECT_EQ(answer->m_scs, 1);
    EXPECT_EQ(answer->m_cot.m_negative, 0);
}

TEST_F(SalTest, DeactivationIsConfirmedEvenWithoutSelect)
{
    // A deactivation (cause 8) is confirmed with cause 9 even though no select came first. A
    // command with cause 10 queues nothing at all.
    SingleCommand(8, 1, 0);
    EXPECT_EQ(Drain(0), Sent{"45/9"});
    SingleCommand(10, 1, 0);
    EXPECT_EQ(Drain(0), Sent{}) << "any other cause";
}

TEST_F(SalTest, ClockSyncIsConfirmedWithTheTimeOfTheLastDelayAcquisition)
{
    // The context's time at creation is what the first clock synchronisation echoes back. The year
    // 5 sent in the command does not replace it.
    const int32_t created = m_context->m_time.m_seconds;
    SynClockAsdu sync(&Config());
    sync.m_commonAddress.m_value = 1;
    sync.m_time.m_year = 5;  // a time the slave does not take
    ASSERT_TRUE(Send(sync));
    EXPECT_EQ(Drain(1), Sent{"103/7"});
    auto first = Last<SynClockAsdu>();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->m_time.ToTimeVal().m_seconds, created);

    DelayGetAsdu delay(&Config());
    delay.m_commonAddress.m_value = 1;
    // A delay acquisition with cause 3 is dropped: nothing is queued and the context time is not
    // updated.
    delay.SetCause(Cause::kSpontaneous);
    ASSERT_TRUE(Send(delay));
    EXPECT_EQ(Drain(0), Sent{});
    delay.SetCause(Cause::kActivation);
    ASSERT_TRUE(Send(delay));
    // The context time is read right after the activated delay acquisition, so that the next
    // synchronisation can be shown to echo that moment.
    const CTimeVal acquired = m_context->m_time;
    EXPECT_EQ(Drain(0), Sent{"106/7"});
    ASSERT_TRUE(Send(sync));
    EXPECT_EQ(Drain(1), Sent{"103/7"});
    auto second = Last<SynClockAsdu>();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->m_time.ToTimeVal().m_seconds, acquired.m_seconds);
    EXPECT_EQ(m_callback.Outputs().size(), 0u) << "a delay with cause 3 writes nothing";

    // A synchronisation with deactivation is dropped without any output. A delay acquisition with
    // activation termination is also dropped, but it writes the delay-cause text, which is the
    // only output by the end.
    sync.SetCause(Cause::kDeactivation);
    ASSERT_TRUE(Send(sync));
    delay.SetCause(Cause::kActivationTerm);
    ASSERT_TRUE(Send(delay));
    EXPECT_EQ(Drain(0), Sent{});
    EXPECT_EQ(Drain(1), Sent{});
    EXPECT_EQ(m_callback.Outputs(), std::vector<std::string>{SlaveText::kDelayCause});
}

TEST_F(SalTest, TestCommandIsAnsweredWithTheFixedPattern)
{
    // The pattern sent, 0x1234, differs from the answer's pattern, 0x55AA, which shows the slave
    // answers with its own pattern. The answer is queued at level 1.
    TestAsdu test(&Config());
    test.m_commonAddress.m_value = 1;
    test.SetCause(Cause::kActivation);
    test.m_pattern = 0x1234;
    ASSERT_TRUE(Send(test));
    EXPECT_EQ(Drain(1), Sent{"104/7"});
    auto answer = Last<TestAsdu>();
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer->m_pattern, 0x55AA);

    // A test command with deactivation is not answered and writes the test-cause text.
    test.SetCause(Cause::kDeactivation);
    ASSERT_TRUE(Send(test));
    EXPECT_EQ(Drain(1), Sent{});
    EXPECT_EQ(m_callback.Outputs(), std::vector<std::string>{SlaveText::kTestCause});
}

TEST_F(SalTest, ResetProcessIsConfirmedAndKeepsTheLink)
{
    // All five link fields are set before the reset. The answer at level 1 carries qualifier 1,
    // and afterwards every field is checked again: the reset process does not reset the link.
    Link().m_linkState = LinkState::kLinkUp;
    Link().m_remoteLinkReady = true;
    Link().m_localLinkReady = true;
    Link().m_lastFcb = true;
    Link().m_userDataLast = true;
    ResetAsdu reset(&Config());
    reset.m_commonAddress.m_value = 1;
    reset.SetCause(kCauseActivation);
    ASSERT_TRUE(Send(reset));
    EXPECT_EQ(Drain(1), Sent{"105/7"});
    auto answer = Last<ResetAsdu>();
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer->m_qrp, 1);
    EXPECT_EQ(Link().m_linkState, LinkState::kLinkUp);
    EXPECT_TRUE(Link().m_remoteLinkReady);
    EXPECT_TRUE(Link().m_localLinkReady);
    EXPECT_TRUE(Link().m_lastFcb);
    EXPECT_TRUE(Link().m_userDataLast);
}

TEST_F(SalTest, UnsupportedCommandsAreMirroredWithUnknownTypeAndMonitorTypesIgnored)
{
    // Each control-direction type without a handler comes back as it was sent, with the
    // cause "unknown type identification" and P/N 1, at class 1; the test bit and the
    // originator stay.
    struct Case {
        uint8_t type;
        int causeLength;
        Bytes body;
    };
    const std::vector<Case> cases = {
        {kTypeDoubleCommand, 1, {0x01, 0x60, 0x81}},
        {kTypeSetPointNormalised, 1, {0x01, 0x62, 0x00, 0x40, 0x00}},
        {kTypeSetPointScaled, 1, {0x01, 0x62, 0x10, 0x00, 0x00}},
        {kTypeSetPointFloat, 2, {0x01, 0x62, 0x00, 0x00, 0x80, 0x3F, 0x00}},
        {kTypeCounterInterrogation, 1, {0x00, 0x00, 0x05}},
        {kTypeRead, 2, {0x01, 0x40}},
    };
    // Each case is framed as type, one object, the cause octets, a two-octet common address of 1,
    // and then the body. For cause length 2, the first cause octet also has the test bit 0x80 and
    // the second octet is originator 9.
    for (const Case& c : cases) {
        Config().m_causeLength = c.causeLength;
        // Octet 2 is the first cause octet, because the type and the variable structure qualifier
        // come before it. The mirror keeps the test bit from the command, adds P/N 0x40 and
        // replaces the cause. Every other octet, the originator among them, must match the command
        // exactly.
        const Bytes cause = c.causeLength == 1 ? Bytes{kCauseActivation} : Bytes{uint8_t(0x80 | kCauseActivation), 9};
        const Bytes command = Cat({{c.type, 1}, cause, Word(1), c.body});
        ASSERT_TRUE(m_sal.OnAsdu(m_device, ToRecord(command))) << int(c.type);
        ASSERT_EQ(Drain(0).size(), 1u) << int(c.type);
        Bytes mirror = command;
        mirror[2] = uint8_t((cause[0] & 0x80) | 0x40 | kCauseUnknownType);
        EXPECT_EQ(m_records.back(), mirror) << int(c.type);
        EXPECT_EQ(Drain(1), Sent{}) << int(c.type);
    }
    // Monitor-direction types the master should not send are ignored.
    Config().m_causeLength = 1;
    // Both monitor-direction types are taken, so OnAsdu returns true, but they queue nothing at
    // level 0.
    for (uint8_t type : {kTypeSinglePoint, kTypeEndOfInitialisation})
        EXPECT_TRUE(m_sal.OnAsdu(m_device, ToRecord(zel101test::Asdu(type, 1, kCauseActivation, 1, {0x01, 0x00, 0x01}))));
    EXPECT_EQ(Drain(0), Sent{});
    // A single command whose object is cut short does nothing at all.
    EXPECT_TRUE(
        m_sal.OnAsdu(m_device, ToRecord(zel101test::Asdu(TypeId::kSingleCommand, 1, Cause::kActivation, 1, {0x01}))));
    // OnAsdu returns false for a one-octet record and for a null device. The drains that follow
    // confirm that neither of them queued anything.
    EXPECT_FALSE(m_sal.OnAsdu(m_device, ToRecord({45})));
    EXPECT_FALSE(m_sal.OnAsdu(
        nullptr, ToRecord(zel101test::Asdu(TypeId::kInterrogation, 1, Cause::kActivation, 1, {0, 0, 20}))));
    EXPECT_EQ(Drain(0), Sent{});
    EXPECT_EQ(Drain(1), Sent{});
}

TEST_F(SalTest, DelayConfirmationCarriesTheMastersTimePlusTheDwell)
{
    struct Case {
        uint16_t sent;   // ms within the minute, as the master sent it
        int dwell;       // ms the request waited before the slave handled it
        uint16_t expected;
    };
    // The third case wraps past the minute: 59900 + 250 = 60150, which comes back as 150.
    const std::vector<Case> cases = {{1000, 0, 1000}, {1000, 250, 1250}, {59900, 250, 150}};
    for (const Case& c : cases) {
        DelayGetAsdu delay(&Config());
        delay.m_commonAddress.m_value = 1;
        delay.SetCause(kCauseActivation);
        delay.m_milliseconds = c.sent;
        CDataNode record = ToRecord(Encode(delay));
        CTimeVal arrival;
        // The arrival stamp is moved back by the dwell. This is done in whole microseconds so that
        // borrowing from the seconds works, and it makes the record look as if it had already
        // waited that long before OnAsdu.
        const int64_t micro = int64_t(arrival.m_seconds) * 1000000 + arrival.m_microseconds - int64_t(c.dwell) * 1000;
        arrival = CTimeVal(int32_t(micro / 1000000), int32_t(micro % 1000000));
        record.SetTime(&arrival);
        ASSERT_TRUE(m_sal.OnAsdu(m_device, record));
        ASSERT_EQ(Drain(0), Sent{"106/7"});
        auto answer = Last<DelayGetAsdu>();
        ASSERT_NE(answer, nullptr);
        // Adding 60000 before the modulo keeps the difference from going negative across the
        // minute. For example, 155 against an expected 150 gives 5. An answer that comes earlier
        // than expected turns into a value near 60000 and fails. Up to 20 ms is allowed for
        // handling.
        const int late = (int(answer->m_milliseconds) - c.expected + 60000) % 60000;
        EXPECT_LE(late, 20) << c.sent << " + " << c.dwell << " came back as " << answer->m_milliseconds;
    }
}

TEST_F(SalTest, SpontaneousStatesGoBothWaysAndJoinWhatWaits)
{
    const CTimeVal time(1700000000, 5000);
    // The two state changes become one type-1 ASDU at level 0 with two objects and no sequence
    // bit. At level 1 they become a type-30 ASDU of two, followed by the measured change as a
    // single type-9 ASDU.
    m_sal.OnYxChanged(m_device, 3, true, &time);
    m_sal.OnYxChanged(m_device, 4, false, &time);
    m_sal.OnYcChanged(m_device, 2, 12.0);
    EXPECT_EQ(Drain(0), Sent{"1/3 x2"});
    EXPECT_EQ(Drain(1), (Sent{"30/3 x2", "9/3"}));
}

TEST_F(SalTest, ShortFloatSettingMakesEveryMeasuredValueType13)
{
    // This uses the station's tree, not the device's. Under the protocol group, the first child is
    // the measured-value type, and 1 selects short floats. That makes both the interrogation data
    // and the spontaneous change type 13.
    IParam* tree = m_slave->CreateParam();
    IParam* type = tree->GetChild(1)->GetChild(0);
    ASSERT_STREQ(type->GetName(), SlaveText::kYcDataType);
    *static_cast<int32_t*>(type->GetValueRef()->m_target) = 1;
    tree->Release();
    SetTables(0, 2);
    Interrogate(6, 20);
    m_sal.OnYcChanged(m_device, 1, 12.5);
    EXPECT_EQ(Drain(0), (Sent{"100/7", "13/20 x2 SQ", "100/10"}));
    EXPECT_EQ(Drain(1), Sent{"13/3"});
}

TEST_F(SalTest, LongCauseReachesDataAndAnswers)
{
    // With two cause octets, octet 3 is the originator and the common address moves to octets 4
    // and 5, low octet first. The loop checks this on every record the drain took, including the
    // spontaneous one.
    Config().m_causeLength = 2;
    SetTables(1, 0);
    Interrogate(6, 20);
    m_sal.OnYxChanged(m_device, 0, true, nullptr);
    EXPECT_EQ(Drain(0), (Sent{"100/7", "1/20 x1 SQ", "100/10", "1/3"}));
    for (const Bytes& record : m_records) {
        EXPECT_EQ(record.at(3), 0) << "originator";
        EXPECT_EQ(record.at(4) | record.at(5) << 8, 1) << "common address after two cause octets";
    }
}

TEST_F(SalTest, ContextsAreOnlyMadeForTheSlavesDevicesAndDroppedWithThem)
{
    // A device built against the slave but never committed gets no context. A change reported for
    // it is simply ignored.
    CZel101SDev stranger(m_slave.get(), "x", 9, 9);
    EXPECT_FALSE(m_sal.GetDeviceContext(&stranger));
    m_sal.OnYcChanged(&stranger, 0, 1.0);
    // The change is queued before the device is removed. That way m_context, which the fixture
    // still holds, has pending level-0 data after PurgeDevice.
    m_sal.OnYxChanged(m_device, 0, true, nullptr);
    ASSERT_TRUE(m_slave->RemoveDevice(m_device));
    m_sal.PurgeDevice(m_device);
    EXPECT_FALSE(m_sal.GetDeviceContext(m_device)) << "no context for a device that left";
    EXPECT_TRUE(m_context->HasPending(0)) << "a holder keeps its context";
    // The fixture's reference is the last one checked here, so releasing it drops the purged
    // context.
    m_context.reset();
}

// The station object.

TEST_F(SlaveFixture, SettingsTreeKeepsItsNodesBindingsAndDefaults)
{
    // The root has two children, the port group and the protocol group. The protocol group must
    // list exactly the six nodes below, in this order, with each binding's tag, default value and
    // option keys.
    IParam* root = m_slave->CreateParam();
    ASSERT_NE(root, nullptr);
    EXPECT_STREQ(root->GetName(), Text::kCommRoot);
    ASSERT_EQ(root->GetChildCount(), 2);
    EXPECT_STREQ(root->GetChild(0)->GetName(), "端口定义");
    IParam* protocol = root->GetChild(1);
    EXPECT_STREQ(protocol->GetName(), Text::kProtocolGroup);
    struct Node {
        const char* name;
        int32_t tag;
        int32_t value;
        std::vector<int32_t> options;
    };
    const Node expected[] = {
        {"遥测数据类型", kTagInt, 0, {0, 1}},
        {"链路地址长度", kTagInt, 2, {1, 2}},
        {"公共地址长度", kTagInt, 2, {1, 2}},
        {"传送原因长度", kTagInt, 1, {1, 2}},
        {"信息体地址长度", kTagInt, 2, {1, 2, 3}},
        {"平衡模式?", kTagBool, 1, {}},
    };
    ASSERT_EQ(protocol->GetChildCount(), int32_t(std::size(expected)));
    for (int32_t i = 0; i < protocol->GetChildCount(); ++i) {
        IParam* node = protocol->GetChild(i);
        const Node& e = expected[i];
        EXPECT_STREQ(node->GetName(), e.name);
        const ParamValue* binding = node->GetValueRef();
        ASSERT_EQ(binding->m_tag, e.tag) << e.name;
        // A bool node is read through a bool pointer and every other node through an int32_t
        // pointer. Reading the wrong width would compare stray bytes.
        const int32_t value =
            e.tag == kTagBool ? int32_t(*static_cast<bool*>(binding->m_target)) : *static_cast<int32_t*>(binding->m_target);
        EXPECT_EQ(value, e.value) << e.name;
        std::vector<int32_t> keys;
        // The option table ends at the first entry whose text is null, and a node with no options
        // returns null. Both cases give an empty key list.
        for (const NameEntry* o = node->GetOptions(); o != nullptr && o->m_text != nullptr; ++o)
            keys.push_back(o->m_key);
        EXPECT_EQ(keys, e.options) << e.name;
    }
    EXPECT_STREQ(protocol->GetChild(0)->GetOptions()[0].m_text, "归一化值");
    EXPECT_STREQ(protocol->GetChild(0)->GetOptions()[1].m_text, "短浮点数");
    root->Release();
}

TEST(SlaveDevices, NewDevicesTakeTheNextNameAndAddressAndDuplicatesAreRefused)
{
    // Fresh devices are named Dev0, Dev1 and so on, and take link addresses 1, 2 and so on. The
    // first device also gets common address 1.
    SlavePtr slave(new CZel101Slave);
    EXPECT_EQ(slave->GetKind(), kProtocolSlave);
    IDevice* first = slave->NewDevice();
    EXPECT_STREQ(first->GetName(), "Dev0");
    EXPECT_EQ(first->GetAddress(), 1);
    EXPECT_EQ(dynamic_cast<CZel101SDev*>(first)->GetCommonAddress(), 1u);
    ASSERT_TRUE(slave->CommitNewDevice());
    IDevice* second = slave->NewDevice();
    EXPECT_STREQ(second->GetName(), "Dev1");
    EXPECT_EQ(second->GetAddress(), 2);
    // The second child of the device tree is bound to the link address. Setting it to 1 repeats
    // the first device's address, so the commit is refused and the error text is set.
    IParam* tree = second->CreateParam();
    *static_cast<uint32_t*>(tree->GetChild(1)->GetValueRef()->m_target) = 1;
    tree->Release();
    EXPECT_FALSE(slave->CommitNewDevice());
    EXPECT_STREQ(slave->GetLastError(), "提交设备错误，相同地址的设备已经存在");
    EXPECT_EQ(slave->FindOrCreateDevice(5, 5), nullptr) << "a slave never makes a device it hears";
}

TEST_F(SlaveFixture, WithoutSessionsChangesAreDroppedAndNothingIsSent)
{
    // With no sessions open, a value change is still accepted. However, SendFrame and ReadFrame
    // both report 0 octets, and closing a port the slave never opened raises no event.
    Variant value = Variant::FromR8(5.0);
    EXPECT_TRUE(m_device->GetYcMgr().GetInfo(0)->SetValue(&value));
    CDataNode frame;
    frame.Append("\x10\x49\x01\x00\x4A\x16", 6);
    EXPECT_EQ(m_slave->SendFrame(&frame, 0), 0);
    ShardBufNode read;
    EXPECT_EQ(m_slave->ReadFrame(&read, 0), 0);
    CScriptedPort stranger;
    const size_t events = m_callback.Events().size();
    m_slave->OnClosePort(&stranger);
    EXPECT_EQ(m_callback.Events().size(), events);
}

TEST_F(SlaveFixture, StartOnAPortThatFailsLeavesTheReasonAndNothingRunning)
{
    // A TCP client to a port where nobody listens.
    const int probe = socket(AF_INET, SOCK_STREAM, 0);
    // The socket is bound to loopback with port 0, so the system picks a free port, and
    // getsockname reads that port back. Closing the socket then leaves a port on which nobody
    // listens.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length), 0);
    close(probe);
    // The port group's first child is the port kind and its tenth child is the port number. The
    // failed connect must leave the slave stopped, with a non-empty reason and no session.
    IParam* tree = m_slave->CreateParam();
    IParam* port = tree->GetChild(0);
    *static_cast<int32_t*>(port->GetChild(0)->GetValueRef()->m_target) = kPortTcpClient;
    *static_cast<int32_t*>(port->GetChild(9)->GetValueRef()->m_target) = ntohs(address.sin_port);
    tree->Release();
    EXPECT_FALSE(m_slave->Start());
    EXPECT_EQ(m_slave->GetState(), kStateStopped);
    EXPECT_NE(std::string(m_slave->GetLastError()), "");
    EXPECT_EQ(m_slave->GetSessionCount(), 0);
}

}  // namespace
