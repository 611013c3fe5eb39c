// The IEC 104 slave seen from outside, in a process of its own under a descriptor limit of
// its own (the program zel104_station): live masters that hold every descriptor it may
// have. It waits for a descriptor without spinning, and serves the masters waiting once
// descriptors free. The masters are written from IEC 60870-5-104 alone
// (tests/zel104/link/rawpeer.h).
#include "tests/common/freeport.h"
#include "tests/common/stationprocess.h"
#include "tests/common/testpath.h"
#include "tests/zel104/link/rawpeer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using namespace StationPeer;
namespace Apdu = zel104test::Apdu;

// A slave under a limit of 128 descriptors with 200 live masters, none of which has started
// data transfer: the slave cannot accept them all, and waits for a descriptor instead of
// trying again at once. Once half the masters have gone, it takes the rest, and the last
// one, accepted last of all, starts data transfer.
TEST(SlaveAtItsDescriptorLimit, WaitsForADescriptorWithoutSpinningAndServesOnceOneFrees)
{
    constexpr int kLimit = 128;
    constexpr int kMasters = 200;
    constexpr int kLeaving = 100;
    const int port = TestNet::FreeTcpPort();
    ASSERT_NE(port, 0);
    CStationProcess station(TestPath(ZEL104_STATION), "zel104_station", {std::to_string(port), std::to_string(kLimit)});
    ASSERT_TRUE(station.Ready()) << station.FirstLine();
    const CPeersAtTheLimit masters(station, port, kLimit, kMasters, kLeaving, 5000ms);
    ASSERT_GE(masters.Cpu(), 0);
    EXPECT_LT(masters.Cpu(), 0.5) << "the slave spins at its descriptor limit";
    ASSERT_TRUE(masters.Served());
    ASSERT_TRUE(SendAll(masters.Last(), Apdu::U(Apdu::kStartDtAct)));
    Bytes answer;
    ASSERT_GE(AwaitOctets(masters.Last(), 30000, &answer), 6) << "the slave did not confirm STARTDT";
    EXPECT_EQ(Bytes(answer.begin(), answer.begin() + 6), Apdu::U(Apdu::kStartDtCon));
}

}  // namespace
