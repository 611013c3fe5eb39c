// The slave station against a controlling station scripted from IEC 60870-5-1/-2/-101,
// over a pseudo-terminal and over loopback TCP, in both link modes: user data sent right
// after the reset of the link is answered at once, a reset of process keeps the link, a
// repeated user-data frame is acknowledged again and not carried out again, requests of link
// status leave a running link as it was, and balanced acknowledgements leave bit 5 clear;
// on the slave's own TCP server, requests sent right before the master closes are read,
// however long the master was quiet before;
// a balanced slave tells the loss of its link once for each close of its master.
// Every frame the slave writes is also decoded by tshark.
#include "Tool/Socket/ovsocket.h"
#include "tests/common/freeport.h"
#include "tests/common/zel101loopback.h"
#include "tests/zel101/slave/peerfixture.h"
#include "zel101/frame/texts101.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

using namespace Zel101;
using namespace zel101test;
using namespace std::chrono_literals;

namespace {

// Type identifications, causes and qualifiers of IEC 60870-5-101.
constexpr uint8_t kTypeSinglePoint = TypeId::kSinglePoint;
constexpr uint8_t kTypeSingleCommand = TypeId::kSingleCommand;
constexpr uint8_t kTypeInterrogation = TypeId::kInterrogation;
constexpr uint8_t kTypeClockSync = TypeId::kClockSync;
constexpr uint8_t kTypeResetProcess = TypeId::kResetProcess;
constexpr uint8_t kCauseActivation = Cause::kActivation;
constexpr uint8_t kCauseActivationCon = Cause::kActivationCon;
constexpr uint8_t kCauseActivationTerm = Cause::kActivationTerm;
constexpr uint8_t kCauseInterrogated = Cause::kInterrogated;
constexpr uint8_t kNegative = 0x40;
constexpr uint8_t kStationInterrogation = 20;
constexpr uint8_t kGeneralResetOfProcess = 1;
// Single command object: address 0x6001 (the slave's first telecontrol point), SCO.
constexpr uint8_t kSelectClose = 0x81;
constexpr uint8_t kExecuteClose = 0x01;

const Bytes kInterrogation = zel101test::Asdu(kTypeInterrogation, 1, kCauseActivation, 1, {0, 0, kStationInterrogation});
const Bytes kResetProcess = zel101test::Asdu(kTypeResetProcess, 1, kCauseActivation, 1, {0, 0, kGeneralResetOfProcess});
// 2026-12-12 10:30:15.000, CP56Time2a.
const Bytes kClockSync =
    zel101test::Asdu(kTypeClockSync, 1, kCauseActivation, 1, {0, 0, 0x98, 0x3A, 30, 10, 12, 12, 26});

Bytes SingleCommand(uint8_t sco)
{
    return zel101test::Asdu(kTypeSingleCommand, 1, kCauseActivation, 1, {0x01, 0x60, sco});
}

bool Is(const Bytes& asdu, uint8_t type, uint8_t causeOctet)
{
    return asdu.size() > 2 && asdu[0] == type && asdu[2] == causeOctet;
}

size_t Count(const std::vector<Bytes>& asdus, uint8_t type, uint8_t causeOctet)
{
    return size_t(std::count_if(asdus.begin(), asdus.end(), [&](const Bytes& a) { return Is(a, type, causeOctet); }));
}

// The slave on a real port; the test holds the other end.
class SlavePeer : public PeerFixture, public testing::WithParamInterface<std::tuple<Channel, bool>> {
protected:
    void SetUp() override
    {
        SlaveFixture::SetUp();
        if (HasFatalFailure())
            return;
        // A small station: the interrogation answer is four ASDUs.
        ASSERT_TRUE(m_device->GetYxMgr().Resize(1, 3));
        ASSERT_TRUE(m_device->GetYcMgr().Resize(0x4001, 2));
        Connect(std::get<0>(GetParam()), std::get<1>(GetParam()));
    }

    bool Balanced() const { return std::get<1>(GetParam()); }

    // Confirmed user data, as a new message; true when positively acknowledged.
    bool SendConfirmed(const Bytes& asdu)
    {
        const auto ack = m_master->Confirmed(Iec101Link::kUserDataConfirmed, asdu);
        return ack && ack->Function() == Iec101Link::kAck;
    }
};

TEST_P(SlavePeer, UserDataRightAfterTheResetOfTheLinkIsAnsweredAtOnce)
{
    ASSERT_TRUE(m_master->Initialise());
    // The interrogation follows the acknowledgement of the reset at once; a master that
    // gets no acknowledgement within a second resets the link and tries again.
    int attempts = 0;
    std::optional<SlaveFrame> ack;
    while (attempts < 3 && !ack) {
        ++attempts;
        ack = m_master->Confirmed(Iec101Link::kUserDataConfirmed, kInterrogation, 1000);
        if (!ack) {
            ASSERT_TRUE(m_master->Initialise());
        }
    }
    ASSERT_TRUE(ack.has_value());
    EXPECT_EQ(attempts, 1);
    EXPECT_EQ(ack->Function(), Iec101Link::kAck);
    // The answers wait at class 1: ACD says so in unbalanced mode; in balanced mode bit 5
    // is reserved and 0.
    EXPECT_EQ(ack->control & Iec101Link::kFcbAcd, Balanced() ? 0 : Iec101Link::kFcbAcd);

    ASSERT_TRUE(m_master->Collect(
        [](const Bytes& asdu) { return Is(asdu, kTypeInterrogation, kCauseActivationTerm); }, 20000))
        << Trace();
    const std::vector<Bytes>& asdus = m_master->Asdus();
    ASSERT_GE(asdus.size(), 3u);
    EXPECT_TRUE(Is(asdus.front(), kTypeInterrogation, kCauseActivationCon));
    EXPECT_TRUE(Is(asdus[1], kTypeSinglePoint, kCauseInterrogated));
    EXPECT_EQ(Count(asdus, kTypeInterrogation, kCauseActivationCon), 1u);
    EXPECT_EQ(Count(asdus, kTypeInterrogation, kCauseActivationTerm), 1u);
    if (Balanced()) {
        // The slave initialised its own side as well, once.
        EXPECT_EQ(m_master->CountOwn(Iec101Link::kRequestLinkStatus), 1u);
        EXPECT_EQ(m_master->CountOwn(Iec101Link::kResetRemoteLink), 1u);
        for (const SlaveFrame& frame : m_master->Received()) {
            if (!frame.Primary()) {
                EXPECT_EQ(frame.control & Iec101Link::kFcbAcd, 0) << ToHex(frame.bytes.data(), frame.bytes.size());
            }
        }
    }
}

TEST_P(SlavePeer, ResetOfProcessKeepsTheLinkForTheCommandsThatFollow)
{
    ASSERT_TRUE(m_master->Initialise());
    ASSERT_TRUE(SendConfirmed(kResetProcess));
    ASSERT_TRUE(SendConfirmed(kClockSync));
    ASSERT_TRUE(SendConfirmed(SingleCommand(kSelectClose)));
    ASSERT_TRUE(SendConfirmed(SingleCommand(kExecuteClose)));
    ASSERT_TRUE(m_master->Collect(
        [&](const Bytes&) {
            const std::vector<Bytes>& asdus = m_master->Asdus();
            return Count(asdus, kTypeResetProcess, kCauseActivationCon) == 1 &&
                   Count(asdus, kTypeClockSync, kCauseActivationCon) == 1 &&
                   Count(asdus, kTypeSingleCommand, kCauseActivationCon) == 2;
        },
        20000));
    EXPECT_EQ(Count(m_master->Asdus(), kTypeSingleCommand, kNegative | kCauseActivationCon), 0u);
    if (Balanced()) {
        // No new initialisation of the slave's own side after the first.
        m_master->Idle(300);
        EXPECT_EQ(m_master->CountOwn(Iec101Link::kRequestLinkStatus), 1u);
    }
    EXPECT_EQ(OutputsText().find(SlaveText::kUserDataFcb), std::string::npos) << OutputsText();
}

TEST_P(SlavePeer, RepeatedUserDataIsAcknowledgedAgainAndCarriedOutOnce)
{
    ASSERT_TRUE(m_master->Initialise());
    ASSERT_TRUE(SendConfirmed(SingleCommand(kSelectClose)));
    // The master lost that acknowledgement and sends the frame again, FCB not toggled.
    const auto again = m_master->Repeat(Iec101Link::kUserDataConfirmed, SingleCommand(kSelectClose));
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->Function(), Iec101Link::kAck);
    ASSERT_TRUE(m_master->Collect(
        [](const Bytes& asdu) { return Is(asdu, kTypeSingleCommand, kCauseActivationCon); }, 20000));
    m_master->Collect([](const Bytes&) { return false; }, 500);
    EXPECT_EQ(Count(m_master->Asdus(), kTypeSingleCommand, kCauseActivationCon), 1u) << "selected once";
    const std::vector<std::string> outputs = m_callback.Outputs();
    EXPECT_EQ(std::count(outputs.begin(), outputs.end(), SlaveText::kUserDataFcb), 1) << OutputsText();
    // After a new reset of the link the first user data is taken whatever its FCB (here 0,
    // the FCB of the reset): the execute is carried out, the select still stands.
    ASSERT_TRUE(m_master->Initialise());
    const auto execute = m_master->Repeat(Iec101Link::kUserDataConfirmed, SingleCommand(kExecuteClose));
    ASSERT_TRUE(execute.has_value());
    EXPECT_EQ(execute->Function(), Iec101Link::kAck);
    ASSERT_TRUE(m_master->Collect(
        [&](const Bytes&) { return Count(m_master->Asdus(), kTypeSingleCommand, kCauseActivationCon) == 2; },
        20000));
    EXPECT_EQ(Count(m_master->Asdus(), kTypeSingleCommand, kNegative | kCauseActivationCon), 0u);
}

TEST_P(SlavePeer, RequestsOfLinkStatusLeaveTheRunningLinkAsItWas)
{
    ASSERT_TRUE(m_master->Initialise());
    ASSERT_TRUE(SendConfirmed(SingleCommand(kSelectClose))) << Trace();
    // Requests of link status in the middle of the running link: each answered with the
    // status of link, none resetting anything.
    for (int i = 0; i < 3; ++i) {
        const auto status = m_master->Request(m_master->Primary(Iec101Link::kRequestLinkStatus, false, false));
        ASSERT_TRUE(status.has_value()) << Trace();
        EXPECT_EQ(status->Function(), Iec101Link::kLinkStatus);
        // The confirmation of the select waits at class 1 until it is polled.
        if (!Balanced() && i == 0) {
            EXPECT_EQ(status->control & Iec101Link::kFcbAcd, Iec101Link::kFcbAcd);
        }
    }
    // The frame count goes on from where it was: test function and user data with the
    // toggled FCB are served, the execute carried out once, its repetition acknowledged again.
    const auto test = m_master->Confirmed(Iec101Link::kTestLink);
    ASSERT_TRUE(test.has_value()) << Trace();
    EXPECT_EQ(test->Function(), Iec101Link::kAck);
    ASSERT_TRUE(SendConfirmed(SingleCommand(kExecuteClose))) << Trace();
    const auto again = m_master->Repeat(Iec101Link::kUserDataConfirmed, SingleCommand(kExecuteClose));
    ASSERT_TRUE(again.has_value()) << Trace();
    EXPECT_EQ(again->Function(), Iec101Link::kAck);
    ASSERT_TRUE(m_master->Collect(
        [&](const Bytes&) { return Count(m_master->Asdus(), kTypeSingleCommand, kCauseActivationCon) == 2; },
        20000))
        << Trace();
    m_master->Collect([](const Bytes&) { return false; }, 500);
    EXPECT_EQ(Count(m_master->Asdus(), kTypeSingleCommand, kCauseActivationCon), 2u) << "selected and executed once";
    EXPECT_EQ(Count(m_master->Asdus(), kTypeSingleCommand, kNegative | kCauseActivationCon), 0u);
    const std::vector<std::string> outputs = m_callback.Outputs();
    EXPECT_EQ(std::count(outputs.begin(), outputs.end(), SlaveText::kTestFcb), 0) << OutputsText();
    EXPECT_EQ(std::count(outputs.begin(), outputs.end(), SlaveText::kUserDataFcb), 1) << "only the repetition: " << OutputsText();
}

INSTANTIATE_TEST_SUITE_P(ChannelsAndModes, SlavePeer,
                         testing::Combine(testing::Values(Channel::kPty, Channel::kTcp), testing::Bool()),
                         [](const testing::TestParamInfo<std::tuple<Channel, bool>>& info) {
                             return ChannelName(std::get<0>(info.param)) +
                                    (std::get<1>(info.param) ? "Balanced" : "Unbalanced");
                         });

// The slave's channel: a TCP server listening on the port, or a TCP client connecting to it.
void SetChannel(Zel101::CZel101Slave& slave, int32_t portType, int port)
{
    IParam* tree = slave.CreateParam();
    IParam* channel = tree->GetChild(0);
    EXPECT_TRUE(zel101loopback::Set<int32_t>(channel->GetChild(zel101loopback::kPortTypeNode), portType));
    for (const int node : {zel101loopback::kLocalIpNode, zel101loopback::kRemoteIpNode})
        EXPECT_TRUE(zel101loopback::Set<std::string>(channel->GetChild(node), std::string("127.0.0.1")));
    for (const int node : {zel101loopback::kLocalPortNode, zel101loopback::kRemotePortNode})
        EXPECT_TRUE(zel101loopback::Set<int32_t>(channel->GetChild(node), port));
    tree->Release();
}

// Starts the slave, unbalanced, on its own TCP server at a free loopback port: the port, 0
// when it could not.
int StartUnbalancedOnItsServer(Zel101::CZel101Slave& slave)
{
    const int port = TestNet::FreeTcpPort();
    if (port == 0)
        return 0;
    SetChannel(slave, zel101loopback::kTcpServer, port);
    slave.GetConfig()->m_balanced = false;
    return slave.Start() ? port : 0;
}

// Masters on the slave's own TCP server send request status of link and reset of remote
// link, twelve times over, in one write and close the connection right after the last
// octet, before the slave's link task, parked on the session's socket, has read anything:
// the slave reads and reports every request, pausing after each reset as a master expects
// (longer in all than the server takes to notice a closed session), then the session
// ends. Ten masters in turn.
TEST_F(SlaveFixture, RequestsSentRightBeforeTheMastersCloseAreReadOnTheSlavesServer)
{
    constexpr size_t kMasters = 10;
    constexpr size_t kPairs = 12;
    const int port = StartUnbalancedOnItsServer(*m_slave);
    ASSERT_NE(port, 0) << m_slave->GetLastError();
    const Bytes status = zel101test::Fixed(1, Iec101Link::kPrm | Iec101Link::kRequestLinkStatus);
    const Bytes reset = zel101test::Fixed(1, Iec101Link::kPrm | Iec101Link::kResetRemoteLink);
    Bytes requests;
    for (size_t pair = 0; pair < kPairs; ++pair)
        requests = zel101test::Cat({requests, status, reset});
    for (size_t master = 0; master < kMasters; ++master) {
        LibSocket::OvTcpSocket socket;
        ASSERT_TRUE(socket.Connect(LibSocket::MakeAddress("127.0.0.1", port)));
        ASSERT_TRUE(WaitFor([&] { return m_slave->GetSessionCount() == 1; }, 20000)) << master;
        ASSERT_EQ(socket.SendAll(reinterpret_cast<const char*>(requests.data()), int(requests.size()), 5000),
                  int(requests.size()));
        socket.Shutdown();
        socket.Close();
        ASSERT_TRUE(WaitFor([&] { return m_slave->GetSessionCount() == 0; }, 20000)) << master;
    }
    EXPECT_EQ(m_callback.CountFrames(status, kDownlink), kMasters * kPairs) << OutputsText();
    EXPECT_EQ(m_callback.CountFrames(reset, kDownlink), kMasters * kPairs) << OutputsText();
}

// Masters on the slave's own TCP server, each answered once and then quiet, before it sends
// one more request and closes the connection right after it. The slave's link task waits
// on the session's socket meanwhile, for up to 10 s at a time, and reads nothing else: the
// last request is read however long the quiet, at and past the second after which a
// session nobody reads is let go, and at and past the slave's own longest wait. The masters
// are quiet side by side.
TEST_F(SlaveFixture, ARequestRightBeforeTheMastersCloseIsReadAfterAnyQuietOnTheSlavesServer)
{
    const std::vector<std::chrono::milliseconds> quiets = {500ms, 1000ms, 2500ms, 10000ms, 12000ms};
    const int port = StartUnbalancedOnItsServer(*m_slave);
    ASSERT_NE(port, 0) << m_slave->GetLastError();
    const Bytes status = zel101test::Fixed(1, Iec101Link::kPrm | Iec101Link::kRequestLinkStatus);
    std::vector<std::thread> masters;
    for (const std::chrono::milliseconds quiet : quiets) {
        masters.emplace_back([&, quiet] {
            LibSocket::OvTcpSocket socket;
            ASSERT_TRUE(socket.Connect(LibSocket::MakeAddress("127.0.0.1", port)));
            ASSERT_EQ(socket.SendAll(reinterpret_cast<const char*>(status.data()), int(status.size()), 5000),
                      int(status.size()));
            char answer[16];
            ASSERT_GT(socket.Recv(answer, sizeof answer, 20000), 0) << "no answer before the quiet";
            std::this_thread::sleep_for(quiet);
            ASSERT_EQ(socket.SendAll(reinterpret_cast<const char*>(status.data()), int(status.size()), 5000),
                      int(status.size()));
            socket.Shutdown();
            socket.Close();
        });
    }
    for (std::thread& master : masters)
        master.join();
    EXPECT_TRUE(WaitFor([&] { return m_slave->GetSessionCount() == 0; }, 20000));
    EXPECT_EQ(m_callback.CountFrames(status, kDownlink), 2 * quiets.size()) << OutputsText();
}

// A balanced slave whose master closes the connection while the slave waits for the answer
// to its own request of link status, over and over, on the slave's own TCP server and with
// the slave as a TCP client: each close is one loss of the device's link, told once,
// however often the slave tries its link again on the closed port before its session ends.
class BalancedSlaveClosedByItsMaster : public SlaveFixture, public testing::WithParamInterface<int32_t> {};

TEST_P(BalancedSlaveClosedByItsMaster, EachCloseIsOneLossOfTheLink)
{
    constexpr size_t kCloses = 5;
    const bool server = GetParam() == zel101loopback::kTcpServer;
    LibSocket::OvTcpListen listener;
    int port = TestNet::FreeTcpPort();
    if (!server) {
        ASSERT_TRUE(listener.Listen(LibSocket::MakeAddress("127.0.0.1", 0)));
        sockaddr_in local{};
        ASSERT_TRUE(listener.GetLocalAddress(&local));
        port = ntohs(local.sin_port);
    }
    ASSERT_NE(port, 0);
    SetChannel(*m_slave, GetParam(), port);
    Config().m_balanced = true;
    if (server) {
        ASSERT_TRUE(m_slave->Start()) << m_slave->GetLastError();
    }
    const std::string lost =
        FormatString(Text::kDeviceInterrupted, m_device->GetNameCopy().c_str(), int(m_device->GetLinkAddress()));
    const auto losses = [&] {
        const std::vector<std::string> outputs = m_callback.Outputs();
        return size_t(std::count(outputs.begin(), outputs.end(), lost));
    };
    for (size_t close = 0; close < kCloses; ++close) {
        LibSocket::OvTcpSocket peer;
        if (server) {
            ASSERT_TRUE(peer.Connect(LibSocket::MakeAddress("127.0.0.1", port)));
        } else {
            ASSERT_TRUE(m_slave->Start()) << m_slave->GetLastError();
            ASSERT_TRUE(listener.Accept(peer, 20000));
        }
        CScriptedMaster master(peer.GetHandle().GetSocket(), true);
        // The slave's own requests are heard but not answered.
        master.SetServing(false);
        ASSERT_TRUE(master.Initialise()) << close;
        ASSERT_TRUE(master.Until([&] { return master.CountOwn(Iec101Link::kRequestLinkStatus) > 0; }, 20000))
            << close;
        peer.Shutdown();
        peer.Close();
        ASSERT_TRUE(WaitFor([&] { return m_slave->GetSessionCount() == 0; }, 20000)) << close;
        if (!server)
            m_slave->Stop();
        EXPECT_EQ(losses(), close + 1) << OutputsText();
    }
}

INSTANTIATE_TEST_SUITE_P(Ports, BalancedSlaveClosedByItsMaster,
                         testing::Values(zel101loopback::kTcpServer, zel101loopback::kTcpClient),
                         [](const testing::TestParamInfo<int32_t>& info) {
                             return std::string(info.param == zel101loopback::kTcpServer ? "TcpServer" : "TcpClient");
                         });

testing::Environment* const kTshark = testing::AddGlobalTestEnvironment(new CTsharkEnvironment);

}  // namespace
