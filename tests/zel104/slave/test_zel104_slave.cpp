// The 104 slave against controlling stations scripted from IEC 60870-5-104 on loopback:
// what a master gets after connecting and starting data transfer, the answers to its
// commands, the packing of an interrogation (read by tshark too), acknowledgement and
// supervision while the slave is busy or silent peers are connected, masters that close
// while the slave answers, and bounded stops.
#include "framework/linktexts.h"
#include "tests/zel104/slave/scriptedmaster.h"
#include "tests/zel104/slave/slaverig.h"
#include "tests/zel104/tsharkapci.h"
#include "zel101/asdu/asdu.h"
#include "zel101/asdu/asduholder.h"
#include "zel101/asdu/monitorasdu.h"
#include "zel104/frame/texts104.h"

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <tuple>

using namespace zel104test;

namespace {

using Clock = std::chrono::steady_clock;

// Whole milliseconds elapsed on the steady clock, so a change to the wall clock cannot skew the
// timing checks.
int64_t MillisecondsSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// A null point short-circuits to false before SetValue is called, so a point missing from the rig
// fails the caller's ASSERT instead of crashing.
bool SetPoint(IInfo* point, double value)
{
    const Variant variant = Variant::FromR8(value);
    return point != nullptr && point->SetValue(&variant);
}

// An interrogation addresses information object 0, and its only element is the QOI octet. The
// defaults give a station interrogation (QOI 20) with cause activation.
Octets Interrogation(uint16_t commonAddress, uint8_t qoi = Iec::kQoiStation, uint8_t cause = Iec::kActivation)
{
    return ControlAsdu(Iec::kInterrogation, cause, commonAddress, 0, {qoi});
}

// A master connected and in data transfer, past the end of initialisation of n stations.
struct Started {
    // After STARTDT each station sends one end of initialisation, so n stations mean n of them are
    // taken off the master's queue. ok stays false if the connect fails, the start fails, or any
    // of the first n ASDUs is missing or of another type; the loop stops at the first failure.
    explicit Started(CSlaveRig& rig, int stations = 1)
    {
        ok = master.Connect(rig.m_port) && master.StartDataTransfer();
        for (int i = 0; ok && i < stations; ++i) {
            const std::optional<ReceivedAsdu> end = master.ReceiveAsdu();
            ok = end && end->Type() == Iec::kEndOfInit;
        }
    }
    CScriptedMaster master;
    bool ok = false;
};

TEST(Zel104Slave, EachMasterGetsEveryEndOfInitialisationAfterStartDtAndEveryChange)
{
    CSlaveRig rig(2);
    ASSERT_TRUE(rig.Start());
    CScriptedMaster masters[2];
    for (CScriptedMaster& master : masters) {
        ASSERT_TRUE(master.Connect(rig.m_port));
        // Supervision is answered before data transfer.
        ASSERT_TRUE(master.Send(Apdu::U(Apdu::kTestFrAct)));
        EXPECT_TRUE(master.AwaitU(Apdu::kTestFrCon));
    }
    // Sessions are made on the slave's threads, so the test waits until both are counted before
    // reading the events.
    ASSERT_TRUE(WaitUntil([&] { return rig.m_slave->GetConnectionCount() == 2; }));
    const std::vector<std::string> events = rig.m_log.Events();
    // Expects one event for the run state, followed by one per session.
    ASSERT_EQ(events.size(), 2u + 1u) << "the run state and two sessions";
    // rfind with position 0 only finds the text at the very start, so this is a prefix check on
    // the session event.
    EXPECT_EQ(events[1].rfind("创建会话, 127.0.0.1:", 0), 0u) << events[1];

    for (CScriptedMaster& master : masters) {
        ASSERT_TRUE(master.StartDataTransfer());
        // No I frame came before STARTDT con.
        ASSERT_TRUE(Apdu::IsU(master.m_raw.back(), Apdu::kStartDtCon));
        EXPECT_EQ(std::count_if(master.m_raw.begin(), master.m_raw.end(), Apdu::IsI), 0);
        // Station indices 0 and 1 have common addresses 1 and 2, and their ends of initialisation
        // are expected in that order.
        for (uint16_t station : {1, 2}) {
            const std::optional<ReceivedAsdu> end = master.ReceiveAsdu();
            ASSERT_TRUE(end);
            EXPECT_EQ(end->Type(), Iec::kEndOfInit);
            EXPECT_EQ(end->Cause(), Iec::kInitialised);
            EXPECT_EQ(end->CommonAddress(), station);
            EXPECT_EQ(end->Element(), 0) << "COI";
        }
    }

    // Station index 1 (common address 2), single-point number 4, is expected at address 5. Station
    // index 0, measured value number 2, is expected at 0x4001 + 2 = 0x4003. The single-point
    // change comes out as two ASDUs (with and without time tag), which makes three per master.
    ASSERT_TRUE(SetPoint(rig.Point(1, kInfoYx, 4), 1));
    ASSERT_TRUE(SetPoint(rig.Point(0, kInfoYc, 2), 0.5));
    for (CScriptedMaster& master : masters) {
        std::vector<uint8_t> types;
        for (int i = 0; i < 3; ++i) {
            const std::optional<ReceivedAsdu> change = master.ReceiveAsdu();
            ASSERT_TRUE(change);
            EXPECT_EQ(change->Cause(), Iec::kSpontaneous);
            EXPECT_EQ(change->Originator(), 0);
            types.push_back(change->Type());
            if (change->Type() == Iec::kNormalised) {
                EXPECT_EQ(change->CommonAddress(), 1);
                EXPECT_EQ(change->FirstAddress(), 0x4003u);
            } else {
                EXPECT_EQ(change->CommonAddress(), 2);
                EXPECT_EQ(change->FirstAddress(), 5u);
                EXPECT_EQ(change->Element() & 1, 1) << "SPI on";
            }
        }
        // The order of the three ASDUs is not asserted, so the types are sorted before comparing:
        // 1, 9 and 30.
        std::sort(types.begin(), types.end());
        EXPECT_EQ(types, (std::vector<uint8_t>{Iec::kSinglePoint, Iec::kNormalised, Iec::kSinglePointCp56}));
    }
}

// A master that starts data transfer as soon as it has connected gets every station's end
// of initialisation in the stations' order, whenever its STARTDT act comes.
TEST(Zel104Slave, EndsOfInitialisationComeInTheStationsOrderToAMasterThatStartsAtOnce)
{
    // Ten masters connect one after another to the same running slave. Each one must get all eight
    // ends of initialisation, with common addresses 1 to 8 in order.
    constexpr int kStations = 8;
    CSlaveRig rig(kStations);
    ASSERT_TRUE(rig.Start());
    for (int connection = 0; connection < 10; ++connection) {
        SCOPED_TRACE(connection);
        CScriptedMaster master;
        ASSERT_TRUE(master.Connect(rig.m_port));
        ASSERT_TRUE(master.StartDataTransfer());
        for (uint16_t station = 1; station <= kStations; ++station) {
            const std::optional<ReceivedAsdu> end = master.ReceiveAsdu();
            ASSERT_TRUE(end);
            EXPECT_EQ(end->Type(), Iec::kEndOfInit);
            EXPECT_EQ(end->CommonAddress(), station);
        }
    }
}

// Changes made while data transfer is not started (before the first STARTDT act, and
// after a STOPDT act) wait in the stations' queues. Once started, every one of them goes
// out in the queues' order: pass after pass, each station's class 1 data, then one ASDU of
// its class 2 data. Station 2's change comes first and the test waits for a test frame's
// answer before it makes station 1's, so an ASDU taken too early would go ahead.
TEST(Zel104Slave, ChangesWhileTransferIsNotStartedGoOutInTheStationsOrderOnceStarted)
{
    // A sent ASDU is identified only by its type and its common address.
    struct Sent {
        uint8_t type;
        uint16_t station;
        bool operator==(const Sent&) const = default;
    };
    const Sent ei1{Iec::kEndOfInit, 1};
    const Sent ei2{Iec::kEndOfInit, 2};
    const Sent sp1{Iec::kSinglePoint, 1};
    const Sent ev1{Iec::kSinglePointCp56, 1};
    const Sent mv1{Iec::kNormalised, 1};
    const Sent mv2{Iec::kNormalised, 2};
    struct Case {
        const char* label;
        bool stopped;
        std::vector<Sent> expected;
    };
    // Before the first start, station 1's end of initialisation and its single-point pair lead,
    // then station 2's end of initialisation and measured value, then station 1's measured value.
    // After a stop, the ends of initialisation were already taken before the stop, so only the
    // four changes are expected.
    const Case cases[] = {
        {"before the first STARTDT act", false, {ei1, sp1, ev1, ei2, mv2, mv1}},
        {"after a STOPDT act", true, {sp1, ev1, mv2, mv1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CSlaveRig rig(2);
        ASSERT_TRUE(rig.Start());
        CScriptedMaster master;
        ASSERT_TRUE(master.Connect(rig.m_port));
        ASSERT_TRUE(WaitUntil([&] { return rig.m_slave->GetConnectionCount() == 1; }));
        // In the stopped case, both ends of initialisation are received and acknowledged first;
        // otherwise the STOPDT act would not be confirmed.
        if (c.stopped) {
            ASSERT_TRUE(master.StartDataTransfer());
            ASSERT_TRUE(master.ReceiveAsdu());
            ASSERT_TRUE(master.ReceiveAsdu());
            master.Acknowledge();
            ASSERT_TRUE(master.Send(Apdu::U(Apdu::kStopDtAct)));
            ASSERT_TRUE(master.AwaitU(Apdu::kStopDtCon));
        }
        ASSERT_TRUE(SetPoint(rig.Point(1, kInfoYc, 0), 0.5));
        // The test frame's round trip makes the slave handle station 2's change before station 1's
        // changes are made.
        ASSERT_TRUE(master.Send(Apdu::U(Apdu::kTestFrAct)));
        ASSERT_TRUE(master.AwaitU(Apdu::kTestFrCon));
        ASSERT_TRUE(SetPoint(rig.Point(0, kInfoYx, 0), 1));
        ASSERT_TRUE(SetPoint(rig.Point(0, kInfoYc, 0), 0.25));
        const size_t before = master.m_raw.size();
        ASSERT_TRUE(master.StartDataTransfer());
        EXPECT_EQ(std::count_if(master.m_raw.begin() + ptrdiff_t(before), master.m_raw.end(), Apdu::IsI), 0)
            << "nothing before STARTDT con";
        std::vector<Sent> sent;
        std::string seen;
        // Reads exactly as many ASDUs as expected; seen keeps them as type@address for the failure
        // message.
        while (sent.size() < c.expected.size()) {
            const std::optional<ReceivedAsdu> asdu = master.ReceiveAsdu();
            ASSERT_TRUE(asdu) << "after " << seen;
            sent.push_back({asdu->Type(), asdu->CommonAddress()});
            seen += std::to_string(asdu->Type()) + "@" + std::to_string(asdu->CommonAddress()) + " ";
        }
        // Compares with the defaulted operator== of Sent, which is also why the vectors can be
        // compared with ==.
        EXPECT_TRUE(sent == c.expected) << seen;
    }
}

// With the default point counts, 512 single points fill four sequences of 127 (the most a 7-bit
// count holds) plus one of 4. 256 normalised values fill three of 79 plus one of 19. A sequence of
// 79 is 9 + 79 × 3 = 246 octets, which is 252 with the APCI; 80 would exceed 253.
TEST(Zel104Slave, StationInterrogationIsPackedIntoFullSequences)
{
    CSlaveRig rig;
    ASSERT_TRUE(rig.Start());
    Started s(rig);
    ASSERT_TRUE(s.ok);
    ASSERT_TRUE(s.master.SendAsdu(Interrogation(1, Iec::kQoiStation, Iec::kActivation)));
    const auto answer = s.master.ReceiveUntil(Iec::kInterrogation, Iec::kActivationTerm);
    ASSERT_TRUE(answer);
    struct Expected {
        uint8_t type;
        int count;
    };
    const std::vector<Expected> expected = {{Iec::kInterrogation, 1}, {Iec::kSinglePoint, 127}, {Iec::kSinglePoint, 127},
                                            {Iec::kSinglePoint, 127}, {Iec::kSinglePoint, 127}, {Iec::kSinglePoint, 4},
                                            {Iec::kNormalised, 79},   {Iec::kNormalised, 79},   {Iec::kNormalised, 79},
                                            {Iec::kNormalised, 19},   {Iec::kInterrogation, 1}};
    ASSERT_EQ(answer->size(), expected.size()) << [&] {
        std::string list;
        for (const ReceivedAsdu& a : *answer)
            list += std::to_string(a.Type()) + "/" + std::to_string(a.Count()) + "@" + std::to_string(a.FirstAddress()) + " ";
        return list;
    }();
    // Single points start at address 1 and measured values at 0x4001. Each sequence must begin
    // where the one before ended; for example, the second single-point ASDU starts at 128.
    uint32_t nextYx = 1;
    uint32_t nextYc = 0x4001;
    for (size_t i = 0; i < expected.size(); ++i) {
        const ReceivedAsdu& a = (*answer)[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(a.Type(), expected[i].type);
        EXPECT_EQ(a.Count(), expected[i].count);
        // The confirmation and the termination each carry one object whose element is the QOI that
        // was asked.
        if (a.Type() == Iec::kInterrogation) {
            EXPECT_EQ(a.Cause(), i == 0 ? Iec::kActivationCon : Iec::kActivationTerm);
            EXPECT_EQ(a.Element(), Iec::kQoiStation);
            continue;
        }
        EXPECT_TRUE(a.Sequence());
        EXPECT_EQ(a.Cause(), Iec::kStationInterrogated);
        uint32_t& next = a.Type() == Iec::kSinglePoint ? nextYx : nextYc;
        EXPECT_EQ(a.FirstAddress(), next);
        next += uint32_t(a.Count());
    }

    // tshark reads every APDU the slave sent as meant: sequence bit, object count, cause.
    std::vector<std::string> hexes;
    std::vector<const ReceivedAsdu*> asdus;
    for (const ReceivedAsdu& a : *answer) {
        const Octets apdu = Apdu::I(0, 0, a.octets);
        hexes.push_back(ToHexLine(apdu.data(), uint32_t(apdu.size())));
        asdus.push_back(&a);
    }
    // Skips only after the packing checks above have already run.
    if (!TsharkTest::HaveTshark())
        GTEST_SKIP() << "no tshark";
    const TsharkTest::FieldRows rows = TsharkTest::ReadTcpPayloadFields(
        hexes, "",
        {"iec60870_asdu.typeid", "iec60870_asdu.sq", "iec60870_asdu.numix", "iec60870_asdu.causetx", "_ws.malformed",
         "_ws.expert"});
    ASSERT_EQ(rows.size(), hexes.size());
    for (size_t i = 0; i < asdus.size(); ++i) {
        // Row i + 1 belongs to hex line i, so the rows are looked up from 1.
        const std::vector<std::string>& f = rows.at(int(i) + 1);
        SCOPED_TRACE(hexes[i]);
        EXPECT_EQ(f[0], std::to_string(asdus[i]->Type()));
        EXPECT_EQ(f[1], asdus[i]->Sequence() ? "1" : "0");
        EXPECT_EQ(f[2], std::to_string(asdus[i]->Count()));
        EXPECT_EQ(f[3], std::to_string(asdus[i]->Cause()));
        // Empty malformed and expert fields mean tshark flagged nothing in the frame.
        EXPECT_EQ(f[4], "");
        EXPECT_EQ(f[5], "");
    }
}

// A group interrogation (QOI 21) gets only a termination that mirrors the QOI. The 300 ms wait
// that follows shows no confirmation and no data come with it.
TEST(Zel104Slave, GroupInterrogationEndsWithTheQualifierAsked)
{
    CSlaveRig rig;
    ASSERT_TRUE(rig.Start());
    Started s(rig);
    ASSERT_TRUE(s.ok);
    ASSERT_TRUE(s.master.SendAsdu(Interrogation(1, 21)));
    const std::optional<ReceivedAsdu> end = s.master.ReceiveAsdu();
    ASSERT_TRUE(end);
    EXPECT_EQ(end->Type(), Iec::kInterrogation);
    EXPECT_EQ(end->Cause(), Iec::kActivationTerm);
    EXPECT_EQ(end->Element(), 21);
    EXPECT_FALSE(s.master.ReceiveAsdu(300)) << "no confirmation or data";
}

// One single command and the answer expected for it; negative says whether the P/N bit is set.
struct CommandCase {
    const char* label;
    uint8_t cause;
    uint32_t address;
    uint8_t sco;
    uint8_t answerCause;
    bool negative;
};

TEST(Zel104Slave, SingleCommandsAreConfirmedWithTheirQualifiers)
{
    CSlaveRig rig;
    ASSERT_TRUE(rig.Start());
    Started s(rig);
    ASSERT_TRUE(s.ok);
    // Command points are addressed from 0x6001, so point number 2 is at 0x6003.
    const uint32_t point2 = 0x6001 + 2;
    // The cases run in order on one connection and build on each other. An execute with no select
    // before it is refused with P/N set. Select then execute with QU 1 succeeds: Sco(true, 1,
    // true) = 0x80 | 0x04 | 1 = 0x85. A select is then cancelled by a deactivation. An unknown
    // address gets cause 47 without P/N.
    const CommandCase cases[] = {
        {"ExecuteUnselected", Iec::kActivation, point2, Sco(false, 0, true), Iec::kActivationCon, true},
        {"SelectClose", Iec::kActivation, point2, Sco(true, 1, true), Iec::kActivationCon, false},
        {"ExecuteClose", Iec::kActivation, point2, Sco(false, 1, true), Iec::kActivationCon, false},
        {"SelectOpen", Iec::kActivation, point2, Sco(true, 2, false), Iec::kActivationCon, false},
        {"Cancel", Iec::kDeactivation, point2, Sco(true, 2, false), Iec::kDeactivationCon, false},
        {"UnknownAddress", Iec::kActivation, 0x7000, Sco(true, 0, true), Iec::kUnknownAddress, false},
    };
    for (const CommandCase& c : cases) {
        SCOPED_TRACE(c.label);
        // Originator 9 is sent so that the answer can be checked for mirroring it.
        ASSERT_TRUE(s.master.SendAsdu(ControlAsdu(Iec::kSingleCommand, c.cause, 1, c.address, {c.sco}, 9)));
        const std::optional<ReceivedAsdu> answer = s.master.ReceiveAsdu();
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->Type(), Iec::kSingleCommand);
        EXPECT_EQ(answer->Cause(), c.answerCause);
        EXPECT_EQ(answer->Negative(), c.negative);
        EXPECT_EQ(answer->Originator(), 9) << "the request's originator";
        EXPECT_EQ(answer->CommonAddress(), 1);
        EXPECT_EQ(answer->FirstAddress(), c.address);
        EXPECT_EQ(answer->Element(), c.sco) << "S/E, QU and SCS mirrored";
        // Only the executed close changes the command point's value; the test reads it back as 1.
        if (std::string(c.label) == "ExecuteClose") {
            int32_t state = -1;
            EXPECT_EQ(rig.Point(0, kInfoYk, 2)->GetValue().ToInt32(state), VarResult::Ok);
            EXPECT_EQ(state, 1) << "the point closed";
        }
    }
}

TEST(Zel104Slave, TestClockAndResetAreConfirmedAndWrongCausesWarned)
{
    CSlaveRig rig;
    ASSERT_TRUE(rig.Start());
    Started s(rig);
    ASSERT_TRUE(s.ok);
    // Seven octets of time, as the clock command carries them.
    const Octets time = {0x10, 0x27, 5, 4, 3, 2, 21};
    ASSERT_TRUE(s.master.SendAsdu(ControlAsdu(Iec::kTest, Iec::kActivation, 1, 0, {0xAA, 0x55})));
    ASSERT_TRUE(s.master.SendAsdu(ControlAsdu(Iec::kClockSync, Iec::kActivation, 1, 0, time)));
    ASSERT_TRUE(s.master.SendAsdu(ControlAsdu(Iec::kResetProcess, Iec::kActivation, 1, 0, {1})));
    std::vector<uint8_t> confirmed;
    // The three confirmations are checked without regard to their order, which is why the types
    // are sorted: 103, 104, 105.
    for (int i = 0; i < 3; ++i) {
        const std::optional<ReceivedAsdu> answer = s.master.ReceiveAsdu();
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->Cause(), Iec::kActivationCon);
        confirmed.push_back(answer->Type());
        if (answer->Type() == Iec::kResetProcess) {
            EXPECT_EQ(answer->Element(), 1) << "QRP";
        }
        if (answer->Type() == Iec::kClockSync) {
            // The clock confirmation's time octets follow the object address, at offset 9, and
            // must differ from those sent.
            EXPECT_NE(Octets(answer->octets.begin() + 9, answer->octets.end()), time) << "this computer's time";
        }
    }
    std::sort(confirmed.begin(), confirmed.end());
    EXPECT_EQ(confirmed, (std::vector<uint8_t>{Iec::kClockSync, Iec::kTest, Iec::kResetProcess}));

    // Wrong causes: the test and reset commands are warned of and refused, the
    // interrogation is warned of and answered all the same.
    ASSERT_TRUE(s.master.SendAsdu(ControlAsdu(Iec::kTest, Iec::kSpontaneous, 1, 0, {0xAA, 0x55})));
    ASSERT_TRUE(s.master.SendAsdu(ControlAsdu(Iec::kResetProcess, Iec::kSpontaneous, 1, 0, {1})));
    ASSERT_TRUE(s.master.SendAsdu(Interrogation(1, Iec::kQoiStation, Iec::kSpontaneous)));
    std::vector<uint8_t> refused;
    bool terminated = false;
    // The interrogation's answers and the two refusals can interleave, so the loop runs until both
    // the termination and two refusals have been seen.
    while (!terminated || refused.size() < 2) {
        const std::optional<ReceivedAsdu> a = s.master.ReceiveAsdu();
        ASSERT_TRUE(a) << "the interrogation is answered all the same";
        terminated = terminated || (a->Type() == Iec::kInterrogation && a->Cause() == Iec::kActivationTerm);
        if (a->Negative() && a->Cause() == Iec::kUnknownCause)
            refused.push_back(a->Type());
    }
    std::sort(refused.begin(), refused.end());
    EXPECT_EQ(refused, (std::vector<uint8_t>{Iec::kTest, Iec::kResetProcess}));
    // Output texts arrive through the callback from the slave's threads, so the test waits for the
    // first one before checking the other two directly.
    EXPECT_TRUE(WaitUntil([&] { return rig.m_log.HasOutput(Zel104::SlaveText::kInterrogationCause); }));
    EXPECT_TRUE(rig.m_log.HasOutput(Zel104::SlaveText::kTestCause));
    EXPECT_TRUE(rig.m_log.HasOutput(Zel104::SlaveText::kResetCause));
}

// One request and the answer expected for it; negative says whether the P/N bit is set.
struct RefusalCase {
    const char* label;
    Octets request;
    uint8_t cause;  // of the answer; 0: none comes
    bool negative;
};

// Every control-direction request gets an answer: the handled ones their confirmation,
// the rest their mirror with P/N set and the cause of the refusal.
TEST(Zel104Slave, EveryControlRequestIsAnsweredOrRefused)
{
    CSlaveRig rig;
    ASSERT_TRUE(rig.Start());
    Started s(rig);
    ASSERT_TRUE(s.ok);
    const Octets time = {0x10, 0x27, 5, 4, 3, 2, 21};
    Octets testWithTime = {0xAA, 0x55};
    testWithTime.insert(testWithTime.end(), time.begin(), time.end());
    const uint32_t yk = 0x6001;
    // Types 46, 48, 49, 50, 101, 102 and 107 are not handled and get cause 44. Common address 7
    // gets 46. A spontaneous command and a clock deactivation get 45. An unknown address gets 47
    // without P/N. 0x81 is a select to close with QU 0, and it is confirmed. A command to common
    // address 0xFFFF gets no answer.
    const std::vector<RefusalCase> cases = {
        {"DoubleCommand", ControlAsdu(46, Iec::kActivation, 1, yk, {0x81}), Iec::kUnknownType, true},
        {"SetPointNormalised", ControlAsdu(48, Iec::kActivation, 1, yk, {0x00, 0x40, 0x00}), Iec::kUnknownType, true},
        {"SetPointScaled", ControlAsdu(49, Iec::kActivation, 1, yk, {0x10, 0x00, 0x00}), Iec::kUnknownType, true},
        {"SetPointFloat", ControlAsdu(50, Iec::kActivation, 1, yk, {0, 0, 0x80, 0x3F, 0}), Iec::kUnknownType, true},
        {"CounterInterrogation", ControlAsdu(101, Iec::kActivation, 1, 0, {0x05}), Iec::kUnknownType, true},
        {"Read", ControlAsdu(102, Iec::kRequest, 1, 1, {}), Iec::kUnknownType, true},
        {"TestWithTime", ControlAsdu(107, Iec::kActivation, 1, 0, testWithTime), Iec::kUnknownType, true},
        {"CommandUnknownStation", ControlAsdu(Iec::kSingleCommand, Iec::kActivation, 7, yk, {0x81}),
         Iec::kUnknownCommonAddress, true},
        {"InterrogationUnknownStation", Interrogation(7), Iec::kUnknownCommonAddress, true},
        {"ClockUnknownStation", ControlAsdu(Iec::kClockSync, Iec::kActivation, 7, 0, time), Iec::kUnknownCommonAddress,
         true},
        {"TestUnknownStation", ControlAsdu(Iec::kTest, Iec::kActivation, 7, 0, {0xAA, 0x55}),
         Iec::kUnknownCommonAddress, true},
        {"ResetUnknownStation", ControlAsdu(Iec::kResetProcess, Iec::kActivation, 7, 0, {1}),
         Iec::kUnknownCommonAddress, true},
        {"CommandSpontaneous", ControlAsdu(Iec::kSingleCommand, Iec::kSpontaneous, 1, yk, {0x81}), Iec::kUnknownCause,
         true},
        {"ClockDeactivation", ControlAsdu(Iec::kClockSync, Iec::kDeactivation, 1, 0, time), Iec::kUnknownCause, true},
        {"CommandUnknownAddress", ControlAsdu(Iec::kSingleCommand, Iec::kActivation, 1, 0x7000, {0x81}),
         Iec::kUnknownAddress, false},
        {"Select", ControlAsdu(Iec::kSingleCommand, Iec::kActivation, 1, yk, {0x81}), Iec::kActivationCon, false},
        {"CommandToEveryStation", ControlAsdu(Iec::kSingleCommand, Iec::kActivation, 0xFFFF, yk, {0x81}), 0, false},
    };
    std::vector<Octets> apdus;
    std::vector<const ReceivedAsdu*> answers;
    std::vector<ReceivedAsdu> kept;
    kept.reserve(cases.size());
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_TRUE(s.master.SendAsdu(c.request));
        // With no answer expected, the wait is cut to 300 ms.
        const std::optional<ReceivedAsdu> answer = s.master.ReceiveAsdu(c.cause == 0 ? 300 : 5000);
        if (c.cause == 0) {
            EXPECT_FALSE(answer) << "a broadcast keeps its handling";
            continue;
        }
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->Type(), c.request[0]);
        EXPECT_EQ(answer->Cause(), c.cause);
        EXPECT_EQ(answer->Negative(), c.negative);
        if (c.negative) {
            // A refusal must equal the request except for the cause octet, which carries the cause
            // with P/N set; an unknown type, for example, gives 44 | 0x40 = 0x6C.
            Octets mirror = c.request;
            mirror[2] = uint8_t(c.cause | Iec::kNegative);
            EXPECT_EQ(answer->octets, mirror) << "the request's mirror";
        }
        kept.push_back(*answer);
        apdus.push_back(Apdu::I(0, 0, answer->octets));
    }
    if (!TsharkTest::HaveTshark())
        GTEST_SKIP() << "no tshark";
    std::vector<std::string> hexes;
    for (const Octets& apdu : apdus)
        hexes.push_back(ToHexLine(apdu.data(), uint32_t(apdu.size())));
    const TsharkTest::FieldRows rows = TsharkTest::ReadTcpPayloadFields(
        hexes, "", {"iec60870_asdu.typeid", "iec60870_asdu.causetx", "iec60870_asdu.nega", "_ws.malformed"});
    ASSERT_EQ(rows.size(), kept.size());
    for (size_t i = 0; i < kept.size(); ++i) {
        const std::vector<std::string>& f = rows.at(int(i) + 1);
        SCOPED_TRACE(hexes[i]);
        EXPECT_EQ(f[0], std::to_string(kept[i].Type()));
        EXPECT_EQ(f[1], std::to_string(kept[i].Cause()));
        EXPECT_EQ(f[2], kept[i].Negative() ? "1" : "0");
        EXPECT_EQ(f[3], "");
    }
}

TEST(Zel104Slave, GoodValuesCarryQualityZeroInAnInterrogation)
{
    CSlaveRig rig;
    ASSERT_TRUE(rig.Start());
    // The value is set before the master connects, so the interrogation reports a value that is
    // already held.
    ASSERT_TRUE(SetPoint(rig.Point(0, kInfoYc, 0), 0.25));
    Started s(rig);
    ASSERT_TRUE(s.ok);
    ASSERT_TRUE(s.master.SendAsdu(Interrogation(1)));
    const auto answer = s.master.ReceiveUntil(Iec::kInterrogation, Iec::kActivationTerm);
    ASSERT_TRUE(answer);
    for (const ReceivedAsdu& a : *answer) {
        if (a.Type() != Iec::kNormalised)
            continue;
        // In a sequence: the first address, then per object its value (2) and QDS (1).
        for (int i = 0; i < a.Count(); ++i)
            ASSERT_EQ(a.octets[9 + size_t(i) * 3 + 2], 0) << "object " << i;
    }
}

// What identifies a sent ASDU among the answers to station interrogations.
using Signature = std::tuple<uint8_t, uint8_t, uint32_t, uint8_t>;
// Keeps type, cause, first address and originator, which is enough to match each ASDU against the
// answer pattern.
Signature Sign(const ReceivedAsdu& asdu)
{
    return {asdu.Type(), asdu.Cause(), asdu.FirstAddress(), asdu.Originator()};
}

TEST(Zel104Slave, AFullQueueDropsItsOldestOncePerEpisodeNamingStationAndMaster)
{
    CSlaveRig rig;
    // A station interrogation of this station answers with some eight hundred ASDUs.
    rig.Resize(0, kInfoYx, 100000);
    rig.Resize(0, kInfoYc, 1);
    // Nothing on the link runs out while the master holds its acknowledgements back.
    Zel104::LinkParams params;
    params.m_t1 = 3600;
    params.m_t3 = 3600;
    rig.m_slave->SetLinkParams(params);
    ASSERT_TRUE(rig.Start());
    Started s(rig);
    ASSERT_TRUE(s.ok);
    // The master's local address is the peer text that the overflow report names.
    sockaddr_in local{};
    ASSERT_TRUE(s.master.m_peer.m_socket.GetLocalAddress(&local));
    const std::string peer = LibSocket::AddressText(local);

    // One acknowledged interrogation shows the answer's shape.
    ASSERT_TRUE(s.master.SendAsdu(Interrogation(1)));
    const std::optional<std::vector<ReceivedAsdu>> answer =
        s.master.ReceiveUntil(Iec::kInterrogation, Iec::kActivationTerm, 60000);
    ASSERT_TRUE(answer);
    const size_t perRequest = answer->size();
    // Aims for about twice the queue's capacity in answers. Integer division can truncate, so the
    // ASSERT checks that the total exceeds the capacity by more than one whole answer, which
    // guarantees a drop.
    const int requests = int(2 * Zel104::StationQueues::kCapacity / perRequest);
    ASSERT_GT(perRequest * requests, size_t(Zel104::StationQueues::kCapacity) + perRequest);

    // The overflow reports are picked out of all the outputs by the phrase they contain.
    const auto overflowTexts = [&] {
        std::vector<std::string> texts;
        for (const std::string& o : rig.m_log.Outputs())
            if (o.find("发送队列已满") != std::string::npos)
                texts.push_back(o);
        return texts;
    };
    // Two episodes check that each overflow episode is reported exactly once, and that the
    // reports' count goes up by one per episode.
    for (size_t episode = 1; episode <= 2; ++episode) {
        // Unacknowledged, the slave stops at k frames; the answers pile up in its queue.
        s.master.m_acknowledge = false;
        std::vector<Signature> expected;
        for (int i = 0; i < requests; ++i) {
            const uint8_t originator = uint8_t(1 + i);
            ASSERT_TRUE(s.master.SendAsdu(ControlAsdu(Iec::kInterrogation, Iec::kActivation, 1, 0,
                                                      {Iec::kQoiStation}, originator)));
            // Each request's expected answer repeats the first answer's pattern. Only the
            // interrogation confirmation and termination take the request's originator; the data
            // ASDUs keep originator 0.
            for (const ReceivedAsdu& a : *answer) {
                Signature signature = Sign(a);
                if (a.Type() == Iec::kInterrogation)
                    std::get<3>(signature) = originator;
                expected.push_back(signature);
            }
        }
        // A test command of a wrong cause, warned on receipt and refused behind the
        // answers, tells when the slave has answered every request.
        ASSERT_TRUE(s.master.SendAsdu(ControlAsdu(Iec::kTest, Iec::kSpontaneous, 1, 0, {0xAA, 0x55})));
        // The refusal comes last: type 104, cause 45, address 0, originator 0.
        expected.emplace_back(Iec::kTest, Iec::kUnknownCause, 0u, uint8_t(0));
        ASSERT_TRUE(WaitUntil(
            [&] {
                // Next keeps reading, and answering test frames, while waiting. Once the warning
                // count reaches this episode's number, the refused request has been received, and
                // so have all the requests before it.
                s.master.Next(20);
                return rig.m_log.CountOutput(Zel104::SlaveText::kTestCause) == episode;
            },
            std::chrono::seconds(60)))
            << "the slave answered every request";
        EXPECT_TRUE(overflowTexts().size() == episode - 1) << "told once the queue has drained";

        // Acknowledged again, the slave sends what its queue kept: the oldest answers are gone.
        s.master.m_acknowledge = true;
        s.master.Acknowledge();
        std::vector<Signature> received;
        // Takes every kept ASDU without waiting, then needs this episode's report and reads the
        // count that follows its marker with atoi. The drain is done once the ASDUs received plus
        // the dropped ones cover all that was expected.
        const auto drained = [&] {
            while (std::optional<ReceivedAsdu> a = s.master.ReceiveAsdu(0))
                received.push_back(Sign(*a));
            if (overflowTexts().size() < episode)
                return false;
            const std::string text = overflowTexts().back();
            const int dropped = std::atoi(text.c_str() + text.find("最早的") + std::strlen("最早的"));
            return dropped > 0 && received.size() + size_t(dropped) >= expected.size();
        };
        // The comma operator reads one APDU with Next and then evaluates drained.
        ASSERT_TRUE(WaitUntil([&] { return s.master.Next(20), drained(); }, std::chrono::seconds(120)))
            << received.size() << " of " << expected.size();
        const std::vector<std::string> texts = overflowTexts();
        ASSERT_EQ(texts.size(), episode);
        // What did not arrive must be exactly the count that the report states.
        const int dropped = int(expected.size() - received.size());
        EXPECT_EQ(texts.back(), FormatString(Zel104::SlaveText::kQueueOverflow, "Dev0", 1, dropped, peer.c_str()));
        // At most what the window and the hand-over to the link held leads; the rest is
        // the newest, in order.
        size_t lead = 0;
        while (lead < received.size() &&
               !std::equal(received.begin() + lead, received.end(), expected.end() - (received.size() - lead)))
            ++lead;
        EXPECT_LE(lead, size_t(params.m_k) + 2);
        EXPECT_EQ(received.back(), expected.back());
    }
}

// 8192 single points give an answer long enough to still be streaming while the test commands are
// sent.
TEST(Zel104Slave, IFramesAreAcknowledgedWhileALargeAnswerIsSent)
{
    CSlaveRig rig;
    rig.Resize(0, kInfoYx, 8192);
    ASSERT_TRUE(rig.Start());
    Started s(rig);
    ASSERT_TRUE(s.ok);
    ASSERT_TRUE(s.master.SendAsdu(Interrogation(1)));
    // Test commands go out while the answer streams in; each lot of w = 8 is acknowledged.
    for (int lot = 0; lot < 4; ++lot) {
        for (int i = 0; i < 8; ++i)
            ASSERT_TRUE(s.master.SendAsdu(ControlAsdu(Iec::kTest, Iec::kActivation, 1, 0, {0xAA, 0x55})));
        const auto start = Clock::now();
        while (s.master.m_peerAcked != s.master.m_vs && MillisecondsSince(start) < 5000)
            s.master.Next(100);
        EXPECT_EQ(s.master.m_peerAcked, s.master.m_vs) << "lot " << lot;
    }
    // The rest of the answer is still expected to end with a termination, given up to 30 s.
    const auto answer = s.master.ReceiveUntil(Iec::kInterrogation, Iec::kActivationTerm, 30000);
    ASSERT_TRUE(answer);
}

TEST(Zel104Slave, ClosedPeerIsGoneWithinAboutOneSecond)
{
    CSlaveRig rig;
    ASSERT_TRUE(rig.Start());
    Started s(rig);
    ASSERT_TRUE(s.ok);
    ASSERT_EQ(rig.m_slave->GetConnectionCount(), 1);
    s.master.Close();
    const auto start = Clock::now();
    // The clock starts at the close, and the connection count must reach 0 within 1.5 s of it.
    ASSERT_TRUE(WaitUntil([&] { return rig.m_slave->GetConnectionCount() == 0; }, std::chrono::seconds(5)));
    EXPECT_LT(MillisecondsSince(start), 1500);
    EXPECT_TRUE(rig.m_log.HasOutput("接收数据异常"));
}

// A master asks for a large answer and many test confirmations in one write, then closes
// its connection right after its last octet, plainly or by a reset, while the slave is
// still answering and acknowledging: each close is one "接收数据异常" of the slave, never
// "发送数据异常", whichever of the slave's reads and writes meets the closed connection
// first.
TEST(Zel104Slave, AMasterClosingWhileTheSlaveAnswersIsOneReceiveErrorPerClose)
{
    // Each way of closing, plain and by reset, is tried three times.
    constexpr int kClosesPerWay = 3;
    constexpr int kTestCommands = 24;
    CSlaveRig rig;
    rig.Resize(0, kInfoYx, 8192);
    // A window wide enough that the slave writes its answer without waiting for the master.
    Zel104::LinkParams params;
    // k = 1024.
    params.m_k = 1024;
    rig.m_slave->SetLinkParams(params);
    ASSERT_TRUE(rig.Start());
    size_t closes = 0;
    // Sums both error texts, so an unexpected send error would also make the total reach closes.
    const auto reported = [&] {
        return rig.m_log.CountOutput(LinkText::kReceiveError) + rig.m_log.CountOutput(LinkText::kSendError);
    };
    for (const bool reset : {false, true}) {
        for (int round = 0; round < kClosesPerWay; ++round) {
            SCOPED_TRACE(std::string(reset ? "reset" : "plain close") + ", round " + std::to_string(round));
            Started s(rig);
            ASSERT_TRUE(s.ok);
            Octets burst;
            uint16_t sendSeq = s.master.m_vs;
            const auto add = [&](const Octets& asdu) {
                const Octets apdu = Apdu::I(sendSeq, s.master.m_vr, asdu);
                burst.insert(burst.end(), apdu.begin(), apdu.end());
                sendSeq = uint16_t(sendSeq + 1);
            };
            add(Interrogation(1));
            for (int i = 0; i < kTestCommands; ++i)
                add(ControlAsdu(Iec::kTest, Iec::kActivation, 1, 0, {0xAA, 0x55}));
            ASSERT_TRUE(s.master.Send(burst));
            if (reset) {
                // SO_LINGER on with a zero timeout makes the close reset the connection instead of
                // ending it normally.
                const linger abortive{1, 0};
                ASSERT_EQ(setsockopt(s.master.m_peer.m_socket.GetHandle().GetSocket(), SOL_SOCKET, SO_LINGER,
                                     &abortive, sizeof abortive),
                          0);
                s.master.m_peer.m_socket.Close();
            } else {
                s.master.Close();
            }
            ++closes;
            // Waits until this close has been reported and the session is gone, so each round's
            // close is counted on its own.
            ASSERT_TRUE(WaitUntil([&] { return reported() == closes && rig.m_slave->GetConnectionCount() == 0; },
                                  std::chrono::seconds(20)))
                << reported();
        }
    }
    EXPECT_EQ(rig.m_log.CountOutput(LinkText::kReceiveError), closes);
    EXPECT_EQ(rig.m_log.CountOutput(LinkText::kSendError), 0u);
}

namespace {

// The information object addresses of spontaneous measured values, in the order they came.
std::vector<uint32_t> SpontaneousValueAddresses(const std::vector<ReceivedAsdu>& asdus)
{
    // Each object here carries its own address, so objects start after a 6-octet header and take 6
    // octets each; the second object's address is at octet 12.
    constexpr size_t kHeader = 6;  // type, qualifier, cause, originator, common address
    constexpr size_t kObject = 6;  // address, normalised value, quality
    std::vector<uint32_t> addresses;
    for (const ReceivedAsdu& asdu : asdus) {
        if (asdu.Type() != Iec::kNormalised || asdu.Cause() != Iec::kSpontaneous)
            continue;
        // Reads objects laid out one after another with their own addresses, as spontaneous values
        // are checked here.
        for (int i = 0; i < asdu.Count(); ++i) {
            const uint8_t* object = asdu.octets.data() + kHeader + size_t(i) * kObject;
            addresses.push_back(uint32_t(object[0] | object[1] << 8 | object[2] << 16));
        }
    }
    return addresses;
}

// The I frames among the APDUs received from a position on.
size_t IFramesSince(const CScriptedMaster& master, size_t from)
{
    size_t n = 0;
    for (size_t i = from; i < master.m_raw.size(); ++i)
        n += Apdu::IsI(master.m_raw[i]) ? 1 : 0;
    return n;
}

}  // namespace

TEST(Zel104Slave, StopDtWaitsForTheAcknowledgementsAndKeepsTheConnectionStoppedUntilStartDt)
{
    CSlaveRig rig;
    ASSERT_TRUE(rig.Start());
    Started s(rig);
    ASSERT_TRUE(s.ok);
    // The end of initialisation is not acknowledged yet.
    s.master.m_acknowledge = false;
    ASSERT_NE(s.master.m_peerAcked, s.master.m_vr);
    const size_t before = s.master.m_raw.size();
    ASSERT_TRUE(s.master.Send(Apdu::U(Apdu::kStopDtAct)));
    // Waits until the slave has logged the STOPDT act, so the change that follows comes while the
    // stop is pending.
    ASSERT_TRUE(WaitUntil([&] { return rig.m_log.HasOutput(Zel104::Text::kRemoteStop); }));
    ASSERT_TRUE(SetPoint(rig.Point(0, kInfoYc, 0), 0.25));
    // The end of initialisation is still unacknowledged, so no STOPDT con comes within one second.
    EXPECT_FALSE(s.master.AwaitU(Apdu::kStopDtCon, 1000)) << "an I frame is unacknowledged";
    s.master.Acknowledge();
    EXPECT_TRUE(s.master.AwaitU(Apdu::kStopDtCon));
    // Stopped: test frames are answered, changes wait in the queues, the connection stays.
    ASSERT_TRUE(SetPoint(rig.Point(0, kInfoYc, 1), 0.5));
    ASSERT_TRUE(s.master.Send(Apdu::U(Apdu::kTestFrAct)));
    EXPECT_TRUE(s.master.AwaitU(Apdu::kTestFrCon));
    ASSERT_TRUE(SetPoint(rig.Point(0, kInfoYc, 2), 0.75));
    EXPECT_FALSE(s.master.AwaitU(Apdu::kStartDtCon, 500));
    EXPECT_EQ(IFramesSince(s.master, before), 0u);
    EXPECT_EQ(rig.m_slave->GetConnectionCount(), 1);
    EXPECT_EQ(rig.m_log.CountOutput(Zel104::Text::kRemoteStop), 1u);
    // Started again: what was queued comes in order, numbered on from before the stop.
    s.master.m_acknowledge = true;
    const uint16_t next = s.master.m_vr;
    const size_t restarted = s.master.m_raw.size();
    ASSERT_TRUE(s.master.StartDataTransfer());
    std::vector<ReceivedAsdu> asdus;
    // Collects ASDUs until the three spontaneous values have come. Points 0, 1 and 2 are at 0x4001
    // to 0x4003, and they must come in the order they changed.
    while (SpontaneousValueAddresses(asdus).size() < 3) {
        const std::optional<ReceivedAsdu> asdu = s.master.ReceiveAsdu();
        ASSERT_TRUE(asdu);
        asdus.push_back(*asdu);
    }
    EXPECT_EQ(SpontaneousValueAddresses(asdus), (std::vector<uint32_t>{0x4001, 0x4002, 0x4003}));
    for (size_t i = restarted; i < s.master.m_raw.size(); ++i) {
        if (Apdu::IsI(s.master.m_raw[i])) {
            EXPECT_EQ(Apdu::SendSeq(s.master.m_raw[i]), next);
            break;
        }
    }
    // With nothing unacknowledged a STOPDT act is confirmed at once.
    s.master.Acknowledge();
    ASSERT_TRUE(s.master.Send(Apdu::U(Apdu::kStopDtAct)));
    EXPECT_TRUE(s.master.AwaitU(Apdu::kStopDtCon));
    EXPECT_FALSE(s.master.ClosedWithin(300));
}

TEST(Zel104Slave, T1StillEndsAStopDtWhoseIFramesAreNeverAcknowledged)
{
    CSlaveRig rig;
    Zel104::LinkParams params;
    // t1 is 2 and t2 is 1.
    params.m_t1 = 2;
    params.m_t2 = 1;
    rig.m_slave->SetLinkParams(params);
    ASSERT_TRUE(rig.Start());
    Started s(rig);
    ASSERT_TRUE(s.ok);
    s.master.m_acknowledge = false;
    ASSERT_TRUE(s.master.Send(Apdu::U(Apdu::kStopDtAct)));
    // The unacknowledged end of initialisation keeps the STOPDT from being confirmed. The
    // connection must then close, and the slave logs a t1 timeout.
    EXPECT_FALSE(s.master.AwaitU(Apdu::kStopDtCon, 15000));
    EXPECT_TRUE(s.master.ClosedWithin(5000));
    EXPECT_TRUE(WaitUntil([&] { return rig.m_log.HasOutput(Zel104::Text::kT1IFrameTimeout); }));
}

TEST(Zel104Slave, BeforeStartDtStopDtIsConfirmedAndAnIFrameEndsTheConnection)
{
    CSlaveRig rig;
    ASSERT_TRUE(rig.Start());
    CScriptedMaster master;
    ASSERT_TRUE(master.Connect(rig.m_port));
    ASSERT_TRUE(master.Send(Apdu::U(Apdu::kStopDtAct)));
    EXPECT_TRUE(master.AwaitU(Apdu::kStopDtCon));
    ASSERT_TRUE(master.SendAsdu(Interrogation(1)));
    EXPECT_TRUE(master.ClosedWithin(2000));
    EXPECT_TRUE(WaitUntil([&] { return rig.m_log.HasOutput(Zel104::Text::kIBeforeStart); }));
}

TEST(Zel104Slave, SilentPeersPinNoWorker)
{
    CSlaveRig rig;
    ASSERT_TRUE(rig.Start());
    std::vector<std::unique_ptr<CScriptedMaster>> silent;
    // 32 connections that never send anything.
    for (int i = 0; i < 32; ++i) {
        silent.push_back(std::make_unique<CScriptedMaster>());
        ASSERT_TRUE(silent.back()->Connect(rig.m_port));
    }
    ASSERT_TRUE(WaitUntil([&] { return rig.m_slave->GetConnectionCount() == 32; }));
    const auto start = Clock::now();
    // The 5 s bound covers the 33rd master connecting, starting and receiving a whole
    // interrogation answer despite the 32 silent connections.
    Started s(rig);
    ASSERT_TRUE(s.ok);
    ASSERT_TRUE(s.master.SendAsdu(Interrogation(1)));
    ASSERT_TRUE(s.master.ReceiveUntil(Iec::kInterrogation, Iec::kActivationTerm, 5000));
    EXPECT_LT(MillisecondsSince(start), 5000);
    const auto stop = Clock::now();
    rig.m_slave->Stop();
    EXPECT_LT(MillisecondsSince(stop), 2000) << "33 connections stopped";
}

TEST(Zel104Slave, StopDuringAnAnswerIsBoundedAndARestartServesAgain)
{
    CSlaveRig rig;
    rig.Resize(0, kInfoYx, 8192);
    ASSERT_TRUE(rig.Start());
    {
        Started s(rig);
        ASSERT_TRUE(s.ok);
        // The master stops acknowledging: the slave waits at K with the answer half sent.
        s.master.m_acknowledge = false;
        ASSERT_TRUE(s.master.SendAsdu(Interrogation(1)));
        // The first ASDU shows the answer has begun; the 200 ms sleep lets the slave fill its
        // window and wait for acknowledgements.
        ASSERT_TRUE(s.master.ReceiveAsdu());
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const auto start = Clock::now();
        rig.m_slave->Stop();
        EXPECT_LT(MillisecondsSince(start), 2000);
        EXPECT_EQ(rig.m_slave->GetConnectionCount(), 0);
        EXPECT_TRUE(s.master.ClosedWithin(2000));
    }
    // The settings asked for port 0, so the port actually used is written back explicitly to make
    // the restart listen on that same port.
    const int port = rig.m_port;
    IParam* tree = rig.m_slave->CreateParam();
    Set<int32_t>(Child(Child(tree, "端口定义"), "端口号"), port);
    tree->Release();
    ASSERT_TRUE(rig.Start()) << "the same port again at once";
    Started again(rig);
    EXPECT_TRUE(again.ok);
}

TEST(Zel104Slave, FailedListenSaysWhere)
{
    CSlaveRig first;
    ASSERT_TRUE(first.Start());
    SlaveSettings settings;
    settings.port = first.m_port;
    CSlaveRig second(1, settings);
    // The second rig asks for the port the first one holds, so its start must fail and leave it
    // stopped.
    EXPECT_FALSE(second.m_slave->Start());
    EXPECT_EQ(second.m_slave->GetState(), kStateStopped);
    const std::string error = second.m_slave->GetLastError();
    // The error must begin with the address and port followed by a comma, and have more than 8
    // further characters of reason.
    EXPECT_EQ(error.rfind("127.0.0.1:" + std::to_string(first.m_port) + ", ", 0), 0u) << error;
    EXPECT_GT(error.size(), std::string("127.0.0.1:").size() + 8);
}

TEST(Zel104Slave, OneOctetCauseReachesEveryDataAsdu)
{
    SlaveSettings settings;
    settings.causeLength = 1;
    CSlaveRig rig(1, settings);
    ASSERT_TRUE(rig.Start());
    CScriptedMaster master;
    ASSERT_TRUE(master.Connect(rig.m_port));
    ASSERT_TRUE(master.StartDataTransfer());
    ASSERT_TRUE(master.ReceiveAsdu());
    // type, VSQ, cause (one octet), common address (two), object address (three), QOI.
    ASSERT_TRUE(master.SendAsdu({Iec::kInterrogation, 1, Iec::kActivation, 1, 0, 0, 0, 0, Iec::kQoiStation}));
    ASSERT_TRUE(SetPoint(rig.Point(0, kInfoYx, 0), 1));
    // Each received ASDU is decoded with a 1-octet cause, a 2-octet common address and 3-octet
    // object addresses.
    Zel101::AsduLengths lengths;
    lengths.m_causeLength = 1;
    lengths.m_commonAddressLength = 2;
    lengths.m_infoAddressLength = 3;
    int data = 0;
    // 13 ASDUs: the confirmation, five single-point and four normalised sequences, the
    // termination, and the two ASDUs of the spontaneous single point. That leaves 11 that are not
    // interrogation ASDUs, whatever order they come in.
    for (int i = 0; i < 13; ++i) {
        const std::optional<ReceivedAsdu> received = master.ReceiveAsdu();
        ASSERT_TRUE(received);
        CDataNode record;
        record.Append(received->octets.data(), uint32_t(received->octets.size()));
        std::unique_ptr<Zel101::Zel101Asdu> asdu = Zel101::CreateAsdu(received->octets[0], &lengths);
        ASSERT_NE(asdu, nullptr);
        EXPECT_TRUE(Zel101::DecodeRecord(*asdu, record, true)) << "type " << int(received->Type());
        data += received->Type() != Iec::kInterrogation ? 1 : 0;
    }
    EXPECT_EQ(data, 11) << "nine interrogation ASDUs and two spontaneous";
}

TEST(Zel104Slave, ConnectionsComeAndGoWhilePointsChange)
{
    CSlaveRig rig(2);
    ASSERT_TRUE(rig.Start());
    std::atomic<bool> done{false};
    // The changer alternates between the two stations and 64 points of each. It sets single points
    // to 1 when n is a multiple of 3 and measured values from 0 to 0.99, sleeping 1 ms every 50
    // rounds.
    std::thread changer([&] {
        for (int n = 0; !done; ++n) {
            SetPoint(rig.Point(n % 2, kInfoYx, n % 64), n % 3 == 0);
            SetPoint(rig.Point(n % 2, kInfoYc, n % 64), (n % 100) / 100.0);
            if (n % 50 == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    for (int round = 0; round < 12; ++round) {
        CScriptedMaster master;
        ASSERT_TRUE(master.Connect(rig.m_port));
        // Even rounds start data transfer and interrogate common address 1 + round % 4 / 2, which
        // gives 1, 2, 1, 2 and so on. Odd rounds only connect and close.
        if (round % 2 == 0) {
            ASSERT_TRUE(master.StartDataTransfer());
            master.SendAsdu(Interrogation(1 + round % 4 / 2));
            // The answer is not checked; the master closes in the middle of whatever the slave is
            // sending.
            master.ReceiveAsdu(500);
        }
        master.Close();
    }
    done = true;
    changer.join();
    // After the changer has stopped, every session must be gone within 10 s.
    EXPECT_TRUE(WaitUntil([&] { return rig.m_slave->GetConnectionCount() == 0; }, std::chrono::seconds(10)));
}

}  // namespace
