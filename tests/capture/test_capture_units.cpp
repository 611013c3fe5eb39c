// The monitor port settings and their tree, the record pool, the capture sinks and the
// direction a packet's addresses give its bytes.
#include "Tool/Capture/capturetexts.h"
#include "Tool/Capture/monitors.h"
#include "Tool/Capture/mulriplecapture.h"
#include "Tool/Capture/objectpool.h"
#include "tests/capture/capturetest.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

using namespace CaptureTest;

namespace {

// The tree from CreateParam is freed through its own Release, not delete, so the unique_ptr needs
// this deleter.
struct ReleaseParam {
    void operator()(IParam* p) const { p->Release(); }
};
using Tree = std::unique_ptr<IParam, ReleaseParam>;

TEST(CaptureParam, DefaultsAreThoseOfAnRs232Monitor)
{
    // A default-built settings object must match these values field by field; a test that relies
    // on a field left unset depends on them.
    const SCaptureParam settings;
    EXPECT_EQ(settings.m_type, kCaptureRs232);
    EXPECT_EQ(settings.m_serial.m_port, "ttyS0");
    EXPECT_EQ(settings.m_serial.m_baud, 9600);
    EXPECT_EQ(settings.m_serial.m_dataBits, 8);
    EXPECT_EQ(settings.m_serial.m_stopBits, 0);
    EXPECT_EQ(settings.m_serial.m_parity, 2);
    EXPECT_EQ(settings.m_uplinkPort, "");
    EXPECT_EQ(settings.m_adapter, 0);
    EXPECT_EQ(settings.m_filter, "tcp");
    EXPECT_EQ(settings.m_masterIp, "127.0.0.1");
    EXPECT_EQ(settings.m_slaveIp, "127.0.0.1");
    EXPECT_EQ(settings.m_port, 2404);
}

// The tree always has one root with a fixed node order; the type only changes which nodes are
// visible and which carry option lists.
TEST(CaptureParam, TreeKeepsElevenBoundNodesInOneOrderAndShowsThoseOfTheType)
{
    struct Case {
        int32_t type;
        std::vector<const char*> captions;  // null: hidden
    };
    // Types 0 to 2 give all eleven nodes; any other type, such as 5 or -1, gives only the type
    // node.
    const std::vector<Case> cases = {
        {0, {"端口类型", "上行监听串口", "下行监听串口", "波特率", "数据位", "停止位", "校验位", nullptr, nullptr,
             nullptr, nullptr}},
        {1, {"端口类型", nullptr, "串口名称", "波特率", "数据位", "停止位", "校验位", nullptr, nullptr, nullptr,
             nullptr}},
        {2, {"端口类型", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, "监听网卡", "主站IP地址",
             "子站IP地址", "端口号"}},
        {5, {"端口类型"}},
        {-1, {"端口类型"}},
    };
    for (const Case& c : cases) {
        SCaptureParam settings;
        settings.m_type = c.type;
        Tree root(settings.CreateParam());
        EXPECT_STREQ(root->GetName(), "监听端口定义");
        EXPECT_FALSE(root->HasValue());
        // The child count must equal the case's caption count: 11 for a known type and 1
        // otherwise, which the continue below relies on.
        ASSERT_EQ(root->GetChildCount(), int32_t(c.captions.size())) << c.type;
        if (c.captions.size() == 1)
            continue;
        // Bindings and tags by position, whatever the type.
        const std::vector<std::pair<void*, int32_t>> bindings = {
            {&settings.m_type, kTagInt},           {&settings.m_uplinkPort, kTagString},
            {&settings.m_serial.m_port, kTagString}, {&settings.m_serial.m_baud, kTagInt},
            {&settings.m_serial.m_dataBits, kTagInt}, {&settings.m_serial.m_stopBits, kTagInt},
            {&settings.m_serial.m_parity, kTagInt},  {&settings.m_adapter, kTagInt},
            {&settings.m_masterIp, kTagString},     {&settings.m_slaveIp, kTagString},
            {&settings.m_port, kTagInt}};
        // Each node is checked for visibility, caption (empty when hidden), the settings field it
        // writes into and the tag of that field's type.
        for (int32_t i = 0; i < root->GetChildCount(); ++i) {
            IParam* node = root->GetChild(i);
            const char* caption = c.captions[size_t(i)];
            EXPECT_EQ(node->IsVisible(), caption != nullptr) << c.type << " #" << i;
            EXPECT_STREQ(node->GetName(), caption != nullptr ? caption : "") << c.type << " #" << i;
            // Nodes bind the settings object's own fields, so editing the tree changes this
            // settings object directly.
            EXPECT_EQ(node->GetValueRef()->m_target, bindings[size_t(i)].first) << c.type << " #" << i;
            EXPECT_EQ(node->GetValueRef()->m_tag, bindings[size_t(i)].second) << c.type << " #" << i;
        }
        // The type list ends with an entry whose text is null, checked after the three known
        // types.
        const NameEntry* types = root->GetChild(0)->GetOptions();
        ASSERT_NE(types, nullptr);
        EXPECT_EQ(types[0].m_key, 0);
        EXPECT_STREQ(types[0].m_text, "RS232");
        EXPECT_EQ(types[1].m_key, 1);
        EXPECT_STREQ(types[1].m_text, "RS485");
        EXPECT_EQ(types[2].m_key, 2);
        EXPECT_STREQ(types[2].m_text, "TCP");
        EXPECT_EQ(types[3].m_text, nullptr);
        // Option lists only on the nodes the type shows.
        EXPECT_EQ(root->GetChild(1)->GetOptions() != nullptr, c.type == 0) << c.type;
        // The adapter node has options only when the type is the network one.
        EXPECT_EQ(root->GetChild(7)->GetOptions() != nullptr, c.type == 2) << c.type;
    }
}

// The option list from the first call must stay valid while later calls and a new CNetCapture
// build the list again.
TEST(CaptureParam, AdapterOptionsStayReadableWhenTheListIsMadeAgain)
{
    const NameEntry* first = CNetCapture::GetAdapterOptions();
    ASSERT_NE(first, nullptr);
    std::vector<std::string> texts;
    // The list is read up to its entry with null text.
    for (const NameEntry* e = first; e->m_text != nullptr; ++e)
        texts.emplace_back(e->m_text);
    for (int i = 0; i < 3; ++i)
        CNetCapture::GetAdapterOptions();
    // Constructing a CNetCapture also builds the adapter list again.
    CNetCapture another;  // lists the adapters anew too
    for (size_t i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(first[i].m_key, int32_t(i));
        EXPECT_EQ(first[i].m_text, texts[i]);
        // Each adapter by its description, or by its name where it has none.
        const std::optional<SAdapter> adapter = CNetCapture::FindAdapter(int64_t(i) + 1);
        ASSERT_TRUE(adapter.has_value());
        EXPECT_EQ(texts[i], adapter->m_description.empty() ? adapter->m_name : adapter->m_description);
    }
    EXPECT_EQ(first[texts.size()].m_text, nullptr);
    EXPECT_FALSE(CNetCapture::FindAdapter(0).has_value());
    EXPECT_FALSE(CNetCapture::FindAdapter(int64_t(texts.size()) + 1).has_value());
}

// A recycled record must come back from Acquire with its octets, text, direction and flags cleared
// and its time reset.
TEST(ObjectPool, ARecordTakenAgainIsAsNew)
{
    CObjectPool<CDataNode> pool;
    CDataNode* record = pool.Acquire();
    EXPECT_EQ(record->GetLength(), 0u);
    EXPECT_EQ(record->m_direction, kUndetermined);
    record->AppendByte(0x68);
    record->SetText(ShardBufNode("text"));
    const CTimeVal old(1000, 5);
    record->SetTime(&old);
    record->m_direction = kDownlink;
    record->SetFlags(5);
    pool.Recycle(record);
    // Recycling null must leave the pool usable and must not change which record the next Acquire
    // returns.
    pool.Recycle(nullptr);
    // Taken before Acquire, so a reset time at least this recent shows the record was stamped
    // anew.
    const CTimeVal before;
    CDataNode* again = pool.Acquire();
    EXPECT_EQ(again, record);
    EXPECT_EQ(again->GetLength(), 0u);
    EXPECT_EQ(again->GetText().GetLength(), 0u);
    EXPECT_GE(again->m_time.m_seconds, before.m_seconds);
    EXPECT_EQ(again->m_direction, kUndetermined);
    EXPECT_EQ(again->GetFlags(), 0);
    // A second acquire while the first is out makes a new record.
    CDataNode* other = pool.Acquire();
    EXPECT_NE(other, again);
    pool.Recycle(again);
    pool.Recycle(other);
}

// Records what the sinks hand on.
struct CSinkOwner {
    // The owner's methods have the names the sink templates call on the owner they were given.
    void OnSerialData(int code, int byte, const CTimeVal* time)
    {
        m_serial.emplace_back(code, byte);
        m_serialTimes.push_back(time->m_seconds);
    }
    void OnCapturedPacket(const SCapturedPacket& packet, const CTimeVal& time)
    {
        m_packets.push_back({packet.m_protocol, packet.m_sourcePort, packet.m_destinationPort,
                             std::string(reinterpret_cast<const char*>(packet.m_payload), packet.m_payloadLength),
                             time.m_seconds});
    }
    void OnCaptureLost(uint32_t packets) { m_lost.push_back(packets); }
    void OnCaptureFailed(const std::string& text) { m_failures.push_back(text); }
    struct Packet {
        int protocol;
        int sourcePort;
        int destinationPort;
        std::string payload;
        int32_t seconds;
    };
    std::vector<std::pair<int, int>> m_serial;
    std::vector<int32_t> m_serialTimes;
    std::vector<Packet> m_packets;
    std::vector<uint32_t> m_lost;
    std::vector<std::string> m_failures;
};

// Codes 0, 1 and 2 reach the owner with their times; 3 and -1 are dropped. The network sink passes
// every packet, lost count and failure.
TEST(CaptureSinks, TheDoubleSerialSinkPassesTheKnownCodesAndTheNetworkSinkEveryPacket)
{
    CSinkOwner owner;
    std::unique_ptr<CComMonitor> serial(new TDoubleComMonitor<CSinkOwner>(&owner));
    for (int code : {0, 1, 2, 3, -1})
        serial->OnData(code, 0x40 + code, CTimeVal(100 + code, 0));
    EXPECT_EQ(owner.m_serial, (std::vector<std::pair<int, int>>{{0, 0x40}, {1, 0x41}, {2, 0x42}}));
    EXPECT_EQ(owner.m_serialTimes, (std::vector<int32_t>{100, 101, 102}));
    serial->OnFailed("串口ttyX接收数据异常");
    EXPECT_EQ(owner.m_failures, (std::vector<std::string>{"串口ttyX接收数据异常"}));

    std::unique_ptr<CNetMonitor> net(new TNetMonitor<CSinkOwner>(&owner));
    SCapturedPacket packet;
    packet.m_protocol = 17;
    packet.m_sourcePort = 1;
    packet.m_destinationPort = 2;
    // A string literal, so the payload stays valid after this statement.
    packet.m_payload = reinterpret_cast<const uint8_t*>("\x10\x49");
    packet.m_payloadLength = 2;
    net->OnPacket(packet, CTimeVal(7, 0));
    ASSERT_EQ(owner.m_packets.size(), 1u);
    EXPECT_EQ(owner.m_packets[0].protocol, 17);
    EXPECT_EQ(owner.m_packets[0].sourcePort, 1);
    EXPECT_EQ(owner.m_packets[0].destinationPort, 2);
    EXPECT_EQ(owner.m_packets[0].payload, "\x10\x49");
    EXPECT_EQ(owner.m_packets[0].seconds, 7);
    net->OnLost(12);
    net->OnFailed("网卡lo接收数据异常:gone");
    EXPECT_EQ(owner.m_lost, (std::vector<uint32_t>{12}));
    EXPECT_EQ(owner.m_failures.back(), "网卡lo接收数据异常:gone");
}

struct DirectionCase {
    const char* name;
    std::vector<uint8_t> source;
    int sourcePort;
    std::vector<uint8_t> destination;
    int destinationPort;
    int settingsPort;
    // Which queue the case expects, compared below with the octet counts of both queues.
    int queue;  // 0 uplink, 1 downlink, -1 dropped
};

// A packet ending at the slave is downlink and one ending at the master or leaving the slave is
// uplink; the link's port must be at either end unless it is 0, which admits any port.
TEST(CaptureDirections, ThePacketsEndsAndPortDecideItsQueue)
{
    const std::vector<uint8_t> master = {127, 0, 0, 1};
    const std::vector<uint8_t> slave = {127, 0, 0, 2};
    const std::vector<uint8_t> other = {127, 0, 0, 3};
    const std::vector<uint8_t> fourth = {127, 0, 0, 4};
    const std::vector<DirectionCase> cases = {
        {"master to slave", master, 3001, slave, 2404, 2404, 1},
        {"slave to master", slave, 2404, master, 3001, 2404, 0},
        {"between two others", other, 2404, fourth, 3001, 2404, -1},
        {"master to slave on another port", master, 3001, slave, 5000, 2404, -1},
        {"master to slave on another port, any port", master, 3001, slave, 5000, 0, 1},
        {"other to slave", other, 3001, slave, 2404, 2404, 1},
        {"other to master", other, 3001, master, 2404, 2404, 0},
        {"slave to other", slave, 2404, other, 3001, 2404, 0},
        {"the port on the source side", slave, 2404, master, 40000, 2404, 0},
    };
    for (const DirectionCase& c : cases) {
        CMulripleCapture capture;
        SCaptureParam settings;
        // An unknown type opens no monitor, so Open returns false with an empty error, yet it
        // keeps the addresses and port used to sort packets.
        settings.m_type = 99;  // starts nothing: only the addresses and port count
        settings.m_masterIp = "127.0.0.1";
        settings.m_slaveIp = "127.0.0.2";
        settings.m_port = c.settingsPort;
        EXPECT_FALSE(capture.Open(nullptr, settings));
        EXPECT_EQ(capture.GetError(), "");
        // Three octets, so a queued packet shows as a count of 3 in exactly one queue.
        CDataNode payload(CTimeVal(1000, 5), "\x10\x49\x01", 3, kUndetermined);
        capture.OnPacket(6, c.source.data(), c.sourcePort, c.destination.data(), c.destinationPort, &payload);
        EXPECT_EQ(capture.GetQueuedCount(kUplink), c.queue == 0 ? 3u : 0u) << c.name;
        EXPECT_EQ(capture.GetQueuedCount(kDownlink), c.queue == 1 ? 3u : 0u) << c.name;
        if (c.queue >= 0) {
            // A queued record is also marked with its queue's direction.
            EXPECT_EQ(payload.m_direction, c.queue) << c.name;
        }
        // ClearQueues must empty both queues, which the check below confirms.
        capture.ClearQueues();
        EXPECT_EQ(capture.GetQueuedCount(kUplink) + capture.GetQueuedCount(kDownlink), 0u);
    }
}

// Two stations on one address, as on one machine or behind one gateway: the link's port
// is the slave's end.
TEST(CaptureDirections, EqualStationAddressesAreToldApartByTheLinksPort)
{
    // Both stations keep the default address, so only which end holds port 2404 decides the
    // direction.
    CMulripleCapture capture;
    SCaptureParam settings;
    settings.m_type = 99;
    settings.m_port = 2404;
    capture.Open(nullptr, settings);
    const uint8_t station[4] = {127, 0, 0, 1};
    const uint8_t other[4] = {127, 0, 0, 9};
    CDataNode payload(CTimeVal(), "\x10", 1, kUndetermined);
    capture.OnPacket(6, station, 40000, station, 2404, &payload);
    EXPECT_EQ(payload.m_direction, kDownlink);
    capture.OnPacket(6, station, 2404, station, 40000, &payload);
    EXPECT_EQ(payload.m_direction, kUplink);
    // Source port 2404 to any other port is still uplink, which gives the count of 2 below.
    capture.OnPacket(6, station, 2404, station, 40001, &payload);
    // With equal station addresses, a third address at the port's end is not queued, so downlink
    // stays at 1.
    capture.OnPacket(6, other, 40000, station, 2404, &payload);  // not between the stations
    EXPECT_EQ(capture.GetQueuedCount(kDownlink), 1u);
    EXPECT_EQ(capture.GetQueuedCount(kUplink), 2u);
}

TEST(CaptureDirections, EqualStationAddressesWithAnyPortMakeEverythingDownlink)
{
    // With equal addresses and port 0, nothing tells the ends apart, so both packets count as
    // downlink.
    CMulripleCapture capture;
    SCaptureParam settings;
    settings.m_type = 99;
    settings.m_port = 0;
    capture.Open(nullptr, settings);
    const uint8_t station[4] = {127, 0, 0, 1};
    CDataNode payload(CTimeVal(), "\x10", 1, kUndetermined);
    capture.OnPacket(6, station, 2404, station, 3001, &payload);
    capture.OnPacket(6, station, 3001, station, 2404, &payload);
    EXPECT_EQ(capture.GetQueuedCount(kDownlink), 2u);
    EXPECT_EQ(capture.GetQueuedCount(kUplink), 0u);
}

// Each failure leaves a readable reason: a filter before an open adapter throws, a null adapter
// and an unknown name fail with their own texts, and Start fails after a failed open.
TEST(NetCapture, FailuresNameTheirReason)
{
    CNetCapture net;
    SAdapter adapter;
    adapter.m_name = "lo";
    try {
        net.SetFilter(adapter, "tcp");
        ADD_FAILURE() << "a filter without an open adapter must throw";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "call after OpenAdapter");
    }
    EXPECT_FALSE(net.OpenAdapter(nullptr));
    EXPECT_EQ(net.GetError(), "监听网卡不存在");
    adapter.m_name = "corvexa-no-such-adapter";
    EXPECT_FALSE(net.OpenAdapter(&adapter));
    // The text must start with the adapter's own name and the fixed prefix, and the size check
    // after it proves a reason follows.
    EXPECT_EQ(net.GetError().rfind("网卡corvexa-no-such-adapter打开失败:", 0), 0u) << net.GetError();
    EXPECT_GT(net.GetError().size(), std::string("网卡corvexa-no-such-adapter打开失败:").size());
    EXPECT_FALSE(net.Start());

    // A network monitor whose adapter position is out of range says so.
    CMulripleCapture capture;
    SCaptureParam settings;
    settings.m_type = kCaptureNetwork;
    // Positions far past the list and a negative one all fail Open with the same missing-adapter
    // text.
    settings.m_adapter = 1 << 30;
    EXPECT_FALSE(capture.Open(nullptr, settings));
    EXPECT_EQ(capture.GetError(), "监听网卡不存在");
    settings.m_adapter = 0x7FFFFFFF;
    EXPECT_FALSE(capture.Open(nullptr, settings));
    settings.m_adapter = -1;
    EXPECT_FALSE(capture.Open(nullptr, settings));
    EXPECT_EQ(capture.GetError(), "监听网卡不存在");
}

}  // namespace
