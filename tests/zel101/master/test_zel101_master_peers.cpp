// The master station against stations scripted from IEC 60870-5-1 and -2 alone, over a TCP
// connection to its server, that misbehave as real stations do: a slow and a silent
// station on one unbalanced line, an outstation that raises and clears DFC, balanced
// stations that send their own requests while the master waits (one of them at every frame
// of the master), a station that refuses user data once, and outstations that answer late
// and close at once. Every frame the master writes is also decoded by tshark.
#include "tests/zel101/master/ft12station.h"
#include "tests/zel101/master/masterharness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <map>
#include <mutex>
#include <numeric>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace Zel101;
using namespace zel101test;

namespace {

using Station = CFt12Station;
using Clock = std::chrono::steady_clock;

// The secondary side of one link address of an unbalanced outstation (IEC 60870-5-2): it
// answers status requests and resets, takes a frame with FCV 1 and the FCB of the last one
// as a repetition and repeats its last answer, and answers every new request for class 2
// data with a new measured value (M_ME_NB_1 at object 4001H, the values counting up from 1).
class CSecondary {
public:
    explicit CSecondary(uint16_t address) : m_address(address) {}

    Station::Bytes Answer(const Station::Frame& frame)
    {
        const uint8_t flags = m_dfc ? Ft12::kDfc : 0;
        switch (frame.Function()) {
        case Ft12::kFcRequestStatus:
            return Station::Fixed(m_address, Ft12::kSecStatusOfLink | flags);
        case Ft12::kFcResetRemoteLink:
            m_counted = false;
            m_resets.push_back(std::nullopt);
            return Station::Fixed(m_address, Ft12::kSecAck | flags);
        default:
            break;
        }
        if (!frame.Fcv())
            return {};
        if (!m_resets.empty() && !m_resets.back())
            m_resets.back() = frame.Fcb();
        if (m_counted && frame.Fcb() == m_lastFcb)
            return m_lastAnswer;
        m_counted = true;
        m_lastFcb = frame.Fcb();
        if (frame.Function() == Ft12::kFcRequestClass2) {
            ++m_value;
            Station::Bytes asdu = {Ft12::kTypeScaled, Ft12::kVsqOneObject, Ft12::kCauseSpontaneous,
                                   uint8_t(m_address), uint8_t(m_address >> 8), 0x01, 0x40,
                                   uint8_t(m_value), uint8_t(m_value >> 8), 0};
            Station::Bytes body = {uint8_t(Ft12::kSecUserData | flags), uint8_t(m_address), uint8_t(m_address >> 8)};
            body.insert(body.end(), asdu.begin(), asdu.end());
            m_lastAnswer = Ft12::Frame(body, true);
        } else if (frame.Function() == Ft12::kFcRequestClass1) {
            m_lastAnswer = Station::Fixed(m_address, Ft12::kSecNoData | flags);
        } else {
            m_lastAnswer = Station::Fixed(m_address, Ft12::kSecAck | flags);
        }
        return m_lastAnswer;
    }

    const uint16_t m_address;
    bool m_dfc = false;
    int m_value = 0;
    // The FCB of the first frame with FCV 1 after each reset of the link.
    std::vector<std::optional<bool>> m_resets;

private:
    bool m_counted = false;  // a frame with FCV 1 came since the last reset
    bool m_lastFcb = false;
    Station::Bytes m_lastAnswer;
};

// The host, keeping every measured value the master hands it.
class CValueHost : public CMasterHost {
public:
    void OnInfoChg(IDevice*, IInfo* info, int32_t) override
    {
        std::lock_guard<std::mutex> lock(m_valueMutex);
        m_values.push_back(int(info->GetValue().GetDouble()));
    }
    std::vector<int> Values()
    {
        std::lock_guard<std::mutex> lock(m_valueMutex);
        return m_values;
    }

private:
    std::mutex m_valueMutex;
    std::vector<int> m_values;
};

// A master on a TCP server with outstations of link addresses 1 to devices, and the
// station's end of the connection. Every frame the master wrote goes to tshark at the end.
class CMasterOnLine {
public:
    CMasterOnLine(bool balanced, uint32_t devices, const char* what)
        : m_settings(Settings(balanced)), m_master(StartServerMaster(m_host, m_settings, devices)),
          m_station(m_socket, balanced), m_what(what)
    {
        m_connected = m_socket.Connect(LibSocket::MakeAddress("127.0.0.1", m_settings.port));
    }
    ~CMasterOnLine()
    {
        Stop();
        for (const Station::Bytes& written : m_station.GetFrames())
            TsharkBatch().Add(*m_master->GetConfig(), written, m_what);
    }

    void Stop()
    {
        if (!m_stopped.exchange(true))
            Bounded([&] { m_master->Stop(); }, "stopping the master");
    }
    // "设备[%s,%d]已中断..." of the master's device.
    std::string LostText(int32_t index)
    {
        IDevice* device = m_master->GetDevice(index);
        return std::string("设备[") + device->GetName() + "," + std::to_string(device->GetAddress()) + "]已中断...";
    }

    CValueHost m_host;
    MasterSettings m_settings;
    MasterPtr m_master;
    LibSocket::OvTcpSocket m_socket;
    Station m_station;
    bool m_connected = false;

private:
    static MasterSettings Settings(bool balanced)
    {
        MasterSettings settings;
        settings.balanced = balanced;
        return settings;
    }

    const char* m_what;
    std::atomic<bool> m_stopped{false};
};

// Two outstations on one unbalanced line: station 1 answers every request a little after
// the reply time-out, station 2 never. Only station 1's answers count for station 1, so
// station 2 is lost after its five sendings each time it is visited, station 1 never is
// (its late answer to the first sending answers the repetition), and the answer to a
// repetition that comes while station 2 is asked is left alone: every value once.
TEST(MasterPeers, ASilentStationBesideASlowOneIsLostAndTheSlowOnesAnswersCountOnce)
{
    CMasterOnLine on(false, 2, "a slow and a silent station on one line");
    ASSERT_TRUE(on.m_connected);
    Station& line = on.m_station;
    CSecondary slow(1);
    const auto delay = std::chrono::milliseconds(on.m_settings.replyTimeout * 1150);
    std::deque<std::pair<Clock::time_point, Station::Bytes>> due;
    const std::string silentLost = on.LostText(1);
    const auto end = Clock::now() + std::chrono::seconds(120);
    while (Clock::now() < end && (on.m_host.CountOutput(silentLost) < 2 || slow.m_value < 3)) {
        while (!due.empty() && due.front().first <= Clock::now()) {
            line.SendFrame(due.front().second);
            due.pop_front();
        }
        int wait = 100;
        if (!due.empty())
            wait = int(std::clamp<int64_t>(
                std::chrono::ceil<std::chrono::milliseconds>(due.front().first - Clock::now()).count(), 0, 100));
        const std::optional<Station::Frame> frame = line.Next(wait);
        if (frame && frame->address == slow.m_address) {
            Station::Bytes answer = slow.Answer(*frame);
            if (!answer.empty())
                due.emplace_back(Clock::now() + delay, std::move(answer));
        }
    }
    EXPECT_GE(on.m_host.CountOutput(silentLost), 2u);
    EXPECT_GE(slow.m_value, 3);
    EXPECT_EQ(on.m_host.CountOutput(on.LostText(0)), 0u);
    EXPECT_EQ(on.m_host.CountOutput("本地请求初始化过程完成"), 1u);
    on.Stop();
    // Each value the station sent reached the host once, in order.
    std::vector<int> values = on.m_host.Values();
    ASSERT_FALSE(values.empty());
    for (size_t i = 0; i < values.size(); ++i)
        EXPECT_EQ(values[i], int(i) + 1) << "the host's value " << i;
}

// An outstation that raises DFC in every third answer to a request of class 2 data and
// clears it with the reset that follows: after every reset of its link the master's first
// frame with a frame count carries FCB 1.
TEST(MasterPeers, FrameCountStartsAgainAfterEveryResetOfTheLink)
{
    CMasterOnLine on(false, 1, "an outstation raising DFC");
    ASSERT_TRUE(on.m_connected);
    Station& line = on.m_station;
    CSecondary outstation(1);
    constexpr size_t kResets = 7;
    int requests = 0;
    const auto end = Clock::now() + std::chrono::seconds(60);
    while (Clock::now() < end && outstation.m_resets.size() <= kResets) {
        const std::optional<Station::Frame> frame = line.Next(100);
        if (!frame)
            continue;
        if (frame->Function() == Ft12::kFcResetRemoteLink)
            outstation.m_dfc = false;
        else if (frame->Function() == Ft12::kFcRequestClass2 && ++requests % 3 == 0)
            outstation.m_dfc = true;
        const Station::Bytes answer = outstation.Answer(*frame);
        if (!answer.empty())
            line.SendFrame(answer);
    }
    on.Stop();
    ASSERT_GT(outstation.m_resets.size(), kResets);
    EXPECT_GE(on.m_host.CountOutput("子站数据流控制溢出"), kResets - 1);
    for (size_t i = 0; i + 1 < outstation.m_resets.size(); ++i) {
        ASSERT_TRUE(outstation.m_resets[i].has_value()) << "reset " << i;
        EXPECT_TRUE(*outstation.m_resets[i]) << "the first counted frame after reset " << i;
    }
}

// A balanced station that answers every frame of the master with requests of its own, so
// that one is waiting at every read, and never answers the master's: the master's request
// still goes again at each reply time-out, five times in all, and the station is lost.
TEST(MasterPeers, RequestGoesFiveTimesWhileTheStationAnswersEveryFrameWithItsOwnRequest)
{
    CMasterOnLine on(true, 1, "a station answering every frame with its own requests");
    ASSERT_TRUE(on.m_connected);
    Station& station = on.m_station;
    const std::string lost = on.LostText(0);
    int requests = 0;
    const auto end = Clock::now() + std::chrono::seconds(60);
    while (Clock::now() < end && on.m_host.CountOutput(lost) == 0) {
        const std::optional<Station::Frame> frame = station.Next(100);
        if (!frame)
            continue;
        if (frame->Primary()) {
            EXPECT_EQ(frame->Function(), Ft12::kFcRequestStatus);
            ++requests;
        }
        // Two requests for each frame: the next one is always waiting when the master reads.
        station.SendFrame(Cat({Station::Fixed(1, Ft12::kPrm | Ft12::kFcRequestStatus),
                               Station::Fixed(1, Ft12::kPrm | Ft12::kFcRequestStatus)}));
    }
    EXPECT_EQ(on.m_host.CountOutput(lost), 1u);
    EXPECT_EQ(requests, CZel101Link::kRetries + 2);
    on.Stop();
}

// Both directions of a balanced link set up, the controlling station's first, then the
// station's own; the controlling station's first user data (its interrogation) is read.
std::optional<Station::Frame> SetUpBalancedLink(Station& station)
{
    std::optional<Station::Frame> frame = station.Next(10000);
    if (!frame || !frame->Primary() || frame->Function() != Ft12::kFcRequestStatus)
        return std::nullopt;
    station.Send(1, Ft12::kSecStatusOfLink);
    frame = station.Next(10000);
    if (!frame || !frame->Primary() || frame->Function() != Ft12::kFcResetRemoteLink)
        return std::nullopt;
    station.Send(1, Ft12::kSecAck);
    const std::vector<std::pair<uint8_t, uint8_t>> own = {
        {Ft12::kPrm | Ft12::kFcRequestStatus, Ft12::kDir | Ft12::kSecStatusOfLink},
        {Ft12::kPrm | Ft12::kFcResetRemoteLink, Ft12::kDir | Ft12::kSecAck},
    };
    for (const auto& [control, answer] : own) {
        station.Send(1, control);
        frame = station.Next(10000);
        if (!frame || frame->control != answer)
            return std::nullopt;
    }
    frame = station.Next(10000);
    if (!frame || !frame->Primary() || frame->Function() != Ft12::kFcSendConfirm || !frame->Fcv())
        return std::nullopt;
    return frame;
}

// On a balanced link the station may send a request of its own before it confirms the
// controlling station's user data, or refuse the user data (link busy). Neither confirms
// it: the user data goes again, unchanged, and once confirmed the next user data carries
// the other frame count bit.
TEST(MasterPeers, UserDataAnsweredByARequestOfTheStationOrRefusedGoesAgain)
{
    for (const bool refuse : {false, true}) {
        SCOPED_TRACE(refuse ? "refused" : "answered by a request");
        CMasterOnLine on(true, 1, "user data not confirmed at once");
        ASSERT_TRUE(on.m_connected);
        Station& station = on.m_station;
        std::optional<Station::Frame> frame = SetUpBalancedLink(station);
        ASSERT_TRUE(frame) << "the link did not come up";
        const Station::Bytes userData = station.GetFrames().back();
        if (refuse) {
            station.Send(1, Ft12::kSecNack);
        } else {
            station.Send(1, Ft12::kPrm | Ft12::kFcRequestStatus);
            frame = station.Next(10000);
            ASSERT_TRUE(frame && frame->control == (Ft12::kDir | Ft12::kSecStatusOfLink));
        }
        frame = station.Next(30000);
        ASSERT_TRUE(frame) << "the user data did not go again";
        EXPECT_EQ(station.GetFrames().back(), userData) << "the repetition differs from the first sending";

        // Confirmed now, and the interrogation ended by the station: the next user data
        // carries the other frame count bit.
        station.Send(1, Ft12::kSecAck);
        const Station::Bytes termination = {Ft12::kTypeInterrogation, Ft12::kVsqOneObject, Ft12::kCauseTermination,
                                            1, 0, 0, 0, Ft12::kQoiStation};
        station.SendUserData(1, Ft12::kPrm | Ft12::kFcb | Ft12::kFcv | Ft12::kFcSendConfirm, termination);
        frame = station.Next(10000);
        ASSERT_TRUE(frame && frame->control == (Ft12::kDir | Ft12::kSecAck));
        frame = station.Next(30000);
        ASSERT_TRUE(frame && frame->Primary() && frame->Function() == Ft12::kFcSendConfirm);
        EXPECT_NE(frame->control & Ft12::kFcb, userData[4] & Ft12::kFcb);
        EXPECT_EQ(on.m_host.CountOutput(on.LostText(0)), 0u);
        on.Stop();
    }
}

// A balanced outstation on a connected socket: it sets up both directions of the link,
// confirms the master's interrogation, sends ten values as confirmed user data in one
// write and closes the connection at once. The values are those of the outstation's
// number, each on the outstation's own point (object 4001H on), so that the host reads
// each value from the point it was given to.
constexpr int kValuesBeforeTheClose = 10;

void SendValuesAndClose(LibSocket::OvTcpStream& socket, int outstation)
{
    Station station(socket, true);
    ASSERT_TRUE(SetUpBalancedLink(station)) << "the link did not come up";
    station.Send(1, Ft12::kSecAck);
    Station::Bytes frames;
    bool fcb = false;
    for (int i = 1; i <= kValuesBeforeTheClose; ++i) {
        const int value = outstation * kValuesBeforeTheClose + i;
        const Station::Bytes asdu = {Ft12::kTypeScaled, Ft12::kVsqOneObject, Ft12::kCauseSpontaneous, 1, 0,
                                     uint8_t(0x01 + outstation), 0x40, uint8_t(value), uint8_t(value >> 8), 0};
        fcb = !fcb;
        Station::Bytes body = {uint8_t(Ft12::kPrm | (fcb ? Ft12::kFcb : 0) | Ft12::kFcv | Ft12::kFcSendConfirm), 1, 0};
        body.insert(body.end(), asdu.begin(), asdu.end());
        const Station::Bytes frame = Ft12::Frame(body, true);
        frames.insert(frames.end(), frame.begin(), frame.end());
    }
    station.SendFrame(frames);
    socket.Shutdown();
    socket.Close();
}

// Such outstations against a master polling every 200 ms, which reads one of their frames
// at each visit: 20 of them at once on the master's TCP server, and two in turn that the
// master connects to as a TCP client. Every value reaches the host, and every session ends.
class ValuesRightBeforeTheClose : public testing::TestWithParam<PortType> {};

TEST_P(ValuesRightBeforeTheClose, AllReachTheHost)
{
    const bool server = GetParam() == kPortTcpServer;
    const int outstations = server ? 20 : 2;
    CValueHost host;
    MasterSettings settings;
    settings.sendInterval = 200;
    MasterPtr master;
    LibSocket::OvTcpListen listener;
    if (server) {
        master = StartServerMaster(host, settings, 1);
        std::vector<std::thread> threads;
        for (int outstation = 0; outstation < outstations; ++outstation) {
            threads.emplace_back([&, outstation] {
                LibSocket::OvTcpSocket socket;
                ASSERT_TRUE(socket.Connect(LibSocket::MakeAddress("127.0.0.1", settings.port)));
                SendValuesAndClose(socket, outstation);
            });
        }
        for (std::thread& thread : threads)
            thread.join();
    } else {
        master = MakeClientMaster(host, settings, listener, 1);
        ASSERT_TRUE(master);
        for (int outstation = 0; outstation < outstations; ++outstation) {
            ASSERT_TRUE(master->Start()) << master->GetLastError();
            LibSocket::OvTcpStream socket;
            ASSERT_TRUE(listener.Accept(socket, 20000));
            SendValuesAndClose(socket, outstation);
            ASSERT_TRUE(WaitUntil([&] { return master->GetSessionCount() == 0; }, 60s)) << outstation;
            Bounded([&] { master->Stop(); }, "stopping the master");
        }
    }
    const size_t expected = size_t(outstations * kValuesBeforeTheClose);
    std::vector<int> values;
    EXPECT_TRUE(WaitUntil([&] {
        values = host.Values();
        return master->GetSessionCount() == 0 && values.size() >= expected;
    }, 60s)) << values.size() << " values, " << master->GetSessionCount() << " sessions";
    std::sort(values.begin(), values.end());
    std::vector<int> sent(expected);
    std::iota(sent.begin(), sent.end(), 1);
    EXPECT_EQ(values, sent);
    Bounded([&] { master->Stop(); }, "stopping the master");
    master->RemoveCallback(&host);
}

INSTANTIATE_TEST_SUITE_P(MasterPeers, ValuesRightBeforeTheClose, testing::Values(kPortTcpServer, kPortTcpClient),
                         [](const testing::TestParamInfo<PortType>& info) {
                             return std::string(info.param == kPortTcpServer ? "TcpServer" : "TcpClient");
                         });

// Unbalanced outstations that answer the master's first request late, yet within its reply
// time-out of 15 s, and close the connection right after the answer: the master reads each
// answer, however long it waited for it, past the second after which a session nobody
// reads is let go, and past ten. Two outstations at once on the master's TCP server, and
// as many masters side by side, each connecting to its outstation as a TCP client.
class LateAnswerRightBeforeTheClose : public testing::TestWithParam<PortType> {};

TEST_P(LateAnswerRightBeforeTheClose, IsReadByTheMaster)
{
    const std::vector<std::chrono::milliseconds> delays = {2000ms, 11000ms};
    const Station::Bytes answer = Station::Fixed(1, Ft12::kSecStatusOfLink);
    const auto answerLate = [&](LibSocket::OvTcpStream& socket, std::chrono::milliseconds delay) {
        Station station(socket, false);
        const std::optional<Station::Frame> request = station.Next(20000);
        ASSERT_TRUE(request && request->Primary() && request->Function() == Ft12::kFcRequestStatus);
        std::this_thread::sleep_for(delay);
        station.SendFrame(answer);
        socket.Shutdown();
        socket.Close();
    };
    const auto answersRead = [&](CMasterHost& host) {
        const std::vector<HostFrame> frames = host.Frames();
        return size_t(std::count_if(frames.begin(), frames.end(), [&](const HostFrame& frame) {
            return frame.bytes == answer && frame.direction == kUplink;
        }));
    };
    MasterSettings settings;
    settings.balanced = false;
    settings.replyTimeout = 15;
    std::vector<std::thread> outstations;
    if (GetParam() == kPortTcpServer) {
        CMasterHost host;
        MasterPtr master = StartServerMaster(host, settings, 1);
        for (const std::chrono::milliseconds delay : delays) {
            outstations.emplace_back([&, delay] {
                LibSocket::OvTcpSocket socket;
                ASSERT_TRUE(socket.Connect(LibSocket::MakeAddress("127.0.0.1", settings.port)));
                answerLate(socket, delay);
            });
        }
        for (std::thread& outstation : outstations)
            outstation.join();
        EXPECT_TRUE(WaitUntil([&] { return answersRead(host) == delays.size() && master->GetSessionCount() == 0; }, 30s))
            << answersRead(host) << " of " << delays.size() << " answers read";
        Bounded([&] { master->Stop(); }, "stopping the master");
        master->RemoveCallback(&host);
        return;
    }
    std::vector<CMasterHost> hosts(delays.size());
    std::vector<LibSocket::OvTcpListen> listeners(delays.size());
    std::vector<MasterSettings> each(delays.size(), settings);
    std::vector<MasterPtr> masters;
    for (size_t i = 0; i < delays.size(); ++i) {
        masters.push_back(MakeClientMaster(hosts[i], each[i], listeners[i], 1));
        ASSERT_TRUE(masters.back());
        ASSERT_TRUE(masters.back()->Start()) << masters.back()->GetLastError();
        outstations.emplace_back([&, i] {
            LibSocket::OvTcpStream socket;
            ASSERT_TRUE(listeners[i].Accept(socket, 20000));
            answerLate(socket, delays[i]);
        });
    }
    for (std::thread& outstation : outstations)
        outstation.join();
    for (size_t i = 0; i < delays.size(); ++i) {
        EXPECT_TRUE(WaitUntil([&] { return answersRead(hosts[i]) == 1; }, 30s))
            << "the answer " << delays[i].count() << " ms late was not read";
        Bounded([&] { masters[i]->Stop(); }, "stopping the master");
        masters[i]->RemoveCallback(&hosts[i]);
    }
}

INSTANTIATE_TEST_SUITE_P(MasterPeers, LateAnswerRightBeforeTheClose, testing::Values(kPortTcpServer, kPortTcpClient),
                         [](const testing::TestParamInfo<PortType>& info) {
                             return std::string(info.param == kPortTcpServer ? "TcpServer" : "TcpClient");
                         });

// A balanced station sends its own requests while the master waits for another station's
// answer: the wait still ends at its reply time-out.
TEST(MasterPeers, WaitForAnAnswerEndsAtItsTimeOutWhileTheOtherStationSendsItsOwnRequests)
{
    // The station answers for link address 1; link address 2 never answers.
    CMasterOnLine on(true, 2, "master beside a scripted balanced station");
    ASSERT_TRUE(on.m_connected);
    Station& station = on.m_station;

    // The controlling station asks for station 1's link status.
    std::optional<Station::Frame> frame = station.Next(10000);
    ASSERT_TRUE(frame && frame->address == 1 && frame->Primary() && frame->Function() == Ft12::kFcRequestStatus);
    station.Send(1, Ft12::kSecStatusOfLink);
    // Then it asks station 2, which stays silent; meanwhile station 1 initialises its own
    // side and tests the link, and each request is answered at once.
    frame = station.Next(10000);
    ASSERT_TRUE(frame && frame->address == 2 && frame->Primary() && frame->Function() == Ft12::kFcRequestStatus);
    const uint8_t request = frame->control;
    const std::vector<std::pair<uint8_t, uint8_t>> own = {
        {Ft12::kPrm | Ft12::kFcRequestStatus, Ft12::kDir | Ft12::kSecStatusOfLink},
        {Ft12::kPrm | Ft12::kFcResetRemoteLink, Ft12::kDir | Ft12::kSecAck},
        {Ft12::kPrm | Ft12::kFcb | Ft12::kFcv | Ft12::kFcTestLink, Ft12::kDir | Ft12::kSecAck},
    };
    for (const auto& [control, answer] : own) {
        station.Send(1, control);
        frame = station.Next(10000);
        ASSERT_TRUE(frame) << "no answer to " << int(control);
        EXPECT_EQ(frame->address, 1);
        EXPECT_EQ(frame->control, answer) << "to " << int(control);
    }
    // The request to station 2 still waits for its own reply time-out, then goes again:
    // five times in all, with nothing for station 1 between, and station 2 is lost.
    int requests = 1;
    while (requests < CZel101Link::kRetries + 2) {
        frame = station.Next(30000);
        ASSERT_TRUE(frame) << "after request " << requests;
        ASSERT_EQ(frame->address, 2) << "a frame for station 1 after request " << requests;
        EXPECT_EQ(frame->control, request);
        ++requests;
    }
    ASSERT_TRUE(on.m_host.WaitForOutput(on.LostText(1)));
    EXPECT_EQ(on.m_host.CountOutput("远方请求初始化过程完成"), 1u);
}

testing::Environment* const kTshark = testing::AddGlobalTestEnvironment(new CTsharkEnvironment);

}  // namespace
