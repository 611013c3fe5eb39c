// The IEC 104 channel monitor: its settings tree and failed start, then both directions
// of a link: live on the loopback adapter where capture is permitted (the master against
// an outstation on 127.0.0.2), otherwise the same kind of traffic handed to the capture's
// packet sink as TCP payloads, APDUs split across segments.

#include "tests/capture/capturetest.h"
#include "tests/capture/livecapture.h"
#include "tests/ioport/ioporttest.h"
#include "tests/thread/waituntil.h"
#include "tests/zel104/link/linkends.h"
#include "tests/zel104/master/outstation.h"
#include "zel104/master/zel104mal.h"
#include "zel104/monitor/zel104capture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace zel104test;
using CaptureTest::AdapterPosition;
using CaptureTest::CaptureRefused;
using CaptureTest::SerialSettings;
using Bytes = zel104test::Bytes;
using namespace IoPortTest;

namespace {

// Frees a settings tree with Release rather than delete, so that a scope can hand the tree back as
// soon as the values bound through it have been written.
struct TreeDeleter {
    void operator()(IParam* tree) const { tree->Release(); }
};
using TreePtr = std::unique_ptr<IParam, TreeDeleter>;

struct ReleaseRole {
    void operator()(IProtocol* role) const { role->Release(); }
};

// Reads point `index` of the `kind` table as a double. A failed conversion records a test failure
// and returns 0, so a polling WaitUntil keeps trying until the value arrives.
double PointValue(IDevice* station, int32_t kind, int32_t index)
{
    double value = 0;
    EXPECT_EQ(station->GetInfoMgr(kind)->GetInfo(index)->GetValue().ToDouble(value), VarResult::Ok);
    return value;
}

// Finds a station by its common address with a linear walk over the monitor's devices. Returns
// nullptr while no station with that address has been heard.
IDevice* Station(IProtocol& monitor, int32_t commonAddress)
{
    for (int32_t i = 0; i < monitor.GetDeviceCount(); ++i)
        if (monitor.GetDevice(i)->GetAddress() == commonAddress)
            return monitor.GetDevice(i);
    return nullptr;
}

// Checks the settings tree line by line. The first line is the root, the second opens the port
// group, and the last four are the protocol group with its three length choices.
TEST(Zel104Monitor, SettingsTreeHoldsTheCapturePortsAndTheLengths)
{
    std::unique_ptr<IProtocol, ReleaseRole> monitor(new Zel104::CZel104Capture());
    const std::vector<std::string> lines = SettingsLines(monitor->CreateParam());
    ASSERT_GT(lines.size(), 5u);
    EXPECT_EQ(lines[0], "监听参数定义/0/0");
    EXPECT_EQ(lines[1].rfind(" 监听端口定义/", 0), 0u);
    // Takes the last four lines, however many port lines come before them.
    const std::vector<std::string> protocol(lines.end() - 4, lines.end());
    EXPECT_EQ(protocol, (std::vector<std::string>{
                            " 协议定义/0/0",
                            "  公共地址长度/6/4 1:1字节 2:2字节",
                            "  传送原因长度/6/4 1:1字节 2:2字节",
                            "  信息体地址长度/6/4 1:1字节 2:2字节 3:3字节",
                        }));
}

TEST(Zel104Monitor, AFailedStartKeepsTheCapturesReason)
{
    auto* monitor = new Zel104::CZel104Capture();
    // Points a serial capture at a device path that does not exist, so Start has to fail.
    monitor->GetCaptureParam() = SerialSettings(kCaptureRs485, "/dev/corvexa-no-such-port");
    EXPECT_FALSE(monitor->Start());
    const std::string error = monitor->GetLastError();
    // Checks that the capture's own reason is wrapped inside the angle brackets. The next two
    // checks show the text ends in '>' and that something sits between the brackets.
    EXPECT_EQ(error.rfind("监听网卡无效: <", 0), 0u) << error;
    EXPECT_EQ(error.back(), '>');
    EXPECT_GT(error.size(), std::string("监听网卡无效: <>").size());
    // A failed start must leave the monitor stopped, not half running.
    EXPECT_EQ(monitor->GetState(), kStateStopped);
    monitor->Release();
}

// Packets between a master at 127.0.0.1 and an outstation at 127.0.0.2 handed to the
// capture's sink while a serial capture keeps it running.
class FedMonitor : public testing::Test {
protected:
    // The serial capture on the pty keeps the monitor running without a network adapter. The
    // master and slave addresses must match the ones Feed uses, or the packets are not matched to
    // the link. The recorder is attached before Start so that no frame is missed.
    void SetUp() override
    {
        ASSERT_FALSE(m_line.Name().empty());
        SCaptureParam& settings = m_monitor->GetCaptureParam();
        settings = SerialSettings(kCaptureRs485, m_line.Name());
        settings.m_masterIp = "127.0.0.1";
        settings.m_slaveIp = "127.0.0.2";
        m_monitor->AddCallback(&m_seen);
        ASSERT_TRUE(m_monitor->Start()) << m_monitor->GetLastError();
    }
    void TearDown() override
    {
        // Stop is bounded so a hang fails the test instead of stalling it. The recorder is
        // detached only after Stop returns, and the monitor is then released.
        Bounded([this] { m_monitor->Stop(); }, 20s, "stopping the monitor");
        m_monitor->RemoveCallback(&m_seen);
        m_monitor->Release();
    }
    // The octets as TCP segments of at most `segment` octets in one direction.
    void Feed(const Bytes& octets, bool fromMaster, size_t segment)
    {
        const uint8_t master[4] = {127, 0, 0, 1};
        const uint8_t slave[4] = {127, 0, 0, 2};
        // Splits the octets into segments of the given size, with a shorter final one. For
        // example, 16 octets with a segment of 5 go out as 5, 5, 5 and 1.
        for (size_t at = 0; at < octets.size(); at += segment) {
            const size_t n = std::min(segment, octets.size() - at);
            // Protocol 6 is TCP. The master's port 40000 talks to 2404, and whichever address is
            // the source sets the direction.
            CDataNode payload(CTimeVal(), octets.data() + at, uint32_t(n), kUndetermined);
            if (fromMaster)
                m_monitor->GetCapture().OnPacket(6, master, 40000, slave, 2404, &payload);
            else
                m_monitor->GetCapture().OnPacket(6, slave, 2404, master, 40000, &payload);
        }
    }

    // The pty pair whose name serves as the serial capture port.
    CPtyPair m_line;
    // Created with the fixture and released in TearDown.
    Zel104::CZel104Capture* m_monitor = new Zel104::CZel104Capture();
    CFrameRecorder m_seen;
};

TEST_F(FedMonitor, DecodesBothDirectionsAndHearsStationsByCommonAddress)
{
    Bytes down = {0x68, 0x04, 0x07, 0x00, 0x00, 0x00};
    const Bytes interrogation = IApdu(InterrogationAsdu(1, 6, 20));
    down.insert(down.end(), interrogation.begin(), interrogation.end());
    Bytes up = {0x68, 0x04, 0x0B, 0x00, 0x00, 0x00};
    for (const Bytes& apdu : {IApdu(InterrogationAsdu(1, 7, 20), 0, 1), IApdu(FloatAsdu(1, 0x4002, 2.5f), 1, 1),
                              IApdu(SinglePointAsdu(5, 4, true), 2, 1), IApdu(InterrogationAsdu(1, 10, 20), 3, 1)})
        up.insert(up.end(), apdu.begin(), apdu.end());
    // Odd segment sizes of 5 and 7 make APDUs straddle segments, so the monitor must reassemble
    // them.
    Feed(down, true, 5);
    Feed(up, false, 7);
    // Seven frames are two downlink plus five uplink. Two stations are expected, for common
    // addresses 1 and 5.
    ASSERT_TRUE(WaitUntil([&] { return m_monitor->GetDeviceCount() == 2 && m_seen.Frames().size() == 7; }));
    EXPECT_STREQ(m_monitor->GetDevice(0)->GetName(), "Dev-1");
    EXPECT_STREQ(m_monitor->GetDevice(1)->GetName(), "Dev-5");
    // The float at object address 0x4002 lands at index 1, which is its offset from the table
    // start 0x4001. The single point at address 4 lands at index 3, its offset from start 1.
    EXPECT_TRUE(WaitUntil([&] { return PointValue(Station(*m_monitor, 1), kInfoYc, 1) == 2.5; }));
    EXPECT_TRUE(WaitUntil([&] { return PointValue(Station(*m_monitor, 5), kInfoYx, 3) == 1.0; }));
    EXPECT_EQ(m_seen.Count(kDownlink, Zel104::kApciStartAct), 1u);
    EXPECT_EQ(m_seen.Count(kDownlink, Zel104::kApciI), 1u);
    EXPECT_EQ(m_seen.Count(kUplink, Zel104::kApciStartCon), 1u);
    EXPECT_EQ(m_seen.Count(kUplink, Zel104::kApciI), 4u);
}

TEST(Zel104Monitor, WatchesALiveLinkOnTheLoopbackAdapter)
{
    // CaptureRefused gives a non-empty reason where live capture is not allowed, and the test is
    // then skipped.
    if (const std::string refused = CaptureRefused(); !refused.empty())
        GTEST_SKIP() << "capture is not permitted here: " << refused;
    // A port of 0 means the outstation could not listen.
    COutstation outstation("127.0.0.2");
    ASSERT_NE(outstation.GetPort(), 0);
    auto* monitor = new Zel104::CZel104Capture();
    SCaptureParam& settings = monitor->GetCaptureParam();
    CaptureTest::WatchLoopbackPair(settings, outstation.GetPort());
    settings.m_adapter = *AdapterPosition("lo");
    CFrameRecorder seen;
    monitor->AddCallback(&seen);
    ASSERT_TRUE(monitor->Start()) << monitor->GetLastError();

    // Sets the master's host and port through its settings tree. The tree is released at the end
    // of the block, before the station is added.
    auto* master = new Zel104::CZel104Mal();
    {
        TreePtr tree(master->CreateParam());
        *static_cast<std::string*>(tree->GetChild(0)->GetChild(0)->GetValueRef()->m_target) = "127.0.0.2";
        *static_cast<int32_t*>(tree->GetChild(0)->GetChild(1)->GetValueRef()->m_target) = outstation.GetPort();
    }
    // The master needs a committed station before Start.
    master->NewDevice();
    ASSERT_TRUE(master->CommitNewDevice());
    ASSERT_TRUE(master->Start()) << master->GetLastError();
    ASSERT_TRUE(outstation.Accept());
    // Type 100 is the IEC 104 general interrogation command. Type 103, expected after the replies,
    // is clock synchronisation.
    EXPECT_EQ(outstation.NextAsdu().Type(), 100);
    outstation.SendAsdu(InterrogationAsdu(1, 7, 20));
    outstation.SendAsdu(FloatAsdu(1, 0x4002, 2.5f));
    outstation.SendAsdu(SinglePointAsdu(5, 4, true));
    outstation.SendAsdu(InterrogationAsdu(1, 10, 20));
    EXPECT_EQ(outstation.NextAsdu().Type(), 103);

    EXPECT_TRUE(WaitUntil([&] { return monitor->GetDeviceCount() == 2; }));
    EXPECT_TRUE(WaitUntil([&] { return seen.Count(kUplink, Zel104::kApciI) >= 4; }));
    EXPECT_TRUE(WaitUntil([&] { return seen.Count(kDownlink, Zel104::kApciI) >= 2; }));
    EXPECT_EQ(seen.Count(kDownlink, Zel104::kApciStartAct), 1u);
    EXPECT_EQ(seen.Count(kUplink, Zel104::kApciStartCon), 1u);
    ASSERT_NE(Station(*monitor, 5), nullptr);
    EXPECT_STREQ(Station(*monitor, 5)->GetName(), "Dev-5");
    EXPECT_TRUE(WaitUntil([&] { return PointValue(Station(*monitor, 1), kInfoYc, 1) == 2.5; }));
    master->Release();
    Bounded([&] { monitor->Stop(); }, 20s, "stopping the monitor");
    monitor->RemoveCallback(&seen);
    monitor->Release();
}

}  // namespace
