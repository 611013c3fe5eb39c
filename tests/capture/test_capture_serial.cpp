// Serial capture over pseudo-terminals: the test writes what the stations would send on
// the master ends, the capture listens on the other ends. ReadFrame is also fed packets
// through the network sink while a serial capture runs, where exact times matter.
#include "Tool/Capture/mulriplecapture.h"
#include "tests/capture/capturetest.h"
#include "tests/ioport/ioporttest.h"
#include "tests/thread/waituntil.h"
#include "zel101/frame/zel101frame.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using namespace CaptureTest;
using namespace IoPortTest;

namespace {

// A fixed-length frame of link address 1 from the master (request link status), and the
// outstation's answer (link status).
const std::string kRequest = Bytes({0x10, 0x49, 0x01, 0x00, 0x4A, 0x16});
const std::string kAnswer = Bytes({0x10, 0x0B, 0x01, 0x00, 0x0C, 0x16});

class SerialCapture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_down.Name().empty());
        ASSERT_FALSE(m_up.Name().empty());
        m_owner.AddCallback(&m_log);
        ASSERT_TRUE(m_owner.Start());
    }
    void TearDown() override
    {
        Bounded([this] { m_capture.Stop(); }, 20s, "CMulripleCapture::Stop");
        m_owner.RemoveCallback(&m_log);
    }

    void OpenRs485()
    {
        SCaptureParam settings = SerialSettings(kCaptureRs485, m_down.Name());
        settings.m_masterIp = "10.0.0.1";
        settings.m_slaveIp = "10.0.0.2";
        ASSERT_TRUE(m_capture.Open(&m_owner, settings)) << m_capture.GetError();
    }

    // A packet from the master to the slave, captured at the time given.
    void Packet(const std::string& payload, const CTimeVal& time)
    {
        const uint8_t master[4] = {10, 0, 0, 1};
        const uint8_t slave[4] = {10, 0, 0, 2};
        CDataNode record(time, payload.data(), uint32_t(payload.size()), kUndetermined);
        m_capture.OnPacket(6, master, 3001, slave, 2404, &record);
    }

    CPtyPair m_down;
    CPtyPair m_up;
    COwner m_owner;
    CFrameLog m_log;
    CMulripleCapture m_capture;
    Zel101::CZel101Frame m_frame{nullptr};
};

TEST_F(SerialCapture, Rs232_EachPortFeedsItsOwnDirection)
{
    ASSERT_TRUE(m_capture.Open(&m_owner, SerialSettings(kCaptureRs232, m_down.Name(), m_up.Name())))
        << m_capture.GetError();
    // Every byte is a record of its own in the queue of its port's direction.
    ASSERT_TRUE(m_down.WriteMaster(Bytes({0x68, 0x01, 0x02, 0x03})));
    EXPECT_TRUE(WaitUntil([&] { return m_capture.GetQueuedCount(kDownlink) == 4; }));
    EXPECT_EQ(m_capture.GetQueuedCount(kUplink), 0u);
    m_capture.ClearQueues();

    ASSERT_TRUE(m_down.WriteMaster(kRequest));
    ASSERT_TRUE(m_up.WriteMaster(kAnswer));
    EXPECT_EQ(m_capture.ReadFrameDir1(m_frame, 10000), 6);
    EXPECT_EQ(m_frame.GetDirection(), kDownlink);
    EXPECT_EQ(m_capture.ReadFrameDir0(m_frame, 10000), 6);
    EXPECT_EQ(m_frame.GetDirection(), kUplink);
    const std::vector<SReport> reports = m_log.Reports();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].bytes, kRequest);
    EXPECT_EQ(reports[0].direction, kDownlink);
    EXPECT_EQ(reports[0].flags, 0);
    EXPECT_EQ(reports[1].bytes, kAnswer);
    EXPECT_EQ(reports[1].direction, kUplink);
}

TEST_F(SerialCapture, Rs485_StartsEveryTimeAndReportsBothStationsAsDownlink)
{
    // One port has one reader: the start never depends on a second one.
    for (int i = 0; i < 10; ++i)
        OpenRs485();
    ASSERT_TRUE(m_down.WriteMaster(kRequest + kAnswer));
    EXPECT_EQ(m_capture.ReadFrameDir1(m_frame, 10000), 6);
    EXPECT_EQ(m_capture.ReadFrameDir1(m_frame, 10000), 6);
    EXPECT_EQ(m_capture.ReadFrameDir0(m_frame, 300), 0);
    const std::vector<SReport> reports = m_log.Reports();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].bytes, kRequest);
    EXPECT_EQ(reports[1].bytes, kAnswer);
    for (const SReport& report : reports)
        EXPECT_EQ(report.direction, kDownlink);
}

TEST_F(SerialCapture, ReadFrame_ReportsRejectedBytesThenTheFrameEachWithItsOwnCaptureTime)
{
    OpenRs485();
    Packet(Bytes({0x01, 0x02, 0x03}), CTimeVal(1000, 5));
    Packet(kRequest, CTimeVal(2000, 7));
    EXPECT_EQ(m_capture.ReadFrameDir1(m_frame, 5000), 6);
    EXPECT_EQ(m_frame.GetTime().m_seconds, 2000);
    const std::vector<SReport> reports = m_log.Reports();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].bytes, Bytes({0x01, 0x02, 0x03}));
    EXPECT_EQ(reports[0].flags & 1, 1);
    EXPECT_EQ(reports[0].summary, "启动字符错");
    EXPECT_EQ(reports[0].time.m_seconds, 1000);
    EXPECT_EQ(reports[0].time.m_microseconds, 5);
    EXPECT_EQ(reports[1].bytes, kRequest);
    EXPECT_EQ(reports[1].flags, 0);
    EXPECT_EQ(reports[1].time.m_seconds, 2000);
    EXPECT_EQ(reports[1].time.m_microseconds, 7);
    EXPECT_EQ(reports[1].direction, kDownlink);
}

TEST_F(SerialCapture, ReadFrame_ReportsAFrameCutByTheTimeOutAsRejected)
{
    OpenRs485();
    ASSERT_TRUE(m_down.WriteMaster(kRequest.substr(0, 3)));
    EXPECT_TRUE(WaitUntil([&] { return m_capture.GetQueuedCount(kDownlink) == 3; }));
    EXPECT_EQ(m_capture.ReadFrameDir1(m_frame, 200), 0);
    const std::vector<SReport> reports = m_log.Reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].bytes, kRequest.substr(0, 3));
    EXPECT_EQ(reports[0].flags & 1, 1);
    EXPECT_EQ(reports[0].summary.rfind("短帧", 0), 0u) << reports[0].summary;
    // Nothing at all: a time-out without a report.
    EXPECT_EQ(m_capture.ReadFrameDir1(m_frame, 0), 0);
    EXPECT_EQ(m_log.Count(), 1u);
}

// FT1.2 allows no idle line inside a frame. A frame cut short by the sender is followed at
// once by a good one: the broken frame gives up only its start octet and the good frame
// is found in what follows. Followed after a pause, the cut frame ends when its time on the
// line has passed, and the good one is found whole.
TEST_F(SerialCapture, ReadFrame_FindsTheFrameAfterOneCutShort)
{
    const std::string interrogation = Bytes({0x68, 0x0B, 0x0B, 0x68, 0x73, 0x01, 0x00, 0x64, 0x01, 0x06, 0x01,
                                             0x00, 0x00, 0x00, 0x14, 0xF4, 0x16});
    OpenRs485();
    const auto readFrame = [this] {
        for (int i = 0; i < 20; ++i) {
            const int n = m_capture.ReadFrameDir1(m_frame, 500);
            if (n != 0)
                return n;
        }
        return 0;
    };
    ASSERT_TRUE(m_down.WriteMaster(kRequest.substr(0, 3) + interrogation));
    EXPECT_EQ(readFrame(), int(interrogation.size()));
    ASSERT_TRUE(m_down.WriteMaster(kRequest.substr(0, 3)));
    std::this_thread::sleep_for(1s);
    ASSERT_TRUE(m_down.WriteMaster(kRequest));
    EXPECT_EQ(readFrame(), int(kRequest.size()));

    const std::vector<SReport> reports = m_log.Reports();
    ASSERT_EQ(reports.size(), 4u);
    EXPECT_EQ(reports[0].bytes, kRequest.substr(0, 3));
    EXPECT_EQ(reports[0].flags & 1, 1);
    EXPECT_EQ(reports[1].bytes, interrogation);
    EXPECT_EQ(reports[1].flags, 0);
    EXPECT_EQ(reports[2].bytes, kRequest.substr(0, 3));
    EXPECT_EQ(reports[2].flags & 1, 1);
    EXPECT_EQ(reports[2].summary.rfind("短帧", 0), 0u) << reports[2].summary;
    EXPECT_EQ(reports[3].bytes, kRequest);
    EXPECT_EQ(reports[3].flags, 0);
}

// A port that goes while the capture runs (its device closed): reported once as an output
// line naming the port, and the reads end.
TEST_F(SerialCapture, APortThatFailsIsReportedAndEndsTheReads)
{
    ASSERT_TRUE(m_capture.Open(&m_owner, SerialSettings(kCaptureRs232, m_down.Name(), m_up.Name())))
        << m_capture.GetError();
    ASSERT_TRUE(m_up.WriteMaster(kAnswer.substr(0, 2)));
    EXPECT_TRUE(WaitUntil([&] { return m_capture.GetQueuedCount(kUplink) == 2; }));
    m_up.CloseMaster();
    int result = 0;
    for (int i = 0; i < 10 && result == 0; ++i)
        result = m_capture.ReadFrameDir0(m_frame, 2000);
    EXPECT_EQ(result, -1);
    EXPECT_TRUE(m_capture.HasFailed());
    EXPECT_EQ(m_capture.ReadFrameDir1(m_frame, 10000), -1);
    // The port's reader marks the run failed, then says why.
    EXPECT_TRUE(WaitUntil([&] { return !m_log.Outputs().empty(); }));
    EXPECT_EQ(m_log.Outputs(), (std::vector<std::string>{"串口" + m_up.Name() + "接收数据异常"}));
    // What came before the failure is reported, cut short.
    const std::vector<SReport> reports = m_log.Reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].bytes, kAnswer.substr(0, 2));
    // A stop after the failure says nothing more.
    Bounded([this] { m_capture.Stop(); }, 20s, "CMulripleCapture::Stop");
    EXPECT_EQ(m_log.Outputs().size(), 1u);
}

TEST_F(SerialCapture, ReadFrame_EndsWhenNoCaptureRunsTheCaptureStopsOrTheOwnerStops)
{
    EXPECT_EQ(m_capture.ReadFrameDir1(m_frame, 100), -1);  // never started

    OpenRs485();
    std::atomic<int> result{1};
    std::thread reader([&] { result = m_capture.ReadFrameDir1(m_frame, -1); });
    std::this_thread::sleep_for(200ms);
    Bounded([this] { m_capture.Stop(); }, 20s, "CMulripleCapture::Stop");
    reader.join();
    EXPECT_EQ(result, -1);
    EXPECT_EQ(m_capture.ReadFrameDir1(m_frame, 100), -1);

    OpenRs485();
    Packet(kRequest.substr(0, 2), CTimeVal());
    std::thread waiting([&] { result = m_capture.ReadFrameDir1(m_frame, -1); });
    std::this_thread::sleep_for(200ms);
    m_owner.Stop();
    waiting.join();
    EXPECT_EQ(result, -1);
    // What was gathered when the owner stopped is dropped unreported.
    EXPECT_EQ(m_log.Count(), 0u);
}

TEST_F(SerialCapture, AFailedStartNamesThePortAndLeavesNothingOpen)
{
    struct Case {
        const char* name;
        SCaptureParam settings;
        std::string prefix;
    };
    const std::vector<Case> cases = {
        {"rs232 without an uplink port", SerialSettings(kCaptureRs232, m_down.Name()), "串口打开失败:"},
        {"rs232 with a missing uplink port", SerialSettings(kCaptureRs232, m_down.Name(), "/dev/corvexa-missing"),
         "串口/dev/corvexa-missing打开失败:"},
        {"rs232 with a missing downlink port", SerialSettings(kCaptureRs232, "/dev/corvexa-missing", m_up.Name()),
         "串口/dev/corvexa-missing打开失败:"},
        {"rs485 with a missing port", SerialSettings(kCaptureRs485, "/dev/corvexa-missing"),
         "串口/dev/corvexa-missing打开失败:"},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(m_capture.Open(&m_owner, c.settings)) << c.name;
        const std::string error = m_capture.GetError();
        EXPECT_EQ(error.rfind(c.prefix, 0), 0u) << c.name << ": " << error;
        EXPECT_GT(error.size(), c.prefix.size()) << c.name << ": the system's reason is missing";
        EXPECT_EQ(m_capture.ReadFrameDir1(m_frame, 100), -1) << c.name;
        // Both ports are free again: a port the failed start opened was closed.
        for (const CPtyPair* pty : {&m_down, &m_up}) {
            CSerialCom port;
            SSerialParam line;
            line.m_port = pty->Name();
            EXPECT_TRUE(port.Open(line)) << c.name << " " << pty->Name();
        }
    }
}

TEST_F(SerialCapture, AGoodStartAfterAFailedOneQueuesEachByteOnce)
{
    EXPECT_FALSE(m_capture.Open(&m_owner, SerialSettings(kCaptureRs232, m_down.Name(), "/dev/corvexa-missing")));
    OpenRs485();
    ASSERT_TRUE(m_down.WriteMaster(kRequest));
    EXPECT_EQ(m_capture.ReadFrameDir1(m_frame, 10000), 6);
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(m_capture.GetQueuedCount(kDownlink), 0u);
    EXPECT_EQ(m_log.Count(), 1u);
}

TEST_F(SerialCapture, StopEndsAReaderWaitingOnAFullQueue)
{
    OpenRs485();
    // Nobody reads the queue: the capture's reader ends up waiting on it.
    const std::string chunk(4096, '\x16');
    std::atomic<bool> writing{true};
    std::thread writer([&] {
        while (writing && m_capture.GetQueuedCount(kDownlink) < CMulripleCapture::kQueueCapacity) {
            pollfd entry{m_down.Master(), POLLOUT, 0};
            if (poll(&entry, 1, 100) > 0)
                (void)!write(m_down.Master(), chunk.data(), chunk.size());
        }
    });
    EXPECT_TRUE(WaitUntil([&] { return m_capture.GetQueuedCount(kDownlink) == CMulripleCapture::kQueueCapacity; },
                          120s));
    // The writer ends first: once the port is closed nobody drains the line it writes to.
    writing = false;
    writer.join();
    EXPECT_EQ(m_capture.GetQueuedCount(kDownlink), CMulripleCapture::kQueueCapacity);
    Bounded([this] { m_capture.Stop(); }, 20s, "a stop while the queue is full");
    EXPECT_EQ(m_capture.GetQueuedCount(kDownlink), 0u);
}

}  // namespace
