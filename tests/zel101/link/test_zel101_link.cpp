// The FT1.2 link services over a scripted port: the control octet each service writes
// by its frame-count-bit rules, the repetition of unanswered and refused requests, what
// counts as a request's reply (its station, its moment, its function code), the wait for
// it however busy the other station keeps the link, and the secondary replies. Every
// frame the services write is also decoded by tshark.
#include "zel101/link/zel101link.h"

#include "framework/linktexts.h"
#include "tests/common/scriptedport.h"
#include "tests/zel101/tsharkoracle.h"
#include "tests/common/zel101roles.h"
#include "zel101/protocol/zel101dev.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace Zel101;
using namespace zel101test;

namespace {

namespace Fc = LinkFunction;

class CTestLink : public CZel101Link {
public:
    explicit CTestLink(CScriptedPort& port) : m_port(port) {}

    int Read(char* buffer, int length, int ms) override { return m_port.Read(buffer, length, ms); }
    int Write(const char* data, int length, int ms) override { return m_port.Write(data, length, ms); }
    void ReportFrame(CDataNode* record) override { m_reportedFlags.push_back(record->GetFlags()); }
    void ReportError(const std::string& text) override { m_errors.push_back(text); }
    CIOPortI* GetPort() const override { return &m_port; }
    int GetReplyTimeout() override { return 40; }
    bool IsRunning() override { return m_running; }
    bool IsBalanced() override { return m_balanced; }
    bool IsPrimarySide() override { return m_primary; }
    bool GetFcb(CZel101Dev*) override { return m_fcb; }
    bool HasClass1Data(CZel101Dev*) override { return m_class1; }
    void SetFcb(CZel101Dev*, bool fcb) override { m_fcb = fcb; }
    void OnFrame(CZel101Frame& frame) override
    {
        m_received.push_back(uint8_t(frame.m_control.m_prm << 6 | frame.m_control.m_function));
        m_asdus.emplace_back(frame.m_asdu.GetData(), frame.m_asdu.GetData() + frame.m_asdu.GetLength());
    }
    void OnLinkDown(CZel101Dev*) override { ++m_linkDowns; }
    void OnStrayAnswer(CZel101Frame&) override { ++m_strays; }

    CScriptedPort& m_port;
    bool m_running = true;
    bool m_balanced = true;
    bool m_primary = true;
    bool m_fcb = false;
    bool m_class1 = false;
    std::vector<uint8_t> m_received;  // PRM << 6 | function code of each frame handed on
    std::vector<std::vector<uint8_t>> m_asdus;  // the ASDU octets of each frame handed on
    std::vector<int32_t> m_reportedFlags;
    std::vector<std::string> m_errors;
    int m_linkDowns = 0;
    int m_strays = 0;
};

using Bytes = std::vector<uint8_t>;

// A fixed-length frame from the other station to link address 0x1234.
Bytes Frame(uint8_t control)
{
    return Fixed(0x1234, control);
}

// A balanced station that keeps requests of its own waiting in the port: a burst of them
// answers every frame written, and a thread adds one every millisecond until it stops.
class CBusyStation {
public:
    CBusyStation(CScriptedPort& port, int burst) : m_port(port)
    {
        for (int i = 0; i < burst; ++i)
            Append(m_burst, Frame(kOwnStatusRequest));
        port.SetAnswer([this](const Bytes&) { return m_burst; });
        m_thread = std::thread([this] {
            while (!m_done) {
                m_port.Feed(m_burst);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }
    ~CBusyStation() { Stop(); }

    void Stop()
    {
        m_done = true;
        if (m_thread.joinable())
            m_thread.join();
        m_port.SetAnswer(nullptr);
    }

    // Request status of link, PRM 1, from the station.
    static constexpr uint8_t kOwnStatusRequest = 0x49;

private:
    static void Append(Bytes& to, const Bytes& frame) { to.insert(to.end(), frame.begin(), frame.end()); }

    CScriptedPort& m_port;
    Bytes m_burst;
    std::atomic<bool> m_done{false};
    std::thread m_thread;
};

// The function code of a written frame.
uint8_t FunctionOf(const Bytes& written)
{
    CZel101Frame request(nullptr);
    request.Parse(written.data(), uint32_t(written.size()));
    return request.m_control.m_function;
}

// The frame the test station answers with: link status to a status request, no data to a
// request of user data, a positive confirmation to anything else.
Bytes Acknowledge(const Bytes& written)
{
    switch (FunctionOf(written)) {
    case Fc::kRequestLinkStatus:
        return Frame(Fc::kLinkStatus);
    case Fc::kRequestClass1:
    case Fc::kRequestClass2:
        return Frame(Fc::kNoData);
    default:
        return Frame(Fc::kAck);
    }
}

// The control octet of a written frame.
uint8_t ControlOf(const Bytes& frame)
{
    return frame.at(frame[0] == 0x68 ? 4 : 1);
}

class LinkServices : public testing::Test {
protected:
    void SetUp() override { Use(true); }

    // A device of a protocol in the given link mode, with link address 0x1234.
    void Use(bool balanced)
    {
        m_protocol->GetConfig()->m_balanced = balanced;
        m_link.m_balanced = balanced;
        m_device = std::make_unique<CZel101Dev>(m_protocol.get(), "D", 0x1234, 7);
    }

    void TearDown() override
    {
        for (const Bytes& frame : m_port.GetWrites())
            TsharkBatch().Add(*m_protocol->GetConfig(), frame, "link service");
    }

    CDataNode Asdu(int32_t flags)
    {
        const Bytes bytes = zel101test::Asdu(TypeId::kInterrogation, 1, Cause::kActivation, 7, {0, 0, 20});
        CDataNode record(flags);
        record.Assign(bytes.data(), uint32_t(bytes.size()));
        return record;
    }

    RolePtr<> m_protocol = MakeRole<>(kProtocolMaster);
    std::unique_ptr<CZel101Dev> m_device;
    CScriptedPort m_port;
    CTestLink m_link{m_port};
};

enum class Service { kStatus, kReset, kClass1, kClass2, kTest, kConfirmed, kNoReply, kAck, kNack, kLinkStatus, kUserData, kNoData };

TEST_F(LinkServices, EachServiceWritesTheControlOctetOfItsFrameCountRules)
{
    struct Case {
        Service service;
        bool storedFcb;
        bool balanced;
        bool primarySide;
        bool class1;
        uint8_t control;
        bool storedAfter;
    };
    const std::vector<Case> cases = {
        // Initialisation: FCB 0 in balanced mode, the stored FCB in unbalanced mode, FCV 0.
        {Service::kStatus, false, true, true, false, 0xC9, false},
        {Service::kStatus, true, true, true, false, 0xC9, true},
        {Service::kStatus, false, false, true, false, 0x49, false},
        {Service::kStatus, true, false, true, false, 0x69, true},
        // A reset starts the frame count again: the next FCB is 1.
        {Service::kReset, true, true, true, false, 0xC0, false},
        {Service::kReset, true, false, true, false, 0x60, false},
        {Service::kReset, false, false, false, false, 0x40, false},
        // Confirmed services: the stored FCB inverted with FCV 1, stored once answered.
        {Service::kClass1, false, false, true, false, 0x7A, true},
        {Service::kClass1, true, false, true, false, 0x5A, false},
        {Service::kClass2, false, false, true, false, 0x7B, true},
        {Service::kClass2, true, true, true, false, 0xDB, false},
        {Service::kTest, false, true, true, false, 0xF2, true},
        {Service::kTest, true, true, false, false, 0x52, false},
        {Service::kConfirmed, false, true, true, false, 0xF3, true},
        {Service::kConfirmed, true, false, true, false, 0x53, false},
        // Without reply: FCB 0, FCV 0, nothing stored.
        {Service::kNoReply, true, true, true, false, 0xC4, true},
        {Service::kNoReply, true, false, true, false, 0x44, true},
        // Secondary frames: ACD from the class 1 data in unbalanced mode only (bit 5 is
        // reserved and 0 in balanced mode), DFC 0, DIR by the side.
        {Service::kAck, false, true, true, false, 0x80, false},
        {Service::kAck, false, true, false, true, 0x00, false},
        {Service::kAck, false, false, true, true, 0x20, false},
        {Service::kNack, false, true, true, false, 0x81, false},
        {Service::kLinkStatus, false, false, false, true, 0x2B, false},
        {Service::kUserData, false, true, false, false, 0x08, false},
        {Service::kNoData, false, true, false, true, 0x09, false},
        {Service::kNoData, false, false, false, true, 0x29, false},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        Use(c.balanced);
        m_link.m_fcb = c.storedFcb;
        m_link.m_primary = c.primarySide;
        m_link.m_class1 = c.class1;
        m_port.ClearWrites();
        m_port.SetAnswer(Acknowledge);
        bool result = false;
        switch (c.service) {
        case Service::kStatus: result = m_link.RequestLinkStatus(m_device.get()); break;
        case Service::kReset: result = m_link.ResetRemoteLink(m_device.get()); break;
        case Service::kClass1: result = m_link.RequestClass1(m_device.get()); break;
        case Service::kClass2: result = m_link.RequestClass2(m_device.get()); break;
        case Service::kTest: result = m_link.TestLink(m_device.get()); break;
        case Service::kConfirmed: result = m_link.SendConfirmed(m_device.get(), Asdu(0)); break;
        case Service::kNoReply: result = m_link.SendNoReply(m_device.get(), Asdu(0)); break;
        case Service::kAck: result = m_link.ReplyAck(m_device.get(), true); break;
        case Service::kNack: result = m_link.ReplyAck(m_device.get(), false); break;
        case Service::kLinkStatus: result = m_link.ReplyLinkStatus(m_device.get()); break;
        case Service::kUserData: result = m_link.ReplyUserData(m_device.get(), Asdu(0)); break;
        case Service::kNoData: result = m_link.ReplyNoData(m_device.get()); break;
        }
        EXPECT_TRUE(result) << "case " << i;
        const std::vector<Bytes> writes = m_port.GetWrites();
        ASSERT_EQ(writes.size(), 1u) << "case " << i;
        EXPECT_EQ(ControlOf(writes[0]), c.control) << "case " << i;
        EXPECT_EQ(m_link.m_fcb, c.storedAfter) << "case " << i;
        // The frame goes to link address 0x1234, least significant octet first.
        const size_t address = writes[0][0] == 0x68 ? 5 : 2;
        EXPECT_EQ(writes[0][address], 0x34) << "case " << i;
        EXPECT_EQ(writes[0][address + 1], 0x12) << "case " << i;
        TsharkBatch().Add(*m_protocol->GetConfig(), writes[0], "service case " + std::to_string(i));
    }
    m_port.ClearWrites();
}

TEST_F(LinkServices, AnsweredConfirmedRequestsAlternateTheFrameCountBit)
{
    Use(false);
    m_port.SetAnswer(Acknowledge);
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(m_link.RequestClass2(m_device.get()));
    const std::vector<Bytes> writes = m_port.GetWrites();
    ASSERT_EQ(writes.size(), 4u);
    EXPECT_EQ(ControlOf(writes[0]), 0x7B);
    EXPECT_EQ(ControlOf(writes[1]), 0x5B);
    EXPECT_EQ(ControlOf(writes[2]), 0x7B);
    EXPECT_EQ(ControlOf(writes[3]), 0x5B);
    // The answers went to the link layer.
    EXPECT_EQ(m_link.m_received, Bytes(4, Fc::kNoData));
}

TEST_F(LinkServices, UnansweredRequestIsSentFiveTimesAndKeepsTheFrameCountBit)
{
    Use(false);
    EXPECT_FALSE(m_link.SendConfirmed(m_device.get(), Asdu(0)));
    std::vector<Bytes> writes = m_port.GetWrites();
    ASSERT_EQ(writes.size(), 5u);
    for (const Bytes& write : writes)
        EXPECT_EQ(write, writes[0]);
    EXPECT_EQ(ControlOf(writes[0]), 0x73);
    EXPECT_EQ(m_link.m_linkDowns, 1);
    EXPECT_FALSE(m_link.m_fcb);

    // Once the station answers again, the repeated request carries the same FCB.
    m_port.ClearWrites();
    m_port.SetAnswer(Acknowledge);
    EXPECT_TRUE(m_link.SendConfirmed(m_device.get(), Asdu(0)));
    writes = m_port.GetWrites();
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(ControlOf(writes[0]), 0x73);
    EXPECT_TRUE(m_link.m_fcb);

    // The initialisation services without an answer report the loss too.
    m_port.SetAnswer(nullptr);
    EXPECT_FALSE(m_link.RequestLinkStatus(m_device.get()));
    EXPECT_EQ(m_link.m_linkDowns, 2);
}

TEST_F(LinkServices, InitialisationWaitsPastTheOtherStationsOwnRequestsInBalancedMode)
{
    struct Case {
        Service service;
        Bytes answer;         // what the other station sends after each request
        bool result;
        Bytes handedOn;       // PRM << 6 | function of the frames handed to the link layer
        int lost;             // OnLinkDown calls
    };
    const Bytes status = Frame(Fc::kLinkStatus);
    const Bytes ack = Frame(Fc::kAck);
    const Bytes ownStatusRequest = Frame(0x49);
    const Bytes ownReset = Frame(0x40);
    const std::vector<Case> cases = {
        {Service::kStatus, Cat({ownStatusRequest, status}), true, {0x49}, 0},
        {Service::kStatus, Cat({ownReset, ownStatusRequest, status}), true, {0x40, 0x49}, 0},
        // The other station's own reset is no confirmation of ours.
        {Service::kReset, Cat({ownReset, ack}), true, {0x40}, 0},
        // A single character confirms a reset.
        {Service::kReset, {0xE5}, true, {}, 0},
        {Service::kReset, Frame(Fc::kNack), false, {}, 0},
        // Without the reply, the request goes again at its reply time-out, five times in
        // all, and the device is lost; the other station's requests that came meanwhile
        // were handed on each time, an answer to something else never.
        {Service::kReset, ownStatusRequest, false, Bytes(5, 0x49), 1},
        {Service::kStatus, Frame(Fc::kNoData), false, {}, 1},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        m_link.m_received.clear();
        m_link.m_linkDowns = 0;
        m_port.ClearWrites();
        m_port.SetAnswer([&c](const Bytes&) { return c.answer; });
        const bool result = c.service == Service::kStatus ? m_link.RequestLinkStatus(m_device.get())
                                                          : m_link.ResetRemoteLink(m_device.get());
        EXPECT_EQ(result, c.result) << "case " << i;
        EXPECT_EQ(m_link.m_received, c.handedOn) << "case " << i;
        EXPECT_EQ(m_link.m_linkDowns, c.lost) << "case " << i;
        EXPECT_EQ(m_port.GetWriteCount(), c.lost != 0 ? 5u : 1u) << "case " << i;
    }
}

TEST_F(LinkServices, InitialisationWaitEndsAtTheReplyTimeOutOfItsRequestWhateverComesMeanwhile)
{
    // The other station sends its own status requests more often than the reply time-out
    // (for a while far longer than five of them), and never answers: each request still
    // goes again at its own time-out, and after the fifth the device is lost.
    constexpr int kOwnRequests = 400;
    std::atomic<bool> done{false};
    std::thread other([&] {
        for (int i = 0; i < kOwnRequests && !done; ++i) {
            m_port.Feed(Frame(0x49));
            std::this_thread::sleep_for(std::chrono::milliseconds(m_link.GetReplyTimeout() / 4));
        }
    });
    EXPECT_FALSE(m_link.RequestLinkStatus(m_device.get()));
    done = true;
    other.join();
    EXPECT_EQ(m_link.m_linkDowns, 1);
    EXPECT_EQ(m_port.GetWriteCount(), 5u);
    EXPECT_FALSE(m_link.m_received.empty());
    for (uint8_t handed : m_link.m_received)
        EXPECT_EQ(handed, 0x49);
}

// Only the station asked, with a frame that answers the request, ends the wait; the answer
// to a request it did not make is no reply (on a multi-drop line, another station's late
// answer), and a negative confirmation is no delivery: the request goes again.
TEST_F(LinkServices, OnlyAnAnswerOfTheStationAskedToTheRequestEndsTheWait)
{
    struct Case {
        const char* what;
        Service service;
        std::function<Bytes(int sending)> answer;  // what the station sends after each sending
        bool result;
        size_t sendings;
        Bytes handedOn;
        int strays;
    };
    const Bytes nack = Frame(Fc::kNack);
    const Bytes ack = Frame(Fc::kAck);
    const Bytes noData = Frame(Fc::kNoData);
    const Bytes otherStation = Fixed(0x1235, Fc::kNoData);
    const std::vector<Case> cases = {
        {"no data to a status request", Service::kStatus, [&](int) { return noData; }, false, 5, {}, 5},
        {"a confirmation to a request of class 2 data", Service::kClass2, [&](int) { return ack; }, false, 5, {}, 5},
        {"another station's answer", Service::kClass2, [&](int) { return otherStation; }, false, 5, {}, 5},
        {"another station's confirmation", Service::kConfirmed, [&](int) { return Fixed(0x1235, Fc::kAck); }, false,
         5, {}, 5},
        {"another station's answer, then the reply", Service::kClass2, [&](int) { return Cat({otherStation, noData}); },
         true, 1, {Fc::kNoData}, 1},
        // A single character has no fields: it is handed on as a confirmation.
        {"a single character for no data", Service::kClass2, [](int) { return Bytes{0xE5}; }, true, 1, {Fc::kAck}, 0},
        {"refused once", Service::kConfirmed, [&](int sending) { return sending == 1 ? nack : ack; }, true, 2,
         {Fc::kNack, Fc::kAck}, 0},
        {"a confirmation after the refusal of the same sending", Service::kConfirmed,
         [&](int sending) { return sending == 1 ? Cat({nack, ack}) : ack; }, true, 2, {Fc::kNack, Fc::kAck}, 1},
        {"test function refused every time", Service::kTest, [&](int) { return nack; }, false, 5, Bytes(5, Fc::kNack),
         0},
    };
    Use(false);
    for (const Case& c : cases) {
        m_link.m_fcb = false;
        m_link.m_received.clear();
        m_link.m_linkDowns = 0;
        m_link.m_strays = 0;
        m_port.ClearWrites();
        int sending = 0;
        m_port.SetAnswer([&](const Bytes&) { return c.answer(++sending); });
        bool result = false;
        if (c.service == Service::kStatus)
            result = m_link.RequestLinkStatus(m_device.get());
        else if (c.service == Service::kClass2)
            result = m_link.RequestClass2(m_device.get());
        else if (c.service == Service::kTest)
            result = m_link.TestLink(m_device.get());
        else
            result = m_link.SendConfirmed(m_device.get(), Asdu(0));
        EXPECT_EQ(result, c.result) << c.what;
        EXPECT_EQ(m_port.GetWriteCount(), c.sendings) << c.what;
        EXPECT_EQ(m_link.m_linkDowns, c.result ? 0 : 1) << c.what;
        EXPECT_EQ(m_link.m_received, c.handedOn) << c.what;
        EXPECT_EQ(m_link.m_strays, c.strays) << c.what;
        // A refused or unanswered request keeps its frame count bit for its repetitions.
        const std::vector<Bytes> writes = m_port.GetWrites();
        for (const Bytes& write : writes)
            EXPECT_EQ(write, writes.front()) << c.what;
        EXPECT_EQ(m_link.m_fcb, c.result && c.service != Service::kStatus) << c.what;
    }
}

// A link without an address field cannot tell the stations apart: the answer that comes
// after the request and answers it is its reply.
TEST_F(LinkServices, WithoutAnAddressFieldTheAnswerToTheRequestIsItsReply)
{
    Use(false);
    m_protocol->GetConfig()->m_linkAddressLength = 0;
    m_device = std::make_unique<CZel101Dev>(m_protocol.get(), "D", 0x1234, 7);
    // 10H C CS 16H: no data, then link status, which answers nothing asked here.
    const auto fixed = [](uint8_t control) { return Bytes{0x10, control, control, 0x16}; };
    m_port.SetAnswer([&](const Bytes&) { return Cat({fixed(Fc::kLinkStatus), fixed(Fc::kNoData)}); });
    EXPECT_TRUE(m_link.RequestClass2(m_device.get()));
    EXPECT_EQ(m_link.m_received, Bytes{Fc::kNoData});
    EXPECT_EQ(m_link.m_strays, 1);
    EXPECT_EQ(m_port.GetWriteCount(), 1u);
    m_port.ClearWrites();
}

// An answer that came before the request went out (a late answer, or a copy of the last
// one) is not its reply: each request takes the answer the station gave to it.
TEST_F(LinkServices, AnswersReadBeforeTheRequestWentOutAreNoReply)
{
    Use(false);
    // Every answer comes twice, carrying the number of the request it answers.
    int request = 0;
    m_port.SetAnswer([&](const Bytes&) {
        const Bytes answer = Ft12(0x1234, {uint8_t(++request)}, Fc::kUserData);
        return Cat({answer, answer});
    });
    for (int i = 1; i <= 3; ++i)
        EXPECT_TRUE(m_link.RequestClass2(m_device.get())) << i;
    EXPECT_EQ(m_link.m_asdus, (std::vector<Bytes>{{1}, {2}, {3}}));
    EXPECT_EQ(m_link.m_strays, 2);

    // A late answer waiting in the port when the request goes out.
    m_port.SetAnswer(nullptr);
    m_link.m_strays = 0;
    m_port.Feed(Frame(Fc::kNoData));
    EXPECT_FALSE(m_link.RequestClass2(m_device.get()));
    EXPECT_EQ(m_link.m_strays, 2);  // the copy of the third answer and the late one
    EXPECT_EQ(m_link.m_linkDowns, 1);
}

// A balanced station whose own next request is waiting at every read does not keep the
// request from going again at its reply time-out, nor the wait from ending after the fifth.
TEST_F(LinkServices, WaitEndsAtItsTimeOutHoweverBusyTheOtherStationKeepsTheLink)
{
    // Each frame we write is answered with a burst of the station's own requests, and the
    // port never runs dry.
    CBusyStation station(m_port, 64);
    for (Service service : {Service::kStatus, Service::kTest}) {
        m_port.ClearWrites();
        m_link.m_linkDowns = 0;
        EXPECT_FALSE(service == Service::kStatus ? m_link.RequestLinkStatus(m_device.get())
                                                 : m_link.TestLink(m_device.get()));
        EXPECT_EQ(m_link.m_linkDowns, 1);
        // The five requests (the test's link layer only records the station's requests).
        EXPECT_EQ(m_port.GetWriteCount(), 5u);
    }
}

// The same wait without blocking: a poll takes at most its share of frames (and as many
// before a request it sends) and lets its caller go on, and the request still goes again
// at its time-out.
TEST_F(LinkServices, PollTakesAShareOfABusyLinkAndTheRequestStillGoesAgain)
{
    CBusyStation station(m_port, 4 * CZel101Link::kFramesPerPoll);
    CLinkExchange exchange = m_link.MakeExchange(m_device.get(), Fc::kRequestLinkStatus);
    int polls = 0;
    while (m_link.PollExchange(exchange)) {
        ++polls;
        EXPECT_LE(m_link.m_received.size(), size_t(polls) * 2 * CZel101Link::kFramesPerPoll);
    }
    station.Stop();
    EXPECT_FALSE(exchange.GetResult());
    EXPECT_EQ(m_port.GetWriteCount(), 5u);
    EXPECT_EQ(m_link.m_linkDowns, 1);
}

TEST_F(LinkServices, StoppedLinkEndsTheInitialisationWait)
{
    m_link.m_running = false;
    m_port.SetAnswer([](const Bytes&) { return Frame(0x49); });
    EXPECT_FALSE(m_link.RequestLinkStatus(m_device.get()));
    EXPECT_EQ(m_link.m_received, Bytes{0x49});
}

TEST_F(LinkServices, UserDataCarriesTheRecordsOctetsAndFlagsAndNoReplyNeverReads)
{
    m_port.SetAnswer(Acknowledge);
    EXPECT_TRUE(m_link.SendConfirmed(m_device.get(), Asdu(512)));
    EXPECT_TRUE(m_link.SendNoReply(m_device.get(), Asdu(0x40)));
    const std::vector<Bytes> writes = m_port.GetWrites();
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0],
              Ft12(0x1234, zel101test::Asdu(TypeId::kInterrogation, 1, Cause::kActivation, 7, {0, 0, 20}), 0xF3));
    EXPECT_EQ(writes[1],
              Ft12(0x1234, zel101test::Asdu(TypeId::kInterrogation, 1, Cause::kActivation, 7, {0, 0, 20}), 0xC4));
    // Written request, its reply, then the unconfirmed frame: the flags follow the record.
    EXPECT_EQ(m_link.m_reportedFlags, (std::vector<int32_t>{512, 0, 0x40}));
    // Only the confirmed service read: a look for what came before its request, then the
    // reply's six octets.
    EXPECT_EQ(m_port.GetReadCount(), 7);
}

// Writes that fail on a port still open are send errors, each of them.
TEST_F(LinkServices, FailedWritesAreFailures)
{
    m_port.SetWriteFails(true);
    EXPECT_FALSE(m_link.ReplyAck(m_device.get(), true));
    EXPECT_FALSE(m_link.ReplyUserData(m_device.get(), Asdu(0)));
    EXPECT_FALSE(m_link.SendNoReply(m_device.get(), Asdu(0)));
    EXPECT_FALSE(m_link.TestLink(m_device.get()));
    EXPECT_EQ(m_link.m_linkDowns, 1);
    EXPECT_FALSE(m_link.m_fcb);
    // No reply is waited for: only a look for what came before the request.
    EXPECT_EQ(m_port.GetReadCount(), 1);
    EXPECT_EQ(m_link.m_errors, std::vector<std::string>(4, LinkText::kSendError));
}

testing::Environment* const kTshark = testing::AddGlobalTestEnvironment(new CTsharkEnvironment);

}  // namespace
