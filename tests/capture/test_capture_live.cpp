// Live packet capture on the loopback adapter: two sockets of the test speak IEC 101 over
// TCP as master (127.0.0.1) and outstation (127.0.0.2) while a network capture watches.
// Capturing needs the right to open raw sockets; without it the tests skip themselves.
#include "Tool/Capture/mulriplecapture.h"
#include "tests/capture/capturetest.h"
#include "tests/capture/livecapture.h"
#include "tests/ioport/ioporttest.h"
#include "tests/thread/waituntil.h"
#include "zel101/frame/zel101frame.h"

#include <gtest/gtest.h>
#include <netinet/ip.h>
#include <netinet/tcp.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace CaptureTest;
using namespace IoPortTest;

namespace {

// A variable-length frame of link address 1 with an interrogation command, and the
// outstation's single-point answer.
const std::string kInterrogation =
    Bytes({0x68, 0x0B, 0x0B, 0x68, 0x73, 0x01, 0x00, 0x64, 0x01, 0x06, 0x01, 0x00, 0x00, 0x00, 0x14, 0xF4, 0x16});
const std::string kSinglePoints =
    Bytes({0x68, 0x0E, 0x0E, 0x68, 0x08, 0x01, 0x00, 0x01, 0x02, 0x14, 0x01, 0x00, 0x01, 0x00, 0x01, 0x02, 0x00,
           0x00, 0x25, 0x16});
const std::string kRequest = Bytes({0x10, 0x49, 0x01, 0x00, 0x4A, 0x16});
const std::string kAnswer = Bytes({0x10, 0x0B, 0x01, 0x00, 0x0C, 0x16});

uint8_t Sum(const std::string& bytes, size_t from, size_t to)
{
    uint8_t sum = 0;
    for (size_t i = from; i < to; ++i)
        sum = uint8_t(sum + uint8_t(bytes[i]));
    return sum;
}

// A capture of the loopback adapter that watches the connection of a client at 127.0.0.1
// to a listening socket at 127.0.0.2, and the frames it reports.
class LiveCaptureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const std::string refused = CaptureRefused(); !refused.empty())
            GTEST_SKIP() << "capture is not permitted here: " << refused;
        ASSERT_TRUE(m_listener.Bind("127.0.0.2"));
        ASSERT_EQ(listen(m_listener.Fd(), 1), 0);
        m_owner.AddCallback(&m_log);
        ASSERT_TRUE(m_owner.Start());
        WatchLoopbackPair(m_settings, m_listener.Port());
    }

    void TearDown() override { m_owner.RemoveCallback(&m_log); }

    void OpenOnLoopback()
    {
        m_settings.m_adapter = *AdapterPosition("lo");
        ASSERT_TRUE(m_capture.Open(&m_owner, m_settings)) << m_capture.GetError();
    }

    void Connect()
    {
        ASSERT_TRUE(m_master.Bind("127.0.0.1"));
        ASSERT_TRUE(m_master.Connect("127.0.0.2", m_listener.Port()));
        m_slave = std::make_unique<Socket>(accept(m_listener.Fd(), nullptr, nullptr));
        ASSERT_GE(m_slave->Fd(), 0);
    }

    void StopCapture() { Bounded([&] { m_capture.Stop(); }, 20s, "stopping a live capture"); }

    Socket m_listener;
    COwner m_owner;
    CFrameLog m_log;
    CMulripleCapture m_capture;
    SCaptureParam m_settings;
    Socket m_master;
    std::unique_ptr<Socket> m_slave;
};

TEST_F(LiveCaptureTest, FramesTheFramesOfBothDirectionsOfA101LinkOverTcp)
{
    ASSERT_EQ(Sum(kInterrogation, 4, kInterrogation.size() - 2), uint8_t(kInterrogation[kInterrogation.size() - 2]));
    ASSERT_EQ(Sum(kSinglePoints, 4, kSinglePoints.size() - 2), uint8_t(kSinglePoints[kSinglePoints.size() - 2]));
    // A start that fails first must leave nothing behind that doubles the bytes later.
    m_settings.m_adapter = 1 << 20;
    ASSERT_FALSE(m_capture.Open(&m_owner, m_settings));
    OpenOnLoopback();

    // The consumers of both directions, as the monitor runs them.
    std::atomic<bool> reading{true};
    std::atomic<int> frames[2] = {0, 0};
    std::vector<std::thread> readers;
    for (int direction : {kUplink, kDownlink}) {
        readers.emplace_back([&, direction] {
            Zel101::CZel101Frame frame(nullptr);
            while (reading) {
                const int n = m_capture.ReadFrame(direction, frame, 200);
                if (n < 0)
                    break;
                if (n > 0)
                    ++frames[direction];
            }
        });
    }
    Connect();

    // Frames whole, several in one segment, and one split over two segments.
    Socket& slave = *m_slave;
    ASSERT_TRUE(m_master.Send(kRequest));
    ASSERT_TRUE(slave.Send(kAnswer));
    ASSERT_TRUE(m_master.Send(kInterrogation + kRequest));
    ASSERT_TRUE(slave.Send(kSinglePoints.substr(0, 7)));
    std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(slave.Send(kSinglePoints.substr(7)));
    EXPECT_TRUE(WaitUntil([&] { return frames[kDownlink] >= 3 && frames[kUplink] >= 2; }));
    std::this_thread::sleep_for(300ms);
    StopCapture();
    reading = false;
    for (std::thread& reader : readers)
        reader.join();

    std::vector<std::string> down;
    std::vector<std::string> up;
    for (const SReport& report : m_log.Reports()) {
        EXPECT_EQ(report.flags, 0) << "rejected bytes: " << Hex(report.bytes);
        (report.direction == kDownlink ? down : up).push_back(report.bytes);
    }
    EXPECT_EQ(down, (std::vector<std::string>{kRequest, kInterrogation, kRequest}));
    EXPECT_EQ(up, (std::vector<std::string>{kAnswer, kSinglePoints}));
}

// A monitor whose reader falls behind: the capture waits on its full queue while the link
// goes on, and what comes meanwhile waits in the capture's buffer. On the loopback adapter
// every packet takes a slot of 64 KiB there, so a small buffer holds only a few dozen.
TEST_F(LiveCaptureTest, PacketsWaitWhileTheReaderFallsBehind)
{
    OpenOnLoopback();
    Connect();
    const int on = 1;
    ASSERT_EQ(setsockopt(m_master.Fd(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on), 0);

    // More octets than the capture queues for a direction, then a packet per frame.
    constexpr int kBulk = 4000;
    constexpr int kSingles = 100;
    std::string bulk;
    for (int i = 0; i < kBulk; ++i)
        bulk += kInterrogation;
    ASSERT_GT(bulk.size(), size_t(CMulripleCapture::kQueueCapacity));
    ASSERT_TRUE(m_master.Send(bulk));
    for (int i = 0; i < kSingles; ++i) {
        ASSERT_TRUE(m_master.Send(kRequest));
        std::this_thread::sleep_for(1ms);
    }
    std::this_thread::sleep_for(200ms);

    std::atomic<int> frames{0};
    std::thread reader([&] {
        Zel101::CZel101Frame frame(nullptr);
        while (frames < kBulk + kSingles) {
            const int n = m_capture.ReadFrame(kDownlink, frame, 200);
            if (n < 0)
                break;
            if (n > 0)
                ++frames;
        }
    });
    EXPECT_TRUE(WaitUntil([&] { return frames >= kBulk + kSingles; }, 20s)) << frames << " frames";
    StopCapture();
    reader.join();
    // The outstation does not read, so its window fills and the master may send a segment
    // again: the capture still reports each frame once.
    for (const SReport& report : m_log.Reports())
        ASSERT_EQ(report.flags, 0) << "rejected bytes: " << Hex(report.bytes);
}

// A scripted sender of TCP segments from the master's address to the outstation's socket,
// written as the segments go on the wire: what a capture sees when a segment is sent
// again, when a segment sent again begins inside a frame, and when the rest of a frame
// comes seconds later.
class CSegmentSender {
public:
    CSegmentSender() : m_fd(socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_RAW)) {}
    ~CSegmentSender()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    bool IsOpen() const { return m_fd >= 0; }
    bool Send(int port, uint32_t sequence, const std::string& payload) const
    {
        std::string packet(40, '\0');
        auto* ip = reinterpret_cast<iphdr*>(packet.data());
        ip->version = 4;
        ip->ihl = 5;
        ip->ttl = 64;
        ip->protocol = IPPROTO_TCP;
        ip->tot_len = htons(uint16_t(40 + payload.size()));
        ip->saddr = htonl(0x7F000001);
        ip->daddr = htonl(0x7F000002);
        auto* tcp = reinterpret_cast<tcphdr*>(packet.data() + 20);
        tcp->source = htons(40000);
        tcp->dest = htons(uint16_t(port));
        tcp->seq = htonl(sequence);
        tcp->doff = 5;
        tcp->ack = 1;
        tcp->psh = 1;
        tcp->window = htons(1024);
        packet += payload;
        const sockaddr_in to = LibSocket::MakeAddress("127.0.0.2", port);
        return sendto(m_fd, packet.data(), packet.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) ==
            ssize_t(packet.size());
    }

private:
    int m_fd;
};

TEST_F(LiveCaptureTest, EachFrameOnTheWireIsReportedOnceWhateverTheSegmentsDo)
{
    CSegmentSender sender;
    if (!sender.IsOpen())
        GTEST_SKIP() << "raw sockets are not permitted here";
    OpenOnLoopback();
    std::atomic<bool> reading{true};
    std::atomic<int> frames{0};
    std::thread reader([&] {
        Zel101::CZel101Frame frame(nullptr);
        while (reading) {
            const int n = m_capture.ReadFrame(kDownlink, frame, 200);
            if (n < 0)
                break;
            if (n > 0)
                ++frames;
        }
    });
    const int port = m_listener.Port();
    ASSERT_TRUE(sender.Send(port, 1000, kRequest));
    ASSERT_TRUE(sender.Send(port, 1000, kRequest));  // sent again
    ASSERT_TRUE(sender.Send(port, 1006, kInterrogation.substr(0, 10)));
    // Sent again from inside the first frame, overlapping the second.
    ASSERT_TRUE(sender.Send(port, 1003, kRequest.substr(3) + kInterrogation.substr(0, 10)));
    std::this_thread::sleep_for(4s);
    ASSERT_TRUE(sender.Send(port, 1016, kInterrogation.substr(10)));
    ASSERT_TRUE(sender.Send(port, 1006, kInterrogation));  // all of it again
    ASSERT_TRUE(sender.Send(port, 1023, kRequest));
    EXPECT_TRUE(WaitUntil([&] { return frames >= 3; }));
    std::this_thread::sleep_for(300ms);
    StopCapture();
    reading = false;
    reader.join();

    std::vector<std::string> down;
    for (const SReport& report : m_log.Reports()) {
        EXPECT_EQ(report.flags, 0) << "rejected bytes: " << Hex(report.bytes) << " " << report.summary;
        EXPECT_EQ(report.direction, kDownlink);
        down.push_back(report.bytes);
    }
    EXPECT_EQ(down, (std::vector<std::string>{kRequest, kInterrogation, kRequest}));
}

// The reader is held up while the master goes on sending: the capture's buffer overflows
// and the packets lost are reported as an output line, so the user knows the list is not
// complete.
TEST_F(LiveCaptureTest, PacketsTheCaptureLostAreReported)
{
    class CHeldLog : public CFrameLog {
    public:
        void OnCommData(CDataNode* record) override
        {
            std::unique_lock<std::mutex> lock(m_holdMutex);
            m_released.wait(lock, [this] { return !m_held; });
            lock.unlock();
            CFrameLog::OnCommData(record);
        }
        void Release()
        {
            std::lock_guard<std::mutex> lock(m_holdMutex);
            m_held = false;
            m_released.notify_all();
        }

    private:
        std::mutex m_holdMutex;
        std::condition_variable m_released;
        bool m_held = true;
    } held;
    m_owner.RemoveCallback(&m_log);
    m_owner.AddCallback(&held);
    OpenOnLoopback();
    Connect();
    const int on = 1;
    ASSERT_EQ(setsockopt(m_master.Fd(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on), 0);
    std::atomic<bool> reading{true};
    std::thread reader([&] {
        Zel101::CZel101Frame frame(nullptr);
        while (reading && m_capture.ReadFrame(kDownlink, frame, 200) >= 0) {
        }
    });
    // The outstation takes what comes, so the master's sends never wait.
    std::thread drain([&] {
        char buffer[65536];
        while (recv(m_slave->Fd(), buffer, sizeof buffer, 0) > 0) {
        }
    });
    std::string bulk;
    while (bulk.size() <= CMulripleCapture::kQueueCapacity)
        bulk += kInterrogation;
    ASSERT_TRUE(m_master.Send(bulk));
    for (int i = 0; i < 4000; ++i) {
        ASSERT_TRUE(m_master.Send(kRequest));
        std::this_thread::sleep_for(100us);
    }
    held.Release();
    const auto lost = [&] {
        for (const std::string& line : held.Outputs())
            if (line.find("丢失了") != std::string::npos)
                return true;
        return false;
    };
    EXPECT_TRUE(WaitUntil(lost, 30s)) << held.Outputs().size() << " output lines";
    for (const std::string& line : held.Outputs())
        EXPECT_EQ(line.rfind("网卡lo捕获缓冲区溢出，丢失了", 0), 0u) << line;
    StopCapture();
    reading = false;
    reader.join();
    shutdown(m_slave->Fd(), SHUT_RDWR);
    drain.join();
    m_owner.RemoveCallback(&held);
    m_owner.AddCallback(&m_log);
}

TEST(LiveCapture, PseudoAdaptersOfAnotherLinkTypeAreRefusedWithTheReason)
{
    if (const std::string refused = CaptureRefused(); !refused.empty())
        GTEST_SKIP() << "capture is not permitted here: " << refused;
    const std::optional<int32_t> any = AdapterPosition("any");
    if (!any)
        GTEST_SKIP() << "no pseudo-adapter \"any\" here";
    CMulripleCapture capture;
    SCaptureParam settings;
    settings.m_type = kCaptureNetwork;
    settings.m_adapter = *any;
    EXPECT_FALSE(capture.Open(nullptr, settings));
    EXPECT_EQ(capture.GetError(), "网卡any打开失败:链路类型LINUX_SLL不是以太网");
}

}  // namespace
