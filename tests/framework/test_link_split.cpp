// Frames that reach a link in pieces: a relay forwards every frame kind of IEC 60870-5-101
// (single character, fixed length, variable length short and long) in pieces of 1 to 7
// octets, over TCP through an ordinary socket (Nagle's algorithm on, so later pieces wait
// for acknowledgements) and over a pseudo-terminal, with and without a 50 ms pause between
// pieces. The receiving link reads with a station's 10 ms idle time-out and must still
// report every frame whole, in order, and nothing else.
#include "framework/link.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "Tool/IOPort/netioport.h"
#include "Tool/IOPort/serialcom.h"
#include "tests/common/ptyline.h"
#include "tests/framework/linkfakes.h"
#include "zel101/frame/zel101frame.h"

using namespace std::chrono_literals;

namespace {

using Octets = std::vector<uint8_t>;

// Frame layout of IEC 60870-5-1 FT1.2 and the function codes of IEC 60870-5-2 used here.
constexpr uint8_t kSingleCharacter = 0xE5;
constexpr uint8_t kStartFixed = 0x10;
constexpr uint8_t kStartVariable = 0x68;
constexpr uint8_t kStop = 0x16;
constexpr uint8_t kPrm = 0x40;
constexpr uint8_t kFcv = 0x10;
constexpr uint8_t kRequestLinkStatus = 9;
constexpr uint8_t kUserDataConfirmed = 3;
// Type identifications and causes of IEC 60870-5-101.
constexpr uint8_t kSinglePoint = 1;
constexpr uint8_t kInterrogationCommand = 100;
constexpr uint8_t kActivation = 6;
constexpr uint8_t kInterrogated = 20;
constexpr uint8_t kStationInterrogation = 20;
constexpr uint8_t kSequence = 0x80;
constexpr uint16_t kLinkAddress = 1;
constexpr uint16_t kCommonAddress = 1;
// The receiving station's idle read.
constexpr int kIdleReadMs = 10;
constexpr int kShortPauseMs = 1;
constexpr int kPauseMs = 50;
constexpr size_t kLongestPiece = 7;

uint8_t Sum(const Octets& octets, size_t from, size_t to)
{
    uint8_t sum = 0;
    for (size_t i = from; i < to; ++i)
        sum = uint8_t(sum + octets[i]);
    return sum;
}

Octets Fixed(uint8_t control)
{
    Octets frame{kStartFixed, control, uint8_t(kLinkAddress), uint8_t(kLinkAddress >> 8)};
    frame.push_back(Sum(frame, 1, frame.size()));
    frame.push_back(kStop);
    return frame;
}

Octets Variable(uint8_t control, const Octets& asdu)
{
    const uint8_t length = uint8_t(3 + asdu.size());
    Octets frame{kStartVariable, length, length, kStartVariable, control, uint8_t(kLinkAddress),
                 uint8_t(kLinkAddress >> 8)};
    for (const uint8_t octet : asdu)
        frame.push_back(octet);
    frame.push_back(Sum(frame, 4, frame.size()));
    frame.push_back(kStop);
    return frame;
}

// Every frame kind, with two-octet link and common addresses and object addresses.
std::vector<Octets> FrameKinds()
{
    const uint8_t confirmed = kPrm | kFcv | kUserDataConfirmed;
    const Octets interrogation{kInterrogationCommand, 1, kActivation, uint8_t(kCommonAddress), 0, 0, 0,
                               kStationInterrogation};
    // A sequence of 120 single points: a frame of 140 octets.
    constexpr uint8_t kPoints = 120;
    Octets points{kSinglePoint, uint8_t(kSequence | kPoints), kInterrogated, uint8_t(kCommonAddress), 0, 1, 0};
    for (uint8_t i = 0; i < kPoints; ++i)
        points.push_back(i & 1);
    return {{kSingleCharacter}, Fixed(kPrm | kRequestLinkStatus), Variable(confirmed, interrogation),
            Variable(confirmed, points)};
}

// Writes each frame in pieces of 1 to 7 octets, pausing between pieces when asked.
void SendInPieces(int fd, const std::vector<Octets>& frames, int pauseMs)
{
    std::mt19937 pieces(7);
    std::uniform_int_distribution<size_t> size(1, kLongestPiece);
    for (const Octets& frame : frames) {
        for (size_t at = 0; at < frame.size();) {
            const size_t n = std::min(size(pieces), frame.size() - at);
            ASSERT_EQ(write(fd, frame.data() + at, n), ssize_t(n));
            at += n;
            if (pauseMs > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
        }
    }
}

// A link over one IO port, with the port's octet time.
class CPortLink : public CReadAndWriteLinkI {
public:
    explicit CPortLink(CIOPortI* port) : m_port(port) {}
    int Read(char* buffer, int length, int ms) override { return m_port->Read(buffer, length, ms); }
    int Write(const char* data, int length, int ms) override { return m_port->Write(data, length, ms); }
    int64_t GetOctetMicros() override { return m_port->GetOctetMicros(); }

private:
    CIOPortI* m_port;
};

// Reads with the idle time-out until the frames came or a generous bound passed, then
// checks that the host saw exactly the frames, whole and in order.
void ExpectFramesWhole(CIOPortI& port, const std::vector<Octets>& frames)
{
    CLinkOwner owner(kProtocolMaster);
    owner.Start();
    CPortLink link(&port);
    link.SetOwner(&owner);
    Zel101::ProtocolConfig config;
    constexpr int32_t kTag = 0x20;
    Zel101::CZel101Frame frame(&config, kTag);
    size_t read = 0;
    const auto end = std::chrono::steady_clock::now() + 60s;
    while (read < frames.size() && std::chrono::steady_clock::now() < end) {
        if (link.ReadFrame(frame, kIdleReadMs) > 0)
            ++read;
    }
    const std::vector<CDataNode> records = owner.m_host.Records();
    ASSERT_EQ(records.size(), frames.size());
    for (size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(CRecordKeeper::Bytes(records[i]), std::string(frames[i].begin(), frames[i].end())) << i;
        EXPECT_EQ(records[i].GetFlags(), kTag) << i << ": " << CRecordKeeper::Summary(records[i]);
    }
}

std::vector<Octets> TwiceEveryKind()
{
    std::vector<Octets> frames = FrameKinds();
    const std::vector<Octets> again = FrameKinds();
    frames.insert(frames.end(), again.begin(), again.end());
    return frames;
}

// The relay's end of a TCP connection that the port under test makes: an ordinary socket,
// Nagle's algorithm left on.
class CTcpRelay {
public:
    CTcpRelay()
    {
        m_listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (bind(m_listener, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(m_listener, 1) != 0 ||
            getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
    }
    ~CTcpRelay()
    {
        if (m_stream >= 0)
            close(m_stream);
        if (m_listener >= 0)
            close(m_listener);
    }
    CTcpRelay(const CTcpRelay&) = delete;
    CTcpRelay& operator=(const CTcpRelay&) = delete;

    int Port() const { return m_port; }
    int Accept()
    {
        m_stream = accept(m_listener, nullptr, nullptr);
        return m_stream;
    }

private:
    int m_listener = -1;
    int m_stream = -1;
    int m_port = 0;
};

class SplitFrames : public testing::TestWithParam<int> {};

TEST_P(SplitFrames, OverTcpEveryFrameKindArrivesWhole)
{
    CTcpRelay relay;
    ASSERT_NE(relay.Port(), 0);
    CTcpClient port;
    ASSERT_TRUE(port.Connect("127.0.0.1", relay.Port())) << CTcpClient::GetErrorText();
    const int stream = relay.Accept();
    ASSERT_GE(stream, 0);
    const std::vector<Octets> frames = TwiceEveryKind();
    std::thread sender([&] { SendInPieces(stream, frames, GetParam()); });
    ExpectFramesWhole(port, frames);
    sender.join();
    port.Close();
}

TEST_P(SplitFrames, OverAPseudoTerminalEveryFrameKindArrivesWhole)
{
    CPtyPair line;
    ASSERT_FALSE(line.Name().empty());
    CSerialCom port;
    SSerialParam settings;
    settings.m_port = line.Name();
    ASSERT_TRUE(port.Open(settings)) << CSerialCom::GetErrorText();
    const std::vector<Octets> frames = TwiceEveryKind();
    std::thread sender([&] { SendInPieces(line.Master(), frames, GetParam()); });
    ExpectFramesWhole(port, frames);
    sender.join();
    port.Close();
}

// Pieces 1 ms apart (on TCP Nagle's algorithm holds small pieces until the previous one
// is acknowledged), and pieces 50 ms apart.
INSTANTIATE_TEST_SUITE_P(Pauses, SplitFrames, testing::Values(kShortPauseMs, kPauseMs),
                         [](const testing::TestParamInfo<int>& info) {
                             return "Paused" + std::to_string(info.param) + "ms";
                         });

// A frame cut for good is still reported as cut once the gap bound passed. The station
// reads on with idle reads until then: the octets may reach the port after the first.
TEST(SplitFrames, FrameCutForGoodIsReportedAfterTheGapBound)
{
    CTcpRelay relay;
    CTcpClient port;
    ASSERT_TRUE(port.Connect("127.0.0.1", relay.Port()));
    const int stream = relay.Accept();
    ASSERT_GE(stream, 0);
    const Octets frame = Fixed(kPrm | kRequestLinkStatus);
    ASSERT_EQ(write(stream, frame.data(), 3), 3);

    CLinkOwner owner(kProtocolMaster);
    owner.Start();
    CPortLink link(&port);
    link.SetOwner(&owner);
    Zel101::ProtocolConfig config;
    Zel101::CZel101Frame parser(&config);
    const auto start = std::chrono::steady_clock::now();
    while (owner.m_host.Records().empty() && std::chrono::steady_clock::now() - start < 60s)
        ASSERT_EQ(link.ReadFrame(parser, kIdleReadMs), 0);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kFrameGapMs));
    const std::vector<CDataNode> records = owner.m_host.Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(CRecordKeeper::Bytes(records[0]), std::string(frame.begin(), frame.begin() + 3));
    EXPECT_NE(records[0].GetFlags() & 1, 0);
    port.Close();
}

}  // namespace
