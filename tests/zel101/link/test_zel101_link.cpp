// The FT1.2 link services over a scripted port: the control octet each service writes
// by its frame-count-bit rules, the repetition of unanswered requests, the wait of the
// initialisation services for their own answer, and the secondary replies. Every frame
// the services write is also decoded by tshark.
#include "zel101/link/zel101link.h"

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
    }
    void OnLinkDown(CZel101Dev*) override { ++m_linkDowns; }

    CScriptedPort& m_port;
    bool m_running = true;
    bool m_balanced = true;
    bool m_primary = true;
    bool m_fcb = false;
    bool m_class1 = false;
    std::vector<uint8_t> m_received;  // PRM << 6 | function code of each frame handed on
    std::vector<int32_t> m_reportedFlags;
    int m_linkDowns = 0;
};

using Bytes = std::vector<uint8_t>;

// A fixed-length frame from the other station to link address 0x1234.
Bytes Frame(uint8_t control)
{
    return Fixed(0x1234, control);
}

// The frame the test station answers with: link status to a status request, a positive
// confirmation to anything else.
Bytes Acknowledge(const Bytes& written)
{
    CZel101Frame request(nullptr);
    request.Parse(written.data(), uint32_t(written.size()));
    return Frame(request.m_control.m_function == Fc::kRequestLinkStatus ? Fc::kLinkStatus : Fc::kAck);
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
        {Service::kReset, true, true, true, false, 0xC0, true},
        {Service::kReset, true, false, true, false, 0x60, true},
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
    EXPECT_EQ(m_link.m_received, Bytes(4, Fc::kAck));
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
        // all, and the device is lost; what came meanwhile was handed on each time.
        {Service::kReset, ownStatusRequest, false, Bytes(5, 0x49), 1},
        {Service::kStatus, Frame(Fc::kNoData), false, Bytes(5, Fc::kNoData), 1},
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

TEST_F(LinkServices, UnexpectedReplyInUnbalancedModeIsHandedOnOnceAndEndsTheService)
{
    Use(false);
    m_port.SetAnswer([](const Bytes&) { return Frame(Fc::kNoData); });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(m_link.RequestLinkStatus(m_device.get()));
    EXPECT_EQ(m_link.m_received, Bytes{Fc::kNoData});
    EXPECT_EQ(m_port.GetWriteCount(), 1u);
    // No further read: the reply was the last octets the port gave.
    const int reads = m_port.GetReadCount();
    EXPECT_EQ(reads, 6);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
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
    // Only the confirmed service read: the reply's six octets.
    EXPECT_EQ(m_port.GetReadCount(), 6);
}

TEST_F(LinkServices, FailedWritesAreFailures)
{
    m_port.SetWriteFails(true);
    EXPECT_FALSE(m_link.ReplyAck(m_device.get(), true));
    EXPECT_FALSE(m_link.ReplyUserData(m_device.get(), Asdu(0)));
    EXPECT_FALSE(m_link.SendNoReply(m_device.get(), Asdu(0)));
    EXPECT_FALSE(m_link.TestLink(m_device.get()));
    EXPECT_EQ(m_link.m_linkDowns, 1);
    EXPECT_FALSE(m_link.m_fcb);
    EXPECT_EQ(m_port.GetReadCount(), 0);
}

testing::Environment* const kTshark = testing::AddGlobalTestEnvironment(new CTsharkEnvironment);

}  // namespace
