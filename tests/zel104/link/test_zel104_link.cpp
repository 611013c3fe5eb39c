// The APCI link over loopback TCP: data transfer between our two ends, flow control and
// every timer rule against scripted peers with a fake clock, bad input, and stopping.
#include "framework/linktexts.h"
#include "tests/zel104/link/linkends.h"
#include "tests/zel104/link/rawpeer.h"
#include "tests/zel104/tsharkapci.h"
#include "zel104/frame/texts104.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <thread>

using namespace zel104test;
using namespace Zel104;

namespace {

// Builds a data node from the test ASDU with the marker in its fourth octet; the tests read
// GetData()[3] to check the order in which ASDUs arrive.
CDataNode AsduNode(uint8_t marker)
{
    const std::vector<uint8_t> bytes = Apdu::TestAsdu(marker);
    return CDataNode(CTimeVal(), bytes.data(), uint32_t(bytes.size()), kUndetermined);
}

// Our client end against a scripted server peer, in data transfer.
struct ClientAgainstPeer {
    // The steps run in a set order and the first failure returns false. Parameters are set before
    // the link opens. The client dials and opens the link, which sends STARTDT act. The peer
    // accepts, checks that act and confirms it. Only then does the client reach data transfer.
    bool Start(const LinkParams& params = {})
    {
        role.Start();
        client.SetParams(params);
        const int port = Listen(listener);
        if (port == 0 || !client.Open(&role, port) || !peer.Accept(listener))
            return false;
        // The client's StartTransfer sends STARTDT act, so this must be the first APDU the peer
        // reads.
        const auto act = peer.Receive();
        if (!act || !Apdu::IsU(*act, Apdu::kStartDtAct) || !peer.Send(Apdu::U(Apdu::kStartDtCon)))
            return false;
        return WaitUntil([&] { return client.GetState() == kLinkDataTransfer; });
    }

    // Members are built in declaration order and destroyed in reverse. The clock and role
    // therefore exist before the client reads them, and the client's destructor stops the link
    // before they go.
    CFakeClock clock;
    CTestRole role{kProtocolMaster};
    LibSocket::OvTcpListen listener;
    // The time source captures the clock's this pointer, so the clock must outlive the client.
    CClientEnd client{clock.Source()};
    CRawPeer peer;
};

// Our client end, connecting again after every loss, and the listener it connects to.
struct ReconnectingClient {
    // With m_reconnect set, the client's Connect override dials again after every lost connection.
    ReconnectingClient()
    {
        role.Start();
        client.m_reconnect = true;
    }
    // If Listen fails it returns port 0, and the client is asked to dial that port.
    bool Open() { return client.Open(&role, Listen(listener)); }
    // Accepts the next connection and confirms its STARTDT act: true once in data transfer.
    bool AcceptStarted(CRawPeer& peer)
    {
        // Any first APDU is taken as the STARTDT act here; unlike ClientAgainstPeer, it is not
        // checked.
        return peer.Accept(listener) && peer.Receive() && peer.Send(Apdu::U(Apdu::kStartDtCon)) &&
               WaitUntil([&] { return client.GetState() == kLinkDataTransfer; });
    }

    CFakeClock clock;
    CTestRole role{kProtocolMaster};
    LibSocket::OvTcpListen listener;
    CClientEnd client{clock.Source()};
};

// Our server end against a scripted client peer that has started data transfer.
struct ServerAgainstPeer {
    // With fakeClock false, the end built from the fake clock is replaced by one on the default
    // source. This must happen before the parameters are set, or they would go to the discarded
    // end. The peer connects before Accept so that the connection is already waiting when the
    // server end accepts within its 5000 ms.
    bool Start(const LinkParams& params = {}, bool fakeClock = true)
    {
        if (!fakeClock)
            server = std::make_unique<CServerEnd>();
        role.Start();
        server->SetParams(params);
        const int port = Listen(listener);
        if (port == 0 || !peer.Connect(port) || !server->Open(&role, listener))
            return false;
        // The server end's StartTransfer returns true, so it is already in data transfer; it
        // answers this act with a confirmation.
        if (!peer.Send(Apdu::U(Apdu::kStartDtAct)))
            return false;
        const auto con = peer.Receive();
        return con && Apdu::IsU(*con, Apdu::kStartDtCon);
    }

    // The octets our end read, record by record, joined.
    std::vector<uint8_t> ReadOctets()
    {
        // For the slave role, downlink records are the octets the server end read, both parsed and
        // rejected. Joining them shows whether every received octet was reported once and in
        // order.
        std::vector<uint8_t> all;
        for (const SeenFrame& f : role.m_recorder.Frames())
            if (f.direction == kDownlink)
                all.insert(all.end(), f.bytes.begin(), f.bytes.end());
        return all;
    }

    CFakeClock clock;
    CTestRole role{kProtocolSlave};
    LibSocket::OvTcpListen listener;
    // Held by pointer so Start can swap in an end on the real clock. By default it reads the fake
    // clock declared just above.
    std::unique_ptr<CServerEnd> server = std::make_unique<CServerEnd>(clock.Source());
    CRawPeer peer;
};

// Collects the raw octets of every record of one direction, kept in the order they were reported.
std::vector<std::vector<uint8_t>> WrittenApdus(CTestRole& role, int32_t direction)
{
    std::vector<std::vector<uint8_t>> apdus;
    for (const SeenFrame& f : role.m_recorder.Frames())
        if (f.direction == direction)
            apdus.push_back(f.bytes);
    return apdus;
}

}  // namespace

// Both ends queue 40 ASDUs at the same time, one from a second thread. Then each end must take
// them back in marker order. The fake clock never moves here, so no timer interferes.
TEST(Zel104Link, TwoEndsPassAsdusEachWayInOrderAndTsharkReadsEveryFrameWritten)
{
    CLinkPair pair;
    ASSERT_TRUE(pair.Start());
    constexpr int kCount = 40;
    std::thread sender([&] {
        for (int i = 0; i < kCount; ++i)
            EXPECT_GT(pair.server.QueueAsdu(AsduNode(uint8_t(i)), 5000), 0);
    });
    for (int i = 0; i < kCount; ++i)
        EXPECT_GT(pair.client.QueueAsdu(AsduNode(uint8_t(i)), 5000), 0);
    sender.join();
    for (int i = 0; i < kCount; ++i) {
        CDataNode atServer;
        CDataNode atClient;
        ASSERT_GT(pair.server.TakeAsdu(atServer, 5000), 0);
        ASSERT_GT(pair.client.TakeAsdu(atClient, 5000), 0);
        EXPECT_EQ(atServer.GetData()[3], i);
        EXPECT_EQ(atClient.GetData()[3], i);
    }
    EXPECT_TRUE(pair.client.Errors().empty());
    EXPECT_TRUE(pair.server.Errors().empty());
    // One link reset for the one connection the pair made.
    EXPECT_EQ(pair.master.m_resets, 1);
    // The other U frames: a test frame answered, then a stop confirmed.
    EXPECT_TRUE(pair.client.SendTestFr(false));
    EXPECT_TRUE(WaitUntil([&] { return pair.master.m_recorder.Count(kUplink, kApciTestCon) == 1; }));
    EXPECT_TRUE(pair.client.SendStopDt(false));
    EXPECT_TRUE(WaitUntil([&] { return pair.master.m_recorder.Count(kUplink, kApciStopCon) == 1; }));
    // The server end reports the stop after its confirmation has left.
    EXPECT_TRUE(WaitUntil([&] { return pair.server.HasError(Text::kRemoteStop); }));
    pair.client.Stop();
    pair.server.Stop();
    // The check is skipped only after the link checks above have run, so those run without tshark
    // too.
    if (!TsharkTest::HaveTshark())
        GTEST_SKIP() << "tshark and text2pcap are needed";
    // Master downlink records are what the client wrote and slave uplink records are what the
    // server wrote. Together they are every frame written on the connection.
    std::vector<std::vector<uint8_t>> written = WrittenApdus(pair.master, kDownlink);
    const std::vector<std::vector<uint8_t>> fromServer = WrittenApdus(pair.slave, kUplink);
    written.insert(written.end(), fromServer.begin(), fromServer.end());
    ExpectTsharkAgrees(written);
}

TEST(Zel104Link, StopsSendingAtKThenReportsT1OfTheFramesSentTogether)
{
    ClientAgainstPeer t;
    ASSERT_TRUE(t.Start());
    std::thread app([&] {
        for (int i = 0; i < 13; ++i)
            t.client.QueueAsdu(AsduNode(uint8_t(i)), 2000);
    });
    for (int i = 0; i < 12; ++i) {
        const auto apdu = t.peer.Receive();
        ASSERT_TRUE(apdu && Apdu::IsI(*apdu));
        EXPECT_EQ(Apdu::SendSeq(*apdu), i);
    }
    app.join();
    // The thirteenth frame stays back while twelve are unacknowledged.
    EXPECT_TRUE(t.peer.Quiet(300));
    // At 12999 ms on the fake clock t1 is not yet due; the error comes at 13000, which is (12 + 1)
    // * 1000 for the default t1.
    t.clock.Advance(12999);
    EXPECT_TRUE(t.peer.Quiet(300));
    EXPECT_TRUE(t.client.Errors().empty());
    t.clock.Advance(1);
    EXPECT_TRUE(WaitUntil([&] { return t.client.HasError(Text::kT1IFrameTimeout); }));
}

// Each I frame is timed from its own sending, at either end of the connection: a peer that
// acknowledges nothing while I frames go out less than t1 apart sees the connection end t1
// after the first of them, not t1 after the last.
TEST(Zel104Link, T1RunsFromTheOldestUnacknowledgedFrameAtBothEnds)
{
    // Three frames, 5000 ms apart: the last leaves 10000 ms after the first.
    constexpr int kFrames = 3;
    constexpr int64_t kGapMs = 5000;  // well below the default t1 of 12 s
    // The interval timers fall due once more whole seconds than their period have passed.
    const int64_t t1DueMs = (int64_t(LinkParams().m_t1) + 1) * 1000;
    // The last frame must go out before t1 of the first falls due, or the test could not tell the
    // first from the last.
    ASSERT_LT(kGapMs * (kFrames - 1), t1DueMs);
    // The same script runs against the connecting end and then against the accepting end. Each
    // pass builds fresh fixtures.
    for (const bool connecting : {true, false}) {
        SCOPED_TRACE(connecting ? "connecting end" : "accepting end");
        ClientAgainstPeer client;
        ServerAgainstPeer server;
        ASSERT_TRUE(connecting ? client.Start() : server.Start());
        CTestLinkEnd& end = connecting ? static_cast<CTestLinkEnd&>(client.client) : *server.server;
        CRawPeer& peer = connecting ? client.peer : server.peer;
        CFakeClock& clock = connecting ? client.clock : server.clock;
        for (int i = 0; i < kFrames; ++i) {
            if (i > 0)
                clock.Advance(kGapMs);
            ASSERT_GT(end.QueueAsdu(AsduNode(uint8_t(i)), 5000), 0);
            const auto apdu = peer.Receive();
            ASSERT_TRUE(apdu && Apdu::IsI(*apdu));
        }
        // Just before t1 of the first frame nothing has ended.
        clock.Advance(t1DueMs - kGapMs * (kFrames - 1) - 1);
        EXPECT_TRUE(peer.Quiet(300));
        EXPECT_TRUE(end.Errors().empty());
        clock.Advance(1);
        EXPECT_TRUE(WaitUntil([&] { return end.HasError(Text::kT1IFrameTimeout); }));
        // Exactly one error: the t1 timeout, with nothing else before or after it.
        EXPECT_EQ(end.Errors().size(), 1u);
    }
}

TEST(Zel104Link, AcknowledgesAtWAtOnceAndFewerT2AfterTheFirstOfThem)
{
    ServerAgainstPeer t;
    ASSERT_TRUE(t.Start());
    uint16_t ns = 0;
    for (int i = 0; i < 8; ++i)
        ASSERT_TRUE(t.peer.Send(Apdu::I(ns++, 0, Apdu::TestAsdu())));
    auto ack = t.peer.Receive();
    ASSERT_TRUE(ack && Apdu::IsS(*ack));
    EXPECT_EQ(Apdu::RecvSeq(*ack), 8);

    // T2 runs from the first unacknowledged frame: a later one does not put it off.
    ASSERT_TRUE(t.peer.Send(Apdu::I(ns++, 0, Apdu::TestAsdu())));
    // The clock is only advanced once the server end has counted the frame, so its T2 starts
    // before the advance.
    ASSERT_TRUE(WaitUntil([&] { return t.server->GetCounters().m_unackedReceived == 1; }));
    t.clock.Advance(3000);
    ASSERT_TRUE(t.peer.Send(Apdu::I(ns++, 0, Apdu::TestAsdu())));
    ASSERT_TRUE(WaitUntil([&] { return t.server->GetCounters().m_unackedReceived == 2; }));
    // 5999 ms after the first unacknowledged frame: no S frame yet, even though the second frame
    // came 3000 ms later.
    t.clock.Advance(2999);
    EXPECT_TRUE(t.peer.Quiet(300));
    t.clock.Advance(1);
    // At 6000 ms one S frame acknowledges both frames, N(R) 10, and no second one follows.
    ack = t.peer.Receive();
    ASSERT_TRUE(ack && Apdu::IsS(*ack));
    EXPECT_EQ(Apdu::RecvSeq(*ack), 10);
    EXPECT_TRUE(t.peer.Quiet(300));
    EXPECT_TRUE(t.server->Errors().empty());
}

TEST(Zel104Link, SendsTestFrameAfterT3AndReportsAnUnansweredOneAfterT1)
{
    ClientAgainstPeer t;
    ASSERT_TRUE(t.Start());
    // The link is idle after STARTDT con. Nothing goes out at 15999 ms on the fake clock; the test
    // frame comes at 16000.
    t.clock.Advance(15999);
    EXPECT_TRUE(t.peer.Quiet(300));
    t.clock.Advance(1);
    const auto test = t.peer.Receive();
    ASSERT_TRUE(test && Apdu::IsU(*test, Apdu::kTestFrAct));
    // While it is unanswered T3 sends no other.
    t.clock.Advance(12999);
    EXPECT_TRUE(t.peer.Quiet(300));
    EXPECT_TRUE(t.client.Errors().empty());
    t.clock.Advance(1);
    EXPECT_TRUE(WaitUntil([&] { return t.client.HasError(Text::kT1TestTimeout); }));
    EXPECT_EQ(t.client.Errors().size(), 1u);
}

// The peer holds back STARTDT con and sends TESTFR act first. The client must confirm it while
// still starting, then enter data transfer once the con arrives.
TEST(Zel104Link, AnswersTestFrameWhileWaitingForStartDtConfirmation)
{
    CFakeClock clock;
    CTestRole role{kProtocolMaster};
    role.Start();
    LibSocket::OvTcpListen listener;
    CClientEnd client{clock.Source()};
    CRawPeer peer;
    const int port = Listen(listener);
    ASSERT_TRUE(client.Open(&role, port));
    ASSERT_TRUE(peer.Accept(listener));
    auto act = peer.Receive();
    ASSERT_TRUE(act && Apdu::IsU(*act, Apdu::kStartDtAct));
    ASSERT_TRUE(peer.Send(Apdu::U(Apdu::kTestFrAct)));
    const auto con = peer.Receive();
    ASSERT_TRUE(con && Apdu::IsU(*con, Apdu::kTestFrCon));
    EXPECT_EQ(client.GetState(), kLinkStarting);
    ASSERT_TRUE(peer.Send(Apdu::U(Apdu::kStartDtCon)));
    EXPECT_TRUE(WaitUntil([&] { return client.GetState() == kLinkDataTransfer; }));
    EXPECT_TRUE(client.Errors().empty());
}

TEST(Zel104Link, ConfirmsStopDtAfterAcknowledgingAndReportsIt)
{
    ServerAgainstPeer t;
    ASSERT_TRUE(t.Start());
    ASSERT_TRUE(t.peer.Send(Apdu::I(0, 0, Apdu::TestAsdu())));
    ASSERT_TRUE(t.peer.Send(Apdu::U(Apdu::kStopDtAct)));
    const auto ack = t.peer.Receive();
    ASSERT_TRUE(ack && Apdu::IsS(*ack));
    EXPECT_EQ(Apdu::RecvSeq(*ack), 1);
    const auto con = t.peer.Receive();
    ASSERT_TRUE(con && Apdu::IsU(*con, Apdu::kStopDtCon));
    EXPECT_TRUE(WaitUntil([&] { return t.server->HasError(Text::kRemoteStop); }));
    EXPECT_EQ(t.server->Errors().size(), 1u);
}

TEST(Zel104Link, ChecksTheSequenceNumbersOfReceivedFrames)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> apdu;
        const char* error;  // null: none
        uint32_t unackedAfter;
        bool queued;
    };
    // For example, S(2) acknowledges frames 0 and 1 and leaves one unacknowledged. I(0, 3) has the
    // expected N(S) 0 and acknowledges all three. I(1, 0) breaks the expected N(S) of 0, and S(4)
    // or N(R) 4 points beyond V(S) 3.
    const std::vector<Case> cases = {
        {"S acknowledging all", Apdu::S(3), nullptr, 0, false},
        {"S acknowledging two", Apdu::S(2), nullptr, 1, false},
        {"S beyond V(S)", Apdu::S(4), Text::kSRecvOrder, 3, false},
        {"I in order", Apdu::I(0, 3, Apdu::TestAsdu()), nullptr, 0, true},
        {"I with a wrong N(S)", Apdu::I(1, 0, Apdu::TestAsdu()), Text::kISendOrder, 3, false},
        {"I with N(R) beyond V(S)", Apdu::I(0, 4, Apdu::TestAsdu()), Text::kIRecvOrder, 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClientAgainstPeer t;
        ASSERT_TRUE(t.Start());
        for (int i = 0; i < 3; ++i)
            ASSERT_GT(t.client.QueueAsdu(AsduNode(uint8_t(i)), 2000), 0);
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(t.peer.Receive());
        ASSERT_TRUE(t.peer.Send(c.apdu));
        if (c.error != nullptr) {
            EXPECT_TRUE(WaitUntil([&] { return t.client.HasError(c.error); }));
            EXPECT_EQ(t.client.Errors().size(), 1u);
        } else {
            EXPECT_TRUE(WaitUntil([&] { return t.client.GetCounters().m_unackedSent == c.unackedAfter; }));
            EXPECT_TRUE(t.client.Errors().empty());
        }
        // After an error the count stays at 3: the bad frame acknowledges nothing.
        EXPECT_EQ(t.client.GetCounters().m_unackedSent, c.unackedAfter);
        CDataNode asdu;
        EXPECT_EQ(t.client.TakeAsdu(asdu, 200) > 0, c.queued);
    }
}

TEST(Zel104Link, WrapsTheSequenceNumbersAfter32768FramesEachWay)
{
    // The pair reads the real clock, so t1, t2 and t3 run in real time while the frames flow.
    CLinkPair pair(false);
    ASSERT_TRUE(pair.Start());
    // 32768 + 100 frames wrap each 15-bit number once and leave V(S) and V(R) at 32868 % 32768 =
    // 100.
    constexpr int kCount = 32768 + 100;
    // Each direction has its own taking thread. Both directions run at once, the uplink on a
    // second thread.
    const auto pump = [](CZel104Link& from, CZel104Link& to) {
        std::thread take([&] {
            for (int i = 0; i < kCount; ++i) {
                CDataNode asdu;
                ASSERT_GT(to.TakeAsdu(asdu, 10000), 0) << i;
                // The marker is the frame index cut to eight bits, so it repeats every 256 frames.
                ASSERT_EQ(asdu.GetData()[3], uint8_t(i)) << i;
            }
        });
        for (int i = 0; i < kCount; ++i)
            ASSERT_GT(from.QueueAsdu(AsduNode(uint8_t(i)), 10000), 0) << i;
        take.join();
    };
    std::thread up([&] { pump(pair.server, pair.client); });
    pump(pair.client, pair.server);
    up.join();
    EXPECT_TRUE(pair.client.Errors().empty());
    EXPECT_TRUE(pair.server.Errors().empty());
    EXPECT_TRUE(WaitUntil([&] {
        const auto c = pair.client.GetCounters();
        return c.m_vs == kCount % 32768 && c.m_vr == kCount % 32768;
    }));
}

TEST(Zel104Link, GathersAFrameSplitOverSegmentsFarApart)
{
    ServerAgainstPeer t;
    ASSERT_TRUE(t.Start());
    // The first segment ends after the start octet, the length and three control octets. The other
    // three octets follow 300 ms later on the real clock.
    const std::vector<uint8_t> frame = Apdu::I(0, 0, Apdu::TestAsdu(7));
    ASSERT_TRUE(t.peer.Send(std::vector<uint8_t>(frame.begin(), frame.begin() + 5)));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(t.peer.Send(std::vector<uint8_t>(frame.begin() + 5, frame.end())));
    CDataNode asdu;
    ASSERT_GT(t.server->TakeAsdu(asdu, 5000), 0);
    EXPECT_EQ(asdu.GetData()[3], 7);
    // Bit 0 of a record's flags marks a rejected record; here no part of the split frame may be
    // rejected.
    for (const SeenFrame& f : t.role.m_recorder.Frames())
        EXPECT_EQ(f.flags & 1, 0) << f.summary;
    EXPECT_TRUE(t.server->Errors().empty());
}

TEST(Zel104Link, QueueAsduFailsSoonAfterAStop)
{
    ClientAgainstPeer t;
    LinkParams params;
    params.m_k = 1;
    ASSERT_TRUE(t.Start(params));
    ASSERT_GT(t.client.QueueAsdu(AsduNode(0), 2000), 0);
    ASSERT_TRUE(t.peer.Receive());
    ASSERT_GT(t.client.QueueAsdu(AsduNode(1), 2000), 0);  // waits in the send queue: K reached
    std::atomic<int> result{1};
    std::atomic<bool> done{false};
    std::thread app([&] {
        result = t.client.QueueAsdu(AsduNode(2), -1);
        done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(done);
    // Without a time limit the write waits for room that never comes: only the stop ends it.
    t.client.RequestStop();
    // A thread still blocked cannot be joined, so the test aborts instead of hanging.
    if (!WaitUntil([&] { return done.load(); })) {
        ADD_FAILURE() << "QueueAsdu still waits after the stop";
        std::abort();
    }
    app.join();
    // The stop makes the blocked QueueAsdu return -1. A TakeAsdu without a time limit then also
    // returns -1 at once.
    EXPECT_EQ(result, -1);
    CDataNode asdu;
    EXPECT_EQ(t.client.TakeAsdu(asdu, -1), -1);
    t.client.Stop();
}

TEST(Zel104Link, BadInputGetsAClearTextAndLosesNothing)
{
    struct Case {
        const char* name;
        std::vector<std::vector<uint8_t>> segments;
        bool closeAfter;
        std::vector<std::string> rejected;  // summaries of the rejected records, in order
        int queued;
    };
    const std::vector<uint8_t> i0 = Apdu::I(0, 0, Apdu::TestAsdu(0));
    const std::vector<uint8_t> i1 = Apdu::I(1, 0, Apdu::TestAsdu(1));
    std::vector<uint8_t> between = {0x01, 0x02};
    between.insert(between.end(), i0.begin(), i0.end());
    between.insert(between.end(), {0xFF, 0x16});
    between.insert(between.end(), i1.begin(), i1.end());
    std::vector<uint8_t> shortLength = {0x68, 0x03};
    shortLength.insert(shortLength.end(), i0.begin(), i0.end());
    std::vector<uint8_t> promise = i0;
    promise.insert(promise.end(), {0x68, 0x0E, 0x02, 0x00, 0x00, 0x00, 104});
    const std::vector<Case> cases = {
        {"garbage before and between", {between}, false, {Text::kBadStart, Text::kBadStart}, 2},
        {"length 3", {shortLength}, false, {Text::kBadLength}, 1},
        {"a length promising more, then a close", {promise}, true, {"短帧(缺失:应用服务数据单元)"}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServerAgainstPeer t;
        ASSERT_TRUE(t.Start());
        // The record stream starts with the STARTDT act that Start sent, so the expected octets do
        // too.
        std::vector<uint8_t> sent = Apdu::U(Apdu::kStartDtAct);
        for (const std::vector<uint8_t>& segment : c.segments) {
            ASSERT_TRUE(t.peer.Send(segment));
            sent.insert(sent.end(), segment.begin(), segment.end());
        }
        for (int i = 0; i < c.queued; ++i) {
            CDataNode asdu;
            ASSERT_GT(t.server->TakeAsdu(asdu, 5000), 0);
            EXPECT_EQ(asdu.GetData()[3], i);
        }
        if (c.closeAfter) {
            t.peer.Close();
            EXPECT_TRUE(WaitUntil([&] { return t.server->HasError(LinkText::kReceiveError); }));
        }
        // Every octet the peer sent must appear in the records exactly once and in order, whether
        // parsed or rejected.
        EXPECT_TRUE(WaitUntil([&] { return t.ReadOctets().size() == sent.size(); }));
        EXPECT_EQ(t.ReadOctets(), sent);
        std::vector<std::string> rejected;
        for (const SeenFrame& f : t.role.m_recorder.Frames())
            if (f.direction == kDownlink && (f.flags & 1) != 0)
                rejected.push_back(f.summary);
        EXPECT_EQ(rejected, c.rejected);
        // At most one error is allowed: the receive error of the case that closes the connection.
        EXPECT_LE(t.server->Errors().size(), 1u);
    }
}

TEST(Zel104Link, FloodsOfGarbageAndOfIFramesStayBoundedAndInOrder)
{
    ServerAgainstPeer t;
    LinkParams params;
    ASSERT_TRUE(t.Start(params));
    const std::vector<uint8_t> garbage(1 << 20, 0x00);
    ASSERT_TRUE(t.peer.Send(garbage));
    constexpr int kFrames = 3000;
    std::vector<uint8_t> flood;
    for (int i = 0; i < kFrames; ++i) {
        const std::vector<uint8_t> frame = Apdu::I(uint16_t(i), 0, Apdu::TestAsdu(uint8_t(i)));
        flood.insert(flood.end(), frame.begin(), frame.end());
    }
    ASSERT_TRUE(t.peer.Send(flood));
    // A megabyte of garbage is parsed octet by octet before the first frame: on a slow or
    // busy machine that takes a while.
    for (int i = 0; i < kFrames; ++i) {
        CDataNode asdu;
        ASSERT_GT(t.server->TakeAsdu(asdu, 60000), 0) << i;
        ASSERT_EQ(asdu.GetData()[3], uint8_t(i));
    }
    const size_t expected = Apdu::U(Apdu::kStartDtAct).size() + garbage.size() + flood.size();
    EXPECT_TRUE(WaitUntil([&] { return t.ReadOctets().size() == expected; }));
    // No single record may exceed 4096 octets, however long the garbage run.
    for (const SeenFrame& f : t.role.m_recorder.Frames())
        EXPECT_LE(f.bytes.size(), 4096u);
    EXPECT_TRUE(t.server->Errors().empty());
}

// A peer as IEC 60870-5-104 describes it: it sends an I frame every 0.5 s and closes the
// connection once its oldest unacknowledged I frame has waited 3 s (its t1).
TEST(Zel104Link, AStandardPeerSendingSteadilyIsAcknowledgedWithinItsT1)
{
    ServerAgainstPeer t;
    LinkParams params;
    // t2 of one second keeps the acknowledgements well within the peer's 3 s t1. The end reads the
    // real clock.
    params.m_t2 = 1;
    ASSERT_TRUE(t.Start(params, false));
    using Clock = std::chrono::steady_clock;
    // Each entry pairs an unacknowledged N(S) with its real send time, oldest first.
    std::deque<std::pair<uint16_t, Clock::time_point>> unacked;
    uint16_t ns = 0;
    const auto end = Clock::now() + std::chrono::seconds(10);
    bool dropped = false;
    while (Clock::now() < end && !dropped) {
        ASSERT_TRUE(t.peer.Send(Apdu::I(ns, 0, Apdu::TestAsdu(uint8_t(ns)))));
        unacked.emplace_back(ns, Clock::now());
        ++ns;
        const auto next = Clock::now() + std::chrono::milliseconds(500);
        while (Clock::now() < next) {
            const int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now()).count());
            // Waits for whatever comes during the rest of the 500 ms, at least 1 ms per try.
            const auto apdu = t.peer.Receive(std::max(left, 1));
            if (apdu && Apdu::IsS(*apdu)) {
                // An S frame acknowledges every N(S) below its N(R). No wrap is possible here,
                // because ns stays small.
                while (!unacked.empty() && unacked.front().first < Apdu::RecvSeq(*apdu))
                    unacked.pop_front();
            }
            if (!unacked.empty() && Clock::now() - unacked.front().second > std::chrono::seconds(3))
                dropped = true;
        }
    }
    EXPECT_FALSE(dropped);
    // Ten seconds at one frame per 500 ms is about twenty frames; 19 allows for the time the loop
    // itself takes.
    EXPECT_GE(ns, 19);
    EXPECT_TRUE(t.server->Errors().empty());
}

namespace {

// A client end whose read throws once in data transfer.
class CThrowingClient : public CClientEnd {
public:
    using CClientEnd::CClientEnd;
    // Stopping here ends the link's tasks while this class's Read override is still in place.
    ~CThrowingClient() override { Stop(); }
    std::atomic<bool> m_throw{false};

protected:
    int Read(char* buffer, int length, int ms) override
    {
        // exchange clears the flag, so only the first read in data transfer throws; later reads go
        // to the socket.
        if (GetState() == kLinkDataTransfer && m_throw.exchange(false))
            throw std::runtime_error("read failed in a test");
        return CClientEnd::Read(buffer, length, ms);
    }
};

}  // namespace

TEST(Zel104Link, AStepThatThrowsIsReportedAndTheLinkConnectsAgain)
{
    CFakeClock clock;
    CTestRole role{kProtocolMaster};
    role.Start();
    LibSocket::OvTcpListen listener;
    CThrowingClient client{clock.Source()};
    client.m_reconnect = true;
    const int port = Listen(listener);
    ASSERT_TRUE(client.Open(&role, port));
    for (int connection = 0; connection < 2; ++connection) {
        CRawPeer peer;
        ASSERT_TRUE(peer.Accept(listener));
        const auto act = peer.Receive();
        ASSERT_TRUE(act && Apdu::IsU(*act, Apdu::kStartDtAct));
        ASSERT_TRUE(peer.Send(Apdu::U(Apdu::kStartDtCon)));
        ASSERT_TRUE(WaitUntil([&] { return client.GetState() == kLinkDataTransfer; }));
        if (connection == 0) {
            client.m_throw = true;
            // The exception's message is reported as the link error. Because m_reconnect is set,
            // the client then dials the listener again.
            ASSERT_TRUE(WaitUntil([&] { return client.HasError("read failed in a test"); }));
        }
    }
    EXPECT_TRUE(client.IsRunning());
    // Both connections reached data transfer: two resets, and the link still runs.
    EXPECT_EQ(role.m_resets, 2);
}

TEST(Zel104Link, AnErrorEndsTheWorkOfItsRun)
{
    ServerAgainstPeer t;
    ASSERT_TRUE(t.Start());
    std::vector<uint8_t> segment = Apdu::I(1, 0, Apdu::TestAsdu());  // N(S) should be 0
    const std::vector<uint8_t> test = Apdu::U(Apdu::kTestFrAct);
    const std::vector<uint8_t> next = Apdu::I(2, 0, Apdu::TestAsdu());
    segment.insert(segment.end(), test.begin(), test.end());
    segment.insert(segment.end(), next.begin(), next.end());
    ASSERT_TRUE(t.peer.Send(segment));
    EXPECT_TRUE(WaitUntil([&] { return t.server->HasError(Text::kISendOrder); }));
    EXPECT_TRUE(t.peer.Quiet(300));
    EXPECT_EQ(t.server->Errors().size(), 1u);
    CDataNode asdu;
    EXPECT_LE(t.server->TakeAsdu(asdu, 100), 0);
}

TEST(Zel104Link, TheHostsTestFrameDoesNotWaitForALinkBusyStarting)
{
    CFakeClock clock;
    CTestRole role{kProtocolMaster};
    role.Start();
    LibSocket::OvTcpListen listener;
    CClientEnd client{clock.Source()};
    CRawPeer peer;
    ASSERT_TRUE(client.Open(&role, Listen(listener)));
    ASSERT_TRUE(peer.Accept(listener));
    const auto act = peer.Receive();
    ASSERT_TRUE(act && Apdu::IsU(*act, Apdu::kStartDtAct));
    // The receive task holds the link mutex while it waits up to t0 for STARTDT con; the
    // host's test frame, written by the send task, goes out meanwhile.
    EXPECT_TRUE(client.RequestTestFr());
    const auto test = peer.Receive();
    ASSERT_TRUE(test && Apdu::IsU(*test, Apdu::kTestFrAct));
    EXPECT_EQ(client.GetState(), kLinkStarting);
    client.RequestStop();
    EXPECT_FALSE(client.RequestTestFr()) << "nothing is asked of a stopping link";
}

TEST(Zel104Link, UsesKAndWOfAtLeastOne)
{
    ServerAgainstPeer t;
    LinkParams params;
    params.m_k = 0;
    params.m_w = -5;
    ASSERT_TRUE(t.Start(params));
    ASSERT_TRUE(t.peer.Send(Apdu::I(0, 0, Apdu::TestAsdu())));
    const auto ack = t.peer.Receive();
    ASSERT_TRUE(ack && Apdu::IsS(*ack));
    EXPECT_EQ(Apdu::RecvSeq(*ack), 1);
    std::thread app([&] {
        for (int i = 0; i < 2; ++i)
            t.server->QueueAsdu(AsduNode(uint8_t(i)), 2000);
    });
    const auto first = t.peer.Receive();
    ASSERT_TRUE(first && Apdu::IsI(*first));
    EXPECT_TRUE(t.peer.Quiet(300));
    // Acknowledging the first frame lets the second out with N(S) 1.
    ASSERT_TRUE(t.peer.Send(Apdu::S(1)));
    const auto second = t.peer.Receive();
    ASSERT_TRUE(second && Apdu::IsI(*second));
    EXPECT_EQ(Apdu::SendSeq(*second), 1);
    app.join();
}

TEST(Zel104Link, APausedOwnerKeepsTheApplicationWaitingAndTheLinkIdle)
{
    CLinkPair pair;
    ASSERT_TRUE(pair.Start());
    // While the master is paused, one ASDU can still be queued. A second times out with 0, and the
    // server receives nothing.
    ASSERT_TRUE(pair.master.Pause(true));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // a run in progress ends
    EXPECT_GT(pair.client.QueueAsdu(AsduNode(0), 100), 0);
    EXPECT_EQ(pair.client.QueueAsdu(AsduNode(1), 300), 0);
    CDataNode asdu;
    EXPECT_EQ(pair.server.TakeAsdu(asdu, 300), 0);
    ASSERT_TRUE(pair.master.Pause(false));
    // After the pause, the second ASDU is accepted and both arrive in order.
    EXPECT_GT(pair.client.QueueAsdu(AsduNode(1), 5000), 0);
    for (int i = 0; i < 2; ++i) {
        ASSERT_GT(pair.server.TakeAsdu(asdu, 5000), 0);
        EXPECT_EQ(asdu.GetData()[3], i);
    }
}

TEST(Zel104Link, ANewConnectionReportsTheOctetsLeftFromTheLastAsAShortFrame)
{
    ReconnectingClient t;
    CClientEnd& client = t.client;
    ASSERT_TRUE(t.Open());
    CRawPeer first;
    ASSERT_TRUE(t.AcceptStarted(first));
    // STOPDT act followed by the first four octets of a header announcing 14. The stop ends the
    // connection with those octets still unparsed.
    std::vector<uint8_t> segment = Apdu::U(Apdu::kStopDtAct);
    segment.insert(segment.end(), {0x68, 0x0E, 0x00, 0x00});
    ASSERT_TRUE(first.Send(segment));
    ASSERT_TRUE(WaitUntil([&] { return client.HasError(Text::kRemoteStop); }));
    CRawPeer second;
    ASSERT_TRUE(second.Accept(t.listener));
    const auto act = second.Receive();
    ASSERT_TRUE(act && Apdu::IsU(*act, Apdu::kStartDtAct));
    // Read after the second connection has sent its STARTDT act. The leftover octets must show up
    // as one rejected uplink record holding exactly those four octets.
    std::vector<SeenFrame> rejected;
    for (const SeenFrame& f : t.role.m_recorder.Frames())
        if (f.direction == kUplink && (f.flags & 1) != 0)
            rejected.push_back(f);
    ASSERT_EQ(rejected.size(), 1u);
    EXPECT_EQ(rejected[0].summary, "短帧(缺失:控制域3)");
    EXPECT_EQ(rejected[0].bytes, std::vector<uint8_t>({0x68, 0x0E, 0x00, 0x00}));
}

namespace {

// A client end that counts its connection attempts.
class CCountingClient : public CClientEnd {
public:
    using CClientEnd::CClientEnd;
    ~CCountingClient() override { Stop(); }
    std::atomic<int> m_attempts{0};

protected:
    // Counts every attempt, refused ones included.
    bool Connect() override
    {
        ++m_attempts;
        return CClientEnd::Connect();
    }
};

}  // namespace

TEST(Zel104Link, ARefusedConnectionIsTriedAgainAfterAPauseNotInASpin)
{
    CFakeClock clock;
    CTestRole role{kProtocolMaster};
    role.Start();
    CCountingClient client{clock.Source()};
    {
        LibSocket::OvTcpListen listener;
        const int port = Listen(listener);
        ASSERT_TRUE(client.Open(&role, port));
        CRawPeer peer;
        ASSERT_TRUE(peer.Accept(listener));
        ASSERT_TRUE(peer.Receive());
        // Reconnection is switched on just before the loss, so the first connection opens
        // normally. The listener closes at the end of this block, so every later attempt is
        // refused.
        client.m_reconnect = true;
        peer.Close();
        listener.Close();
    }
    // At least three attempts show the retries are running before the rate is measured.
    ASSERT_TRUE(WaitUntil([&] { return client.m_attempts >= 3; }));
    const int before = client.m_attempts;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // About five in half a second; a spin would make thousands.
    EXPECT_LT(client.m_attempts - before, 50);
    EXPECT_TRUE(client.IsRunning());
}

// An APDU announcing more than 253 octets ends the connection with its own text, whatever
// follows it: the next I frame in the same segment or in a later one, and a well-formed I
// frame with a wrong send number inside its octets, are neither checked nor taken.
TEST(Zel104Link, LengthsUpTo253AreCarriedAndLongerOnesEndTheConnection)
{
    enum Follower { kApart, kTogether, kInside };
    struct Case {
        // The length octet counts the control octets and the ASDU, so 253 means a 249-octet ASDU.
        uint8_t length;  // the APDU's length octet
        Follower follower;
        bool carried;
    };
    for (const Case c : {Case{253, kApart, true}, Case{253, kTogether, true}, Case{254, kApart, false},
                         Case{254, kTogether, false}, Case{254, kInside, false}, Case{255, kTogether, false}}) {
        SCOPED_TRACE(int(c.length));
        SCOPED_TRACE(int(c.follower));
        ServerAgainstPeer t;
        ASSERT_TRUE(t.Start());
        std::vector<uint8_t> asdu = Apdu::TestAsdu(1);
        // The ASDU is padded with 0x33 to length - 4 octets: 249 for 253, 250 for 254.
        asdu.resize(c.length - 4u, 0x33);
        if (c.follower == kInside) {
            const std::vector<uint8_t> inner = Apdu::I(5, 0, Apdu::TestAsdu(3));
            std::copy(inner.begin(), inner.end(), asdu.begin() + 20);
        }
        std::vector<uint8_t> first = Apdu::I(0, 0, asdu);
        const std::vector<uint8_t> next = Apdu::I(1, 0, Apdu::TestAsdu(2));
        if (c.follower == kTogether)
            first.insert(first.end(), next.begin(), next.end());
        ASSERT_TRUE(t.peer.Send(first));
        if (c.follower != kTogether) {
            ASSERT_TRUE(t.peer.Send(next));
        }
        CDataNode taken;
        if (c.carried) {
            ASSERT_GT(t.server->TakeAsdu(taken, 5000), 0);
            EXPECT_EQ(std::vector<uint8_t>(taken.GetData(), taken.GetData() + taken.GetLength()), asdu);
            ASSERT_GT(t.server->TakeAsdu(taken, 5000), 0);
            EXPECT_EQ(taken.GetData()[3], 2);
            EXPECT_TRUE(t.server->Errors().empty());
            continue;
        }
        ASSERT_TRUE(WaitUntil([&] { return !t.server->Errors().empty(); }));
        EXPECT_EQ(t.server->Errors(), std::vector<std::string>{Text::kApduTooLong});
        // The error makes the server end request a stop, so TakeAsdu returns -1 at once.
        EXPECT_EQ(t.server->TakeAsdu(taken, 0), -1) << "nothing of it reaches the application";
        EXPECT_EQ(t.server->GetCounters().m_vr, 0u) << "no I frame counted";
        bool named = false;
        // A rejected downlink record must carry the bad-length text and, as its second octet, the
        // length that was refused.
        for (const SeenFrame& f : t.role.m_recorder.Frames())
            named |= f.direction == kDownlink && (f.flags & 1) != 0 && f.summary == Text::kBadLength &&
                     f.bytes.size() >= 2 && f.bytes[1] == c.length;
        EXPECT_TRUE(named);
    }
}

TEST(Zel104Link, AnAsduLongerThanAnApduCarriesIsRefusedWhenQueued)
{
    ClientAgainstPeer t;
    ASSERT_TRUE(t.Start());
    // 250 octets go past the largest ASDU and are refused on queueing. 249 octets fill an APDU of
    // length 253: 2 + 253 = 255 octets on the wire, with the ASDU from offset 6.
    for (const uint32_t length : {250u, 249u}) {
        std::vector<uint8_t> bytes = Apdu::TestAsdu(0);
        bytes.resize(length, 0x44);
        const CDataNode asdu(CTimeVal(), bytes.data(), length, kUndetermined);
        // Which branch runs follows kMaxAsduOctets, not the two lengths in the loop.
        if (length > CZel104Frame::kMaxAsduOctets) {
            EXPECT_EQ(t.client.QueueAsdu(asdu, 1000), CZel104Link::kAsduTooLong);
            continue;
        }
        ASSERT_EQ(t.client.QueueAsdu(asdu, 1000), int(length));
        const auto apdu = t.peer.ReceiveSkippingS();
        ASSERT_TRUE(apdu);
        EXPECT_EQ(apdu->size(), 255u);
        EXPECT_EQ((*apdu)[1], 253);
        EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), apdu->begin() + 6));
    }
    EXPECT_TRUE(t.client.Errors().empty());
}

TEST(Zel104Link, ReceivedAsdusKeepTheGenerationOfTheirConnection)
{
    ReconnectingClient t;
    CClientEnd& client = t.client;
    ASSERT_TRUE(t.Open());
    // The generation of each connection is read once it reaches data transfer.
    uint32_t generations[2] = {};
    for (uint8_t connection = 0; connection < 2; ++connection) {
        CRawPeer peer;
        ASSERT_TRUE(t.AcceptStarted(peer));
        generations[connection] = client.GetGeneration();
        ASSERT_TRUE(peer.Send(Apdu::I(0, 0, Apdu::TestAsdu(connection))));
        ASSERT_TRUE(WaitUntil([&] { return t.role.m_recorder.Count(kUplink, kApciI) == connection + 1u; }));
        peer.Close();
        // The next peer is only accepted once the client has left data transfer.
        ASSERT_TRUE(WaitUntil([&] { return client.GetState() != kLinkDataTransfer; }));
    }
    EXPECT_NE(generations[0], generations[1]);
    // Both ASDUs waited in the receive queue through the reconnection; each says where
    // it came from.
    for (int i = 0; i < 2; ++i) {
        CDataNode asdu;
        uint32_t generation = 0;
        // The third argument returns the generation the ASDU was received under; it must match its
        // connection's generation even after the reconnection.
        ASSERT_GT(client.TakeAsdu(asdu, 5000, &generation), 0);
        EXPECT_EQ(asdu.GetData()[3], i);
        EXPECT_EQ(generation, generations[i]);
    }
}
