// The master station over real channels: a scripted outstation behind a TCP server on
// loopback and behind the other end of a socat pty pair drives the master through link
// initialisation, the start-up sequence and a periodic interrogation in both link modes;
// a master serving two TCP outstations sends immediate commands to the first session and
// telecontrol to both, and its sessions' tasks wait parked; an outstation that closes the
// connection right after its answers is one receive error of the master's link, and one
// loss of the outstation's link, per close.
// A master stopped and started again and again while its outstations connect again is
// never left with a session. Every frame the master writes is also decoded by tshark.
#include "framework/linktexts.h"
#include "tests/common/ptyline.h"
#include "tests/zel101/master/ft12station.h"
#include "tests/zel101/master/masterharness.h"
#include "tests/zel101/master/outstation.h"
#include "zel101/frame/texts101.h"
#include "Tool/IOPort/mulripleport.h"
#include "Tool/IOPort/mulripleportsrv.h"
#include "Tool/TaskPool/taskthreadpool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

using namespace Zel101;
using namespace zel101test;

namespace {

// The outstation's end of a channel: the first session its port server offers runs the
// outstation.
class COutstationSide {
public:
    explicit COutstationSide(const ProtocolConfig& config) : m_outstation(config) {}
    ~COutstationSide() { Close(); }

    bool Open(const SPortParam& settings) { return m_server.Start(this, settings); }
    // The server deletes its sessions without telling: the pump lets go of its port first,
    // and no session is taken on from then on.
    void Close()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_closing = true;
            m_pump.reset();
        }
        m_server.Close();
    }

    bool OnOpenPort(CIOPortI* port, const std::string&)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_pump || m_closing)
            return false;
        m_pump = std::make_unique<COutstationPump>(m_outstation, port);
        return true;
    }
    void OnClosePort(CIOPortI*)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_pump.reset();
    }
    // The pump reads its session as long as it has one.
    bool ReadsPort(CIOPortI*)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_pump != nullptr;
    }

    int ListenPort()
    {
        sockaddr_in address{};
        EXPECT_TRUE(m_server.GetListenAddress(&address));
        return ntohs(address.sin_port);
    }

    CScriptedOutstation m_outstation;

private:
    CMulriplePortSrv m_server;
    std::mutex m_mutex;
    std::unique_ptr<COutstationPump> m_pump;
    bool m_closing = false;
};

// An outstation that connects to the master as a TCP client.
class COutstationClient {
public:
    COutstationClient(const ProtocolConfig& config, int port) : m_outstation(config)
    {
        SPortParam settings;
        settings.m_type = kPortTcpClient;
        settings.m_remoteIp = "127.0.0.1";
        settings.m_remotePort = port;
        m_open = m_port.Open(settings);
        if (m_open)
            m_pump = std::make_unique<COutstationPump>(m_outstation, &m_port);
    }
    ~COutstationClient()
    {
        m_port.Close();
        m_pump.reset();
    }

    CScriptedOutstation m_outstation;
    bool m_open = false;

private:
    CMulriplePort m_port;
    std::unique_ptr<COutstationPump> m_pump;
};

void AddToTshark(CScriptedOutstation& outstation, const char* label)
{
    for (const MasterFrame& frame : outstation.GetFrames())
        TsharkBatch().Add(outstation.GetConfig(), frame.bytes, label);
}

enum class Channel { kTcp, kSerial };

// An outstation without delay acquisition: it refuses type 106 as IEC 60870-5-101 says,
// with its mirror, P/N 1 and cause 44 (unknown type identification).
std::vector<Bytes> RefuseDelayAcquisition(const MasterFrame& request)
{
    constexpr uint8_t kTypeDelayAcquisition = TypeId::kDelayAcquisition;
    constexpr uint8_t kCauseActivation = Cause::kActivation;
    constexpr uint8_t kNegativeUnknownType = 0x40 | Cause::kUnknownType;
    if (request.Type() != kTypeDelayAcquisition || request.Cause() != kCauseActivation)
        return CScriptedOutstation::Conform(request);
    Bytes refusal = request.asdu;
    refusal[2] = kNegativeUnknownType;
    return {refusal};
}

class MasterChannels : public testing::TestWithParam<std::tuple<Channel, bool, bool>> {};

TEST_P(MasterChannels, DrivesTheOutstationThroughStartUpAndPeriodicRequests)
{
    const auto [channel, balanced, refusesDelay] = GetParam();
    std::unique_ptr<CSocatLine> line;
    if (channel == Channel::kSerial) {
        line = std::make_unique<CSocatLine>();
        if (!line->Ready())
            GTEST_SKIP() << "socat is needed";
    }
    CMasterHost host;
    std::unique_ptr<CZel101Master, ReleaseProtocol> master(new CZel101Master);
    MasterSettings settings;
    settings.balanced = balanced;
    DevicePeriods periods;
    periods.generalCall = 0;  // a periodic interrogation once a whole second has passed
    // The outstation speaks the link mode and field lengths of the master.
    master->GetConfig()->m_balanced = balanced;
    auto outstation = std::make_unique<COutstationSide>(*master->GetConfig());
    if (refusesDelay)
        outstation->m_outstation.SetResponder(RefuseDelayAcquisition);
    SPortParam outstationPort;
    if (channel == Channel::kTcp) {
        outstationPort.m_type = kPortTcpServer;
        outstationPort.m_localIp = "127.0.0.1";
        outstationPort.m_localPort = 0;
    } else {
        outstationPort.m_type = kPortSerial;
        outstationPort.m_serial.m_port = line->End(1);
        outstationPort.m_serial.m_baud = 115200;
    }
    ASSERT_TRUE(outstation->Open(outstationPort));
    if (channel == Channel::kTcp) {
        settings.portType = kPortTcpClient;
        settings.port = outstation->ListenPort();
    } else {
        settings.portType = kPortSerial;
        settings.serialPort = line->End(0);
    }
    Configure(*master, settings);
    AddDevice(*master, 1, 1, periods);
    master->AddCallback(&host);
    ASSERT_TRUE(master->Start()) << master->GetLastError();
    EXPECT_EQ(master->GetSessionCount(), 1);

    ASSERT_TRUE(host.WaitForOutput("时钟同步完成"));
    ASSERT_TRUE(host.WaitForOutput("总召唤完成", 2));
    // A refused delay acquisition is reported, and the delay transmission and the clock
    // synchronisation still follow.
    if (refusesDelay) {
        EXPECT_TRUE(InOrder(host.Outputs(), {"等待完成延时获取...", "延时获取被否定确认(原因=44)", "时钟同步完成"}));
        EXPECT_EQ(host.CountOutput("延时获得完成"), 0u);
    } else {
        EXPECT_EQ(host.CountOutput("延时获得完成"), 1u);
    }
    const std::vector<MasterFrame> data = outstation->m_outstation.GetUserData();
    ASSERT_GE(data.size(), 5u);
    const std::vector<std::pair<uint8_t, uint8_t>> sequence = {{100, 6}, {106, 6}, {106, 3}, {103, 6}, {100, 6}};
    for (size_t i = 0; i < sequence.size(); ++i) {
        EXPECT_EQ(data[i].Type(), sequence[i].first) << i;
        EXPECT_EQ(data[i].Cause(), sequence[i].second) << i;
    }
    EXPECT_EQ(data[4].LastOctet(), 20);
    const std::vector<MasterFrame> frames = outstation->m_outstation.GetFrames();
    EXPECT_EQ(frames[0].control, balanced ? 0xC9 : 0x49);

    Bounded([&] { master->Stop(); }, "stopping the master");
    EXPECT_EQ(master->GetSessionCount(), 0);
    outstation->Close();
    AddToTshark(outstation->m_outstation, "master over a channel");
}

INSTANTIATE_TEST_SUITE_P(ChannelsAndModes, MasterChannels,
                         testing::Combine(testing::Values(Channel::kTcp, Channel::kSerial), testing::Bool(),
                                          testing::Bool()),
                         [](const testing::TestParamInfo<std::tuple<Channel, bool, bool>>& info) {
                             return std::string(std::get<0>(info.param) == Channel::kTcp ? "Tcp" : "Serial") +
                                    (std::get<1>(info.param) ? "Balanced" : "Unbalanced") +
                                    (std::get<2>(info.param) ? "RefusingDelay" : "");
                         });

TEST(MasterServer, ImmediateCommandsGoToTheFirstSessionAndTelecontrolToEvery)
{
    CMasterHost host;
    MasterSettings settings;
    MasterPtr master = StartServerMaster(host, settings, 1);
    IDevice* device = master->GetDevice(0);

    COutstationClient first(*master->GetConfig(), settings.port);
    ASSERT_TRUE(first.m_open);
    ASSERT_TRUE(WaitUntil([&] { return master->GetSessionCount() == 1; }));
    COutstationClient second(*master->GetConfig(), settings.port);
    ASSERT_TRUE(second.m_open);
    ASSERT_TRUE(WaitUntil([&] { return master->GetSessionCount() == 2; }));
    // Each accepted connection was announced with its peer.
    size_t announced = 0;
    for (const std::string& event : host.Events())
        announced += event.rfind("创建会话, 127.0.0.1:", 0) == 0;
    EXPECT_EQ(announced, 2u);
    ASSERT_TRUE(host.WaitForOutput("时钟同步完成", 2));

    EXPECT_TRUE(master->ExecCmd(CZel101Master::kCmdTest, device, nullptr));
    EXPECT_TRUE(master->SendYkCmd(device, 0, YKInfo::kSelect, true));
    const auto has = [](CScriptedOutstation& outstation, uint8_t type) {
        for (const MasterFrame& frame : outstation.GetUserData())
            if (frame.Type() == type)
                return true;
        return false;
    };
    ASSERT_TRUE(WaitUntil(
        [&] { return has(first.m_outstation, TypeId::kTest) && has(first.m_outstation, TypeId::kSingleCommand); }));
    ASSERT_TRUE(WaitUntil([&] { return has(second.m_outstation, TypeId::kSingleCommand); }));
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(has(second.m_outstation, TypeId::kTest));

    Bounded([&] { master->Stop(); }, "stopping the master");
    AddToTshark(first.m_outstation, "master server, first session");
    AddToTshark(second.m_outstation, "master server, second session");
}

TEST(MasterServer, SessionsWaitParkedBetweenTheirRequests)
{
    constexpr size_t kSessions = 3;
    // A link task, a step task and a receive task per session.
    constexpr size_t kTasksPerSession = 3;
    CTaskThreadPool* pool = CTaskThreadPool::Instance();
    const size_t parkedBefore = pool->GetParkedCount();
    CMasterHost host;
    MasterSettings settings;
    settings.balanced = false;
    MasterPtr master = StartServerMaster(host, settings, 1);
    std::vector<std::unique_ptr<COutstationClient>> outstations;
    for (size_t i = 0; i < kSessions; ++i) {
        outstations.push_back(std::make_unique<COutstationClient>(*master->GetConfig(), settings.port));
        ASSERT_TRUE(outstations.back()->m_open);
    }
    ASSERT_TRUE(host.WaitForOutput("时钟同步完成", kSessions));
    // Polled every send interval, each session's tasks hold no worker while they wait for
    // the next poll, an answer or a received ASDU.
    EXPECT_TRUE(WaitUntil([&] { return pool->GetParkedCount() >= parkedBefore + kSessions * kTasksPerSession; }))
        << pool->GetParkedCount() << " parked";
    const std::vector<size_t> polled = [&] {
        std::vector<size_t> frames;
        for (const auto& outstation : outstations)
            frames.push_back(outstation->m_outstation.GetFrameCount());
        return frames;
    }();
    for (size_t i = 0; i < kSessions; ++i)
        EXPECT_TRUE(WaitUntil([&] { return outstations[i]->m_outstation.GetFrameCount() > polled[i] + 2; })) << i;
    Bounded([&] { master->Stop(); }, "stopping the master");
    for (const auto& outstation : outstations)
        AddToTshark(outstation->m_outstation, "master server, parked sessions");
}

// A master on a TCP server stopped as soon as its outstations are connected, and started
// again, over and over, while each outstation connects again 20 ms after every close: a
// connection that comes while the master stops is refused, so no session outlives the
// port the stop's close of the server deletes.
TEST(MasterServer, StopsAndStartsWhileOutstationsConnectAgainAndAgain)
{
    constexpr int kOutstations = 20;
    constexpr int kCycles = 20;
    constexpr auto kReconnectPause = 20ms;
    constexpr int kReadSliceMs = 100;
    CMasterHost host;
    MasterSettings settings;
    MasterPtr master = StartServerMaster(host, settings, 1);
    std::atomic<bool> done{false};
    std::vector<std::thread> outstations;
    for (int i = 0; i < kOutstations; ++i) {
        outstations.emplace_back([&] {
            while (!done) {
                LibSocket::OvTcpSocket peer;
                if (peer.Connect(LibSocket::MakeAddress("127.0.0.1", settings.port))) {
                    // Reads what the master sends until the master closes the connection.
                    char octets[256];
                    while (!done && peer.Recv(octets, int(sizeof octets), kReadSliceMs) >= 0) {
                    }
                    peer.Close();
                }
                std::this_thread::sleep_for(kReconnectPause);
            }
        });
    }
    for (int cycle = 0; cycle < kCycles; ++cycle) {
        ASSERT_TRUE(WaitUntil([&] { return master->GetSessionCount() > 0; })) << cycle;
        Bounded([&] { master->Stop(); }, "stopping the master");
        EXPECT_EQ(master->GetSessionCount(), 0) << cycle;
        ASSERT_TRUE(master->Start()) << master->GetLastError();
    }
    done = true;
    for (std::thread& outstation : outstations)
        outstation.join();
    Bounded([&] { master->Stop(); }, "stopping the master");
    EXPECT_EQ(master->GetSessionCount(), 0);
    master->RemoveCallback(&host);
}

testing::Environment* const kTshark = testing::AddGlobalTestEnvironment(new CTsharkEnvironment);

}  // namespace

namespace {

// Octets that an outstation sends while the run is paused wait in the TCP connection
// once the port's receive queue is full; none is dropped, so every frame arrives whole.
TEST(MasterOverTcp, OctetsSentWhilePausedAreKeptWhole)
{
    LibSocket::OvTcpListen listener;
    ASSERT_TRUE(listener.Listen(LibSocket::MakeAddress("127.0.0.1", 0)));
    sockaddr_in local{};
    listener.GetLocalAddress(&local);
    CMasterHost host;
    std::unique_ptr<CZel101Master, ReleaseProtocol> master(new CZel101Master);
    MasterSettings settings;
    settings.portType = kPortTcpClient;
    settings.port = ntohs(local.sin_port);
    Configure(*master, settings);
    AddDevice(*master, 1, 1, DevicePeriods());
    master->AddCallback(&host);
    ASSERT_TRUE(master->Start()) << master->GetLastError();
    LibSocket::OvTcpStream peer;
    ASSERT_TRUE(listener.Accept(peer, 5000));
    ASSERT_TRUE(master->Pause(true));
    std::this_thread::sleep_for(300ms);

    constexpr int kFrames = 1500;
    Bytes sent;
    for (int i = 0; i < kFrames; ++i) {
        const Bytes frame = zel101test::Ft12(1, zel101test::Asdu(TypeId::kSinglePoint, 1, Cause::kSpontaneous, 1,
                                         Cat({Word(uint16_t(1 + i % 100)), {uint8_t(i & 1)}})));
        sent.insert(sent.end(), frame.begin(), frame.end());
    }
    ASSERT_GT(sent.size(), size_t(3 * kReceiveQueueCapacity));
    size_t at = 0;
    while (at < sent.size()) {
        const int n = peer.Send(reinterpret_cast<const char*>(sent.data() + at), int(sent.size() - at), 5000);
        ASSERT_GT(n, 0);
        at += size_t(n);
    }
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(master->Pause(false));

    const auto uplink = [&] {
        Bytes octets;
        for (const HostFrame& frame : host.Frames())
            if (frame.direction == kUplink)
                octets.insert(octets.end(), frame.bytes.begin(), frame.bytes.end());
        return octets;
    };
    EXPECT_TRUE(WaitUntil([&] { return uplink().size() >= sent.size(); }, 10s));
    EXPECT_TRUE(uplink() == sent) << uplink().size() << " of " << sent.size() << " in " << host.Frames().size();
    for (const HostFrame& frame : host.Frames())
        EXPECT_EQ(frame.flags & 0xFF, 0) << "a frame the master could not parse";
    Bounded([&] { master->Stop(); }, "stopping the master");
    master->RemoveCallback(&host);
}

// A master on a TCP client or a TCP server port, and an outstation scripted from
// IEC 60870-5-1 and -2 that answers the link initialisation and closes the connection
// right after its last answer, four times over: each close is one receive error of the
// master's link, never a send error, and one loss of the outstation's link, whatever the
// master reads or writes on the closed connection before its session ends.
class MasterClosedByTheOutstation : public testing::TestWithParam<PortType> {};

TEST_P(MasterClosedByTheOutstation, EachCloseIsOneReceiveErrorAndNoSendError)
{
    constexpr size_t kCloses = 4;
    constexpr uint16_t kLinkAddress = 1;
    const bool client = GetParam() == kPortTcpClient;
    CMasterHost host;
    MasterSettings settings;
    settings.balanced = false;
    LibSocket::OvTcpListen listener;
    MasterPtr master = client ? MakeClientMaster(host, settings, listener, kLinkAddress)
                              : StartServerMaster(host, settings, kLinkAddress);
    ASSERT_TRUE(master);
    const auto events = [&](const std::string& text) {
        const std::vector<std::string> all = host.Events();
        return size_t(std::count(all.begin(), all.end(), text));
    };
    for (size_t close = 0; close < kCloses; ++close) {
        LibSocket::OvTcpSocket peer;
        if (client) {
            ASSERT_TRUE(master->Start()) << master->GetLastError();
            ASSERT_TRUE(listener.Accept(peer, 5000));
        } else {
            ASSERT_TRUE(peer.Connect(LibSocket::MakeAddress("127.0.0.1", settings.port)));
        }
        CFt12Station station(peer, settings.balanced);
        const std::pair<uint8_t, uint8_t> initialisation[] = {{Ft12::kFcRequestStatus, Ft12::kSecStatusOfLink},
                                                              {Ft12::kFcResetRemoteLink, Ft12::kSecAck}};
        for (const auto& [request, answer] : initialisation) {
            const std::optional<CFt12Station::Frame> frame = station.Next(5000);
            ASSERT_TRUE(frame) << close;
            ASSERT_EQ(frame->Function(), request) << close;
            station.Send(kLinkAddress, answer);
        }
        peer.Shutdown();
        peer.Close();
        // Once the session is closed its link reports nothing more.
        ASSERT_TRUE(WaitUntil([&] { return events(Text::kSessionClosed) == close + 1; })) << close;
        if (client)
            Bounded([&] { master->Stop(); }, "stopping the master");
    }
    const std::string prefix = MasterText::kLinkErrorPrefix;
    EXPECT_EQ(events(prefix + LinkText::kReceiveError), kCloses);
    EXPECT_EQ(events(prefix + LinkText::kSendError), 0u);
    // However often the master tries the outstation's link on the closed connection, its
    // loss is told once per close.
    EXPECT_EQ(host.CountOutput("设备[Dev0,1]已中断..."), kCloses);
    Bounded([&] { master->Stop(); }, "stopping the master");
    master->RemoveCallback(&host);
}

INSTANTIATE_TEST_SUITE_P(Ports, MasterClosedByTheOutstation, testing::Values(kPortTcpClient, kPortTcpServer),
                         [](const testing::TestParamInfo<PortType>& info) {
                             return std::string(info.param == kPortTcpClient ? "TcpClient" : "TcpServer");
                         });

}  // namespace
