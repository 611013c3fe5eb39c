// The IEC 101 stations on a TCP server seen from outside, each in a process of its own
// under a descriptor limit of its own (the program zel101_station): peers that connect,
// send a request and close at once, by the thousand, against a master and a slave that
// read their sessions, without a device and paused; and a server whose live peers hold
// every descriptor it may have. Descriptors, threads and processor time stay flat, and the
// station serves a new connection afterwards. The peers are written from IEC 60870-5-1
// and -2 alone (tests/common/ft12wire.h).
#include "tests/common/freeport.h"
#include "tests/common/ft12wire.h"
#include "tests/common/stationprocess.h"
#include "tests/common/testpath.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using namespace StationPeer;

constexpr uint16_t kLinkAddress = 1;

// The program zel101_station with the station's settings.
class CZel101StationProcess : public CStationProcess {
public:
    CZel101StationProcess(const char* role, int port, int limit, bool device, bool paused)
        : CStationProcess(TestPath(ZEL101_STATION), "zel101_station",
                          {role, std::to_string(port), std::to_string(limit), device ? "1" : "0", paused ? "1" : "0"})
    {
    }
};

// Request status of link (FC 9) of an unbalanced controlling station to the link address.
Bytes RequestStatus()
{
    return Ft12::Frame({uint8_t(Ft12::kPrm | Ft12::kFcRequestStatus), uint8_t(kLinkAddress), 0}, false);
}

struct SendAndCloseCase {
    const char* name;
    const char* role;
    bool device;
    bool paused;
};

class PeersThatSendAndClose : public testing::TestWithParam<SendAndCloseCase> {};

// 2,000 peers, each connecting, sending a request and closing at once, against a station
// under a limit of 256 descriptors: every session is released, whether the station reads
// it to its end or does not read it (no device, a paused station), and the station serves
// a new connection afterwards.
TEST_P(PeersThatSendAndClose, AreAllReleasedAndTheStationServesANewConnection)
{
    constexpr int kPeers = 2000;
    constexpr int kLimit = 256;
    constexpr int kDescriptorsAboveStart = 20;
    constexpr int kThreadsAboveStart = 4;
    const SendAndCloseCase& c = GetParam();
    const int port = TestNet::FreeTcpPort();
    ASSERT_NE(port, 0);
    CZel101StationProcess station(c.role, port, kLimit, c.device, c.paused);
    ASSERT_TRUE(station.Ready()) << station.FirstLine();
    const CStationProcess::State start = station.GetState();

    const Bytes request = RequestStatus();
    for (int peer = 0; peer < kPeers; ++peer) {
        const int fd = ConnectTo(port);
        ASSERT_GE(fd, 0) << peer;
        ASSERT_TRUE(SendAll(fd, request));
        close(fd);
    }
    CStationProcess::State state;
    EXPECT_TRUE(station.WaitForState(
        [&](const CStationProcess::State& s) {
            return s.closed == kPeers && s.sessions == 0 && s.descriptors <= start.descriptors + kDescriptorsAboveStart;
        },
        state))
        << "at the start: " << start << "; at the end: " << state;
    EXPECT_EQ(state.opened, kPeers);
    // The pool's workers retire once idle.
    EXPECT_TRUE(station.WaitForState(
        [&](const CStationProcess::State& s) { return s.threads <= start.threads + kThreadsAboveStart; }, state))
        << start << "; " << state;
    // Idle again: a busy core would take about the whole period.
    EXPECT_LT(station.CpuOver(2000ms), 0.5);

    if (c.paused) {
        ASSERT_TRUE(station.Resume());
    }
    const int fd = ConnectTo(port);
    ASSERT_GE(fd, 0);
    if (c.device && std::string(c.role) == "slave") {
        ASSERT_TRUE(SendAll(fd, request));
        Bytes answer;
        EXPECT_GT(AwaitOctets(fd, 30000, &answer), 0) << "the slave did not answer";
        EXPECT_EQ(answer, Ft12::Frame({Ft12::kSecStatusOfLink, uint8_t(kLinkAddress), 0}, false));
    } else if (c.device) {
        // The master polls its outstation from request status of link on.
        Bytes poll;
        EXPECT_GT(AwaitOctets(fd, 30000, &poll), 0) << "the master did not poll";
    } else {
        EXPECT_TRUE(station.WaitForState([&](const CStationProcess::State& s) { return s.sessions == 1; }, state))
            << state;
    }
    close(fd);
}

INSTANTIATE_TEST_SUITE_P(Stations, PeersThatSendAndClose,
                         testing::Values(SendAndCloseCase{"ReadingSlave", "slave", true, false},
                                         SendAndCloseCase{"SlaveWithoutDevice", "slave", false, false},
                                         SendAndCloseCase{"PausedSlave", "slave", true, true},
                                         SendAndCloseCase{"ReadingMaster", "master", true, false},
                                         SendAndCloseCase{"MasterWithoutDevice", "master", false, false},
                                         SendAndCloseCase{"PausedMaster", "master", true, true}),
                         [](const testing::TestParamInfo<SendAndCloseCase>& info) { return info.param.name; });

// A slave under a limit of 128 descriptors with 200 live peers: the server cannot accept
// them all, and waits for a descriptor instead of trying again at once. Once half the peers
// have gone, it takes the rest and answers them.
TEST(ServerAtItsDescriptorLimit, WaitsForADescriptorWithoutSpinningAndServesOnceOneFrees)
{
    constexpr int kLimit = 128;
    constexpr int kPeers = 200;
    constexpr int kLeaving = 100;
    const int port = TestNet::FreeTcpPort();
    ASSERT_NE(port, 0);
    CZel101StationProcess station("slave", port, kLimit, true, false);
    ASSERT_TRUE(station.Ready()) << station.FirstLine();
    const CPeersAtTheLimit peers(station, port, kLimit, kPeers, kLeaving, 3000ms);
    ASSERT_GE(peers.Cpu(), 0);
    EXPECT_LT(peers.Cpu(), 1.0) << "the server spins at its descriptor limit";
    ASSERT_TRUE(peers.Served());
    ASSERT_TRUE(SendAll(peers.Last(), RequestStatus()));
    Bytes answer;
    EXPECT_GT(AwaitOctets(peers.Last(), 30000, &answer), 0) << "the slave did not answer";
    EXPECT_EQ(answer, Ft12::Frame({Ft12::kSecStatusOfLink, uint8_t(kLinkAddress), 0}, false));
}

}  // namespace
