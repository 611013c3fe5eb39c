// The IEC 101 channel monitor over pseudo-terminals: the test plays the master station on
// the downlink line and the outstation on the uplink line (or both on one RS-485 line),
// and the monitor must report every frame with its direction and create the devices and
// points that the frames describe.
#include "tests/capture/capturetest.h"
#include "tests/capture/livecapture.h"
#include "tests/ioport/ioporttest.h"
#include "tests/thread/waituntil.h"
#include "tests/common/zel101roles.h"
#include "zel101/monitor/zel101capture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace Zel101;
using namespace zel101test;
using namespace IoPortTest;

namespace {

// Deleter for the settings tree from CreateParam: the tree is given back through Release rather
// than delete.
struct ReleaseParam {
    void operator()(IParam* p) const { p->Release(); }
};

using MonitorPtr = std::unique_ptr<CZel101Capture, ReleaseProtocol>;

// Turns an octet vector into a std::string, the form WriteMaster sends and the form the frame log
// keeps in each report's bytes, so expected frames compare directly with reports.
std::string Text(const Bytes& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

// Copies the four bytes of the float in the host's byte order; the float ASDU below uses them to
// carry 12.5.
Bytes Float(float value)
{
    uint8_t octets[4];
    std::memcpy(octets, &value, 4);
    return {octets[0], octets[1], octets[2], octets[3]};
}

// What the master sends: an interrogation of station 1 (common address 1) and a request
// for the link status of station 2.
const Bytes kInterrogation =
    Ft12(1, Asdu(TypeId::kInterrogation, 1, Cause::kActivation, 1, Cat({Word(0), {20}})), 0x73);
// A fixed-length frame for link address 2; it carries no ASDU, so it is logged but creates no
// device or point.
const Bytes kLinkRequest = Fixed(2, 0x49);
// What the outstations send: station 1 two single points and a float, station 2
// (common address 7) one single point.
const Bytes kSinglePoints =
    Ft12(1, Asdu(TypeId::kSinglePoint, 2, Cause::kInterrogated, 1, Cat({Word(1), {1}, Word(2), {0}})));
// Information address 0x4001 is the one the tests later look up with FindByInfoAddress to read
// 12.5 back.
const Bytes kFloat =
    Ft12(1, Asdu(TypeId::kShortFloat, 1, Cause::kSpontaneous, 1, Cat({Word(0x4001), Float(12.5f), {0}})));
// Link address 2 with common address 7, so the monitor's second device is expected to be named
// after the common address (Dev-7) and not after the link address.
const Bytes kOtherStation = Ft12(2, Asdu(TypeId::kSinglePoint, 1, Cause::kSpontaneous, 7, Cat({Word(5), {1}})));

class MonitorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Empty names mean the pseudo-terminal pair could not be opened, and every test here would
        // fail for that reason alone.
        ASSERT_FALSE(m_down.Name().empty());
        ASSERT_FALSE(m_up.Name().empty());
        m_monitor->AddCallback(&m_log);
    }
    void TearDown() override
    {
        // The callback is removed before the monitor is released, so a report made while the
        // monitor shuts down cannot reach the log. The release is bounded to 20s so a hung reader
        // fails the test instead of blocking the run.
        m_monitor->RemoveCallback(&m_log);
        Bounded([this] { m_monitor.reset(); }, 20s, "releasing the monitor");
    }

    // The device of the link address, once the monitor has made it.
    CZel101Dev* Device(uint32_t linkAddress)
    {
        // Walks every device the monitor holds and matches on link address; it returns null until
        // the monitor has decoded a frame from that station, so callers inside WaitUntil poll it.
        for (int32_t i = 0; i < m_monitor->GetDeviceCount(); ++i) {
            auto* device = static_cast<CZel101Dev*>(m_monitor->GetDevice(i));
            if (device != nullptr && device->GetLinkAddress() == linkAddress)
                return device;
        }
        return nullptr;
    }

    bool YxState(uint32_t linkAddress, uint32_t infoAddress)
    {
        // Dereferences Device() without a check, so callers must know the device exists; the
        // WaitUntil lambda at 149 tests Device(1) and Device(2) for null before YxState runs.
        auto* point = dynamic_cast<YXInfo*>(Device(linkAddress)->GetYxMgr().FindByInfoAddress(infoAddress));
        return point != nullptr && point->GetState();
    }

    CPtyPair m_down;
    CPtyPair m_up;
    CaptureTest::CFrameLog m_log;
    // The monitor is built with each fixture and released in TearDown; tests that reset it must
    // leave a new one, because TearDown dereferences it.
    MonitorPtr m_monitor{new CZel101Capture()};
};

TEST_F(MonitorTest, SettingsTreeHoldsThePortDefinitionAndTheFieldLengths)
{
    EXPECT_EQ(m_monitor->GetKind(), kProtocolMonitor);
    // The root comes from CreateParam and is released by ReleaseParam at the end of the test.
    std::unique_ptr<IParam, ReleaseParam> root(m_monitor->CreateParam());
    EXPECT_STREQ(root->GetName(), "监听参数定义");
    EXPECT_FALSE(root->HasValue());
    ASSERT_EQ(root->GetChildCount(), 2);
    IParam* port = root->GetChild(0);
    EXPECT_STREQ(port->GetName(), "监听端口定义");
    // The first of the 11 port children must be bound to the monitor's own capture type field,
    // checked by pointer identity.
    EXPECT_EQ(port->GetChildCount(), 11);
    EXPECT_EQ(port->GetChild(0)->GetValueRef()->m_target, &m_monitor->GetCaptureParam().m_type);

    IParam* protocol = root->GetChild(1);
    EXPECT_STREQ(protocol->GetName(), "协议定义");
    ASSERT_EQ(protocol->GetChildCount(), 4);
    ProtocolConfig* config = m_monitor->GetConfig();
    const struct {
        const char* caption;
        int* binding;
        int options;
    } nodes[] = {{"链路地址长度", &config->m_linkAddressLength, 2},
                 {"公共地址长度", &config->m_commonAddressLength, 2},
                 {"传送原因长度", &config->m_causeLength, 2},
                 {"信息体地址长度", &config->m_infoAddressLength, 3}};
    // Every length node lists its choices in this order. The option key is the choice's position
    // plus one, so "1字节" has key 1, and so on.
    const char* const octets[] = {"1字节", "2字节", "3字节"};
    for (int i = 0; i < 4; ++i) {
        IParam* node = protocol->GetChild(i);
        EXPECT_STREQ(node->GetName(), nodes[i].caption);
        EXPECT_EQ(node->GetValueRef()->m_target, nodes[i].binding);
        EXPECT_EQ(node->GetValueRef()->m_tag, kTagInt);
        const NameEntry* options = node->GetOptions();
        ASSERT_NE(options, nullptr);
        int count = 0;
        // The option table ends with an entry whose text is null. The count reached must be 2 for
        // the first three nodes and 3 for the information address length.
        for (; options[count].m_text != nullptr; ++count) {
            EXPECT_EQ(options[count].m_key, count + 1);
            EXPECT_STREQ(options[count].m_text, octets[count]);
        }
        EXPECT_EQ(count, nodes[i].options) << nodes[i].caption;
    }
    // The monitor's configuration keeps the balanced default.
    EXPECT_TRUE(config->m_balanced);
}

TEST_F(MonitorTest, Rs232_DevicesAndPointsFollowWhatBothDirectionsCarry)
{
    SCaptureParam& settings = m_monitor->GetCaptureParam();
    settings.m_type = kCaptureRs232;
    // In RS-232 mode the downlink port carries what the master sends and the uplink port carries
    // what the outstations send.
    settings.m_serial.m_port = m_down.Name();
    settings.m_uplinkPort = m_up.Name();
    ASSERT_TRUE(m_monitor->Start()) << m_monitor->GetLastError();

    ASSERT_TRUE(m_down.WriteMaster(Text(Cat({kInterrogation, kLinkRequest}))));
    // The two stray octets before the first frame are still reported as an uplink chunk of their
    // own ("\x01\x02" at 171), and the frames that follow are decoded.
    ASSERT_TRUE(m_up.WriteMaster(Text(Cat({{0x01, 0x02}, kSinglePoints, kFloat, kOtherStation}))));
    // Six reports are expected: two downlink frames plus the stray chunk and three frames uplink.
    ASSERT_TRUE(WaitUntil([&] { return m_log.Count() >= 6; }));
    ASSERT_TRUE(WaitUntil([&] {
        // Devices are created on a reader thread, so the test polls; short-circuit order keeps
        // YxState from dereferencing a device that is not there yet.
        return m_monitor->GetDeviceCount() == 2 && Device(1) != nullptr && Device(2) != nullptr && YxState(1, 1) &&
               YxState(2, 5);
    }));
    EXPECT_STREQ(Device(1)->GetName(), "Dev-1");
    EXPECT_EQ(Device(1)->GetCommonAddress(), 1u);
    EXPECT_STREQ(Device(2)->GetName(), "Dev-7");
    EXPECT_EQ(Device(2)->GetCommonAddress(), 7u);
    // Address 2 was sent as off in the same ASDU that turned address 1 on.
    EXPECT_FALSE(YxState(1, 2));
    auto* measured = dynamic_cast<YCInfo*>(Device(1)->GetYcMgr().FindByInfoAddress(0x4001));
    ASSERT_NE(measured, nullptr);
    EXPECT_TRUE(WaitUntil([&] { return measured->GetScaledValue() == 12.5; }));

    // The log is read only after Stop, so no further reports can arrive while it is being split by
    // direction.
    Bounded([this] { m_monitor->Stop(); }, 20s, "stopping the monitor");
    std::vector<std::string> down;
    std::vector<std::string> up;
    for (const CaptureTest::SReport& report : m_log.Reports()) {
        if (report.direction == kDownlink)
            down.push_back(report.bytes);
        else if (report.direction == kUplink)
            up.push_back(report.bytes);
    }
    EXPECT_EQ(down, (std::vector<std::string>{Text(kInterrogation), Text(kLinkRequest)}));
    EXPECT_EQ(up, (std::vector<std::string>{"\x01\x02", Text(kSinglePoints), Text(kFloat), Text(kOtherStation)}));
    // Devices stay after a stop.
    EXPECT_EQ(m_monitor->GetDeviceCount(), 2);
}

TEST_F(MonitorTest, Rs485_OneLineCarryingBothStationsFillsThePoints)
{
    SCaptureParam& settings = m_monitor->GetCaptureParam();
    settings.m_type = kCaptureRs485;
    settings.m_serial.m_port = m_down.Name();
    ASSERT_TRUE(m_monitor->Start()) << m_monitor->GetLastError();
    // Paused, the monitor goes on as it was.
    EXPECT_TRUE(m_monitor->Pause(true));
    ASSERT_TRUE(m_down.WriteMaster(Text(Cat({kInterrogation, kSinglePoints}))));
    ASSERT_TRUE(WaitUntil([&] { return Device(1) != nullptr && YxState(1, 1); }));
    ASSERT_TRUE(WaitUntil([&] { return m_log.Count() >= 2; }));
    // With one RS-485 line both the master's and the outstation's frames arrive on the downlink
    // port, so every report carries kDownlink.
    for (const CaptureTest::SReport& report : m_log.Reports())
        EXPECT_EQ(report.direction, kDownlink);
}

TEST_F(MonitorTest, Network_DecodesA101LinkOverTcpOnTheLoopbackAdapter)
{
    // Capturing on the loopback adapter may be refused, for example without the needed privileges;
    // the reason is reported as a skip instead of a failure.
    if (const std::string refused = CaptureTest::CaptureRefused(); !refused.empty())
        GTEST_SKIP() << "capture is not permitted here: " << refused;
    CaptureTest::Socket listener;
    ASSERT_TRUE(listener.Bind("127.0.0.2"));
    ASSERT_EQ(listen(listener.Fd(), 1), 0);
    SCaptureParam& settings = m_monitor->GetCaptureParam();
    CaptureTest::WatchLoopbackPair(settings, listener.Port());
    settings.m_adapter = *CaptureTest::AdapterPosition("lo");
    ASSERT_TRUE(m_monitor->Start()) << m_monitor->GetLastError();

    CaptureTest::Socket master;
    ASSERT_TRUE(master.Bind("127.0.0.1"));
    ASSERT_TRUE(master.Connect("127.0.0.2", listener.Port()));
    // The accepted connection plays the outstation; accept blocks until the master's Connect at
    // 205 is queued.
    CaptureTest::Socket slave(accept(listener.Fd(), nullptr, nullptr));
    ASSERT_GE(slave.Fd(), 0);
    ASSERT_TRUE(master.Send(Text(kInterrogation)));
    ASSERT_TRUE(slave.Send(Text(Cat({kSinglePoints, kFloat}))));
    ASSERT_TRUE(WaitUntil([&] { return Device(1) != nullptr && YxState(1, 1); }));
    auto* measured = dynamic_cast<YCInfo*>(Device(1)->GetYcMgr().FindByInfoAddress(0x4001));
    ASSERT_NE(measured, nullptr);
    EXPECT_TRUE(WaitUntil([&] { return measured->GetScaledValue() == 12.5; }));
    // Three reports are expected: the interrogation one way and the two uplink frames. After the
    // stop the count must be exactly three, with zero flags.
    ASSERT_TRUE(WaitUntil([&] { return m_log.Count() >= 3; }));
    Bounded([this] { m_monitor->Stop(); }, 20s, "stopping the monitor");
    const std::vector<CaptureTest::SReport> reports = m_log.Reports();
    ASSERT_EQ(reports.size(), 3u);
    for (const CaptureTest::SReport& report : reports) {
        EXPECT_EQ(report.flags, 0);
        // Direction is judged per frame: only the interrogation came from the master's side.
        EXPECT_EQ(report.direction, report.bytes == Text(kInterrogation) ? kDownlink : kUplink);
    }
}

TEST_F(MonitorTest, AStartThatCannotOpenTheCaptureFailsWithItsReasonAndALaterOneWorks)
{
    SCaptureParam& settings = m_monitor->GetCaptureParam();
    settings.m_type = kCaptureRs232;
    settings.m_serial.m_port = "/dev/corvexa-missing";
    settings.m_uplinkPort = m_up.Name();
    EXPECT_FALSE(m_monitor->Start());
    EXPECT_EQ(m_monitor->GetState(), kStateStopped);
    const std::string error = m_monitor->GetLastError();
    // rfind with position 0 checks that the error starts with the port-open message; the operating
    // system's reason follows the colon.
    EXPECT_EQ(error.rfind("串口/dev/corvexa-missing打开失败:", 0), 0u) << error;

    settings.m_serial.m_port = m_down.Name();
    // The same monitor object starts once the port name is corrected, so a failed Start leaves
    // nothing behind that blocks a later one.
    ASSERT_TRUE(m_monitor->Start()) << m_monitor->GetLastError();
    ASSERT_TRUE(m_down.WriteMaster(Text(kLinkRequest)));
    EXPECT_TRUE(WaitUntil([&] { return m_log.Count() >= 1; }));
}

TEST_F(MonitorTest, StopAndReleaseEndBothReadersWhateverTheyWaitFor)
{
    SCaptureParam& settings = m_monitor->GetCaptureParam();
    settings.m_type = kCaptureRs232;
    settings.m_serial.m_port = m_down.Name();
    settings.m_uplinkPort = m_up.Name();
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(m_monitor->Start()) << m_monitor->GetLastError();
        // One reader in the middle of a frame, the other waiting for its first octet.
        ASSERT_TRUE(m_down.WriteMaster(Text(kInterrogation).substr(0, 5)));
        // Gives the readers time to take up the partial frame before Stop must interrupt them.
        std::this_thread::sleep_for(100ms);
        Bounded([this] { m_monitor->Stop(); }, 20s, "stopping the monitor");
        EXPECT_EQ(m_monitor->GetState(), kStateStopped);
    }
    // Released while running: the release stops it first.
    ASSERT_TRUE(m_monitor->Start()) << m_monitor->GetLastError();
    // Removes the log before the release, because the monitor is destroyed while running and the
    // fixture's TearDown would otherwise act on a released monitor.
    m_monitor->RemoveCallback(&m_log);
    Bounded([this] { m_monitor.reset(); }, 20s, "releasing a running monitor");
    // TearDown calls RemoveCallback on m_monitor, so a fresh monitor must stand in for the
    // released one.
    m_monitor.reset(new CZel101Capture());
}

// The uplink line's device goes while the monitor runs: the host hears why, the run ends
// as a stop would, and the monitor starts again once the line is back.
TEST_F(MonitorTest, APortThatGoesUnderTheRunningMonitorEndsItsRunWithAMessage)
{
    SCaptureParam& settings = m_monitor->GetCaptureParam();
    settings.m_type = kCaptureRs232;
    settings.m_serial.m_port = m_down.Name();
    settings.m_uplinkPort = m_up.Name();
    ASSERT_TRUE(m_monitor->Start()) << m_monitor->GetLastError();
    ASSERT_TRUE(m_down.WriteMaster(Text(kLinkRequest)));
    // Exactly one report confirms the downlink side works before the uplink line is taken away.
    ASSERT_TRUE(WaitUntil([&] { return m_log.Count() == 1; }));
    // Closing the master side of the uplink pair makes the monitor's uplink reads fail while it is
    // running.
    m_up.CloseMaster();
    EXPECT_TRUE(WaitUntil([&] { return m_monitor->GetState() == kStateStopped; }));
    // The host receives exactly one output, naming the failed uplink port; no other message is
    // produced by the ended run.
    EXPECT_EQ(m_log.Outputs(), (std::vector<std::string>{"串口" + m_up.Name() + "接收数据异常"}));
    // A Stop on a monitor whose run already ended must still return within the bound.
    Bounded([this] { m_monitor->Stop(); }, 20s, "stopping the ended monitor");

    // A new pair stands in for the closed uplink line; the restarted run must report the float
    // frame and stay running.
    CPtyPair up;
    settings.m_uplinkPort = up.Name();
    ASSERT_TRUE(m_monitor->Start()) << m_monitor->GetLastError();
    ASSERT_TRUE(up.WriteMaster(Text(kFloat)));
    EXPECT_TRUE(WaitUntil([&] { return m_log.Count() == 2; }));
    EXPECT_EQ(m_monitor->GetState(), kStateRunning);
    Bounded([this] { m_monitor->Stop(); }, 20s, "stopping the monitor");
}

TEST_F(MonitorTest, HandleFrameMakesTheDeviceOfTheLinkAddressAndIgnoresWhatDoesNotDecode)
{
    // HandleFrame takes the bare ASDU without the FT1.2 framing, with the link address passed
    // alongside it; common address 9 gives the name Dev-9.
    const Bytes asdu = Asdu(TypeId::kSinglePoint, 1, Cause::kSpontaneous, 9, Cat({Word(3), {1}}));
    CDataNode record(CTimeVal(), asdu.data(), uint32_t(asdu.size()), kUplink);
    m_monitor->HandleFrame(4, record);
    ASSERT_NE(Device(4), nullptr);
    EXPECT_STREQ(Device(4)->GetName(), "Dev-9");
    EXPECT_TRUE(YxState(4, 3));
    // An empty record and a two-octet record under link address 5 do not decode, so no device is
    // made for them and the count stays at one.
    for (const Bytes& broken : {Bytes{}, Bytes{0x01, 0x01}}) {
        CDataNode brokenRecord(CTimeVal(), broken.data(), uint32_t(broken.size()), kUplink);
        m_monitor->HandleFrame(5, brokenRecord);
    }
    EXPECT_EQ(m_monitor->GetDeviceCount(), 1);
}

}  // namespace
