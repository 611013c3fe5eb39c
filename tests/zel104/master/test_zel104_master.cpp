// The IEC 104 master against a scripted outstation on loopback: start-up, interrogation
// chains and clock synchronisations steered by terminations, confirmations and refusals,
// telecontrol and immediate commands, reconnection, settings refused at the start, and
// bounded calls and writes with an outstation that is unreachable, does not acknowledge
// or never reads. Every frame the master writes is checked with tshark.

#include "tests/common/fullbacklog.h"
#include "tests/framework/recording_callback.h"
#include "tests/thread/waituntil.h"
#include "tests/zel104/link/linkends.h"
#include "tests/zel104/link/rawpeer.h"
#include "tests/zel104/master/outstation.h"
#include "tests/zel104/tsharkapci.h"
#include "framework/linktexts.h"
#include "zel101/asdu/asdunames.h"
#include "zel101/queue/groupcallaction.h"
#include "zel104/master/zel104mal.h"

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace zel104test;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

constexpr uint16_t kStation = 1;

struct TreeDeleter {
    void operator()(IParam* tree) const { tree->Release(); }
};
using TreePtr = std::unique_ptr<IParam, TreeDeleter>;

// Writes a value through the binding of the node at a path of child positions.
template <class T>
void Write(IParam* root, std::initializer_list<int> path, const T& value)
{
    IParam* node = root;
    for (int index : path)
        node = node->GetChild(index);
    ASSERT_EQ(node->GetValueRef()->m_size, int32_t(sizeof(T)));
    *static_cast<T*>(node->GetValueRef()->m_target) = value;
}

// Keeps the output lines, from any thread.
class COutputs : public CFrameRecorder {
public:
    void OnOutput(const OutputRecord* record) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lines.emplace_back(record->m_text.c_str());
    }
    bool Has(const std::string& line)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const std::string& l : m_lines)
            if (l == line)
                return true;
        return false;
    }
    size_t Count(const std::string& line)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return size_t(std::count(m_lines.begin(), m_lines.end(), line));
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

// A master (through its interfaces) with one station of common address 1, its fake clock
// and a scripted outstation.
class MasterTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(m_outstation.GetPort(), 0);
        m_role->AddCallback(&m_seen);
        TreePtr tree(m_role->CreateParam());
        Write(tree.get(), {0, 1}, int32_t(m_outstation.GetPort()));
        Write(tree.get(), {0, 6}, uint32_t(8));  // t4
        m_station = m_role->NewDevice();
        ASSERT_TRUE(m_role->CommitNewDevice());
    }
    void TearDown() override
    {
        const auto start = Clock::now();
        m_role->Stop();
        EXPECT_LT(Clock::now() - start, 2s);
        m_role->RemoveCallback(&m_seen);
        // Every frame the master wrote reads in tshark as meant.
        std::vector<std::vector<uint8_t>> written;
        for (const SeenFrame& f : m_seen.Frames())
            if (f.direction == kDownlink)
                written.push_back(f.bytes);
        if (!written.empty())
            ExpectTsharkAgrees(written);
    }

    // Starts the master and accepts its connection.
    void Connect()
    {
        ASSERT_TRUE(m_role->Start()) << m_role->GetLastError();
        ASSERT_TRUE(m_outstation.Accept());
    }
    ReceivedAsdu Expect(uint8_t type, uint8_t cause, int ms = 5000)
    {
        ReceivedAsdu asdu = m_outstation.NextAsdu(ms);
        EXPECT_EQ(asdu.Type(), type);
        EXPECT_EQ(asdu.Cause(), cause);
        EXPECT_EQ(asdu.CommonAddress(), kStation);
        return asdu;
    }
    // The start-up general interrogation, answered and terminated, then the clock
    // synchronisation, confirmed: the station is idle.
    void StartUp()
    {
        Connect();
        EXPECT_EQ(Expect(100, 6).Qualifier(), 20);
        m_outstation.SendAsdu(InterrogationAsdu(kStation, 7, 20));
        m_outstation.SendAsdu(SinglePointAsdu(kStation, 3, true, 20));
        m_outstation.SendAsdu(InterrogationAsdu(kStation, 10, 20));
        Expect(103, 6);
        m_outstation.SendAsdu(ClockSyncAsdu(kStation, 7));
    }
    // Lets the master settle, so that the fake clock moves with nothing in flight.
    void Settle() { std::this_thread::sleep_for(300ms); }
    void Advance(int seconds)
    {
        Settle();
        m_clock.Advance(int64_t(seconds) * 1000);
    }

    CFakeClock m_clock;
    COutstation m_outstation;
    Zel104::CZel104Mal* m_master = new Zel104::CZel104Mal(m_clock.Source());
    std::unique_ptr<IProtocol, void (*)(IProtocol*)> m_role{m_master, [](IProtocol* p) { p->Release(); }};
    COutputs m_seen;
    IDevice* m_station = nullptr;
};

TEST_F(MasterTest, StartsUpInterrogatesSynchronisesAndIdles)
{
    StartUp();
    EXPECT_EQ(m_outstation.StartDtCount(), 1);
    EXPECT_EQ(m_outstation.NextAsdu(500).bytes.size(), 0u);
    EXPECT_TRUE(WaitUntil([&] {
        double value = 0;
        return m_station->GetInfoMgr(kInfoYx)->GetInfo(2)->GetValue().ToDouble(value) == VarResult::Ok && value != 0;
    }));
}

TEST_F(MasterTest, PeriodsRunTheClockSynchronisationAndTheGroupChain)
{
    StartUp();
    Advance(599);
    EXPECT_EQ(m_outstation.NextAsdu(500).bytes.size(), 0u);
    Advance(2);
    Expect(103, 6);
    m_outstation.SendAsdu(ClockSyncAsdu(kStation, 7));
    // The group period of 20 minutes has passed since the station was made.
    Advance(600);
    for (uint8_t qoi : {21, 22, 29, 30}) {
        EXPECT_EQ(Expect(100, 6).Qualifier(), qoi);
        m_outstation.SendAsdu(InterrogationAsdu(kStation, 7, qoi));
        m_outstation.SendAsdu(InterrogationAsdu(kStation, 10, qoi));
    }
    // Then the general interrogation, due since 15 minutes.
    EXPECT_EQ(Expect(100, 6).Qualifier(), 20);
}

TEST_F(MasterTest, AnUnconfirmedClockSynchronisationIsRepeatedTwiceThenGivenUp)
{
    Connect();
    Expect(100, 6);
    m_outstation.SendAsdu(InterrogationAsdu(kStation, 10, 20));
    Expect(103, 6);
    for (int repeat = 0; repeat < 2; ++repeat) {
        Advance(9);
        Expect(103, 6);
    }
    Advance(9);
    EXPECT_EQ(m_outstation.NextAsdu(500).bytes.size(), 0u);
    // Idle again: the periods go on.
    Advance(600);
    Expect(103, 6);
}

// A refusal of the awaited request ends the wait as its answer would, with a line.
struct Refusal {
    uint8_t cause;
    const char* name;
};

class MasterRefusal : public MasterTest, public testing::WithParamInterface<Refusal> {};

TEST_P(MasterRefusal, EndsTheWaitOfAnInterrogationAndOfAClockSynchronisation)
{
    const Refusal refusal = GetParam();
    Connect();
    Expect(100, 6);
    m_outstation.SendAsdu(InterrogationAsdu(kStation, refusal.cause, 20));
    // The chain goes on with the clock synchronisation.
    Expect(103, 6);
    const int cause = refusal.cause & 0x3F;
    EXPECT_TRUE(WaitUntil([&] { return m_seen.Has("总召唤被否定确认(原因=" + std::to_string(cause) + ")"); }));
    m_outstation.SendAsdu(ClockSyncAsdu(kStation, refusal.cause));
    EXPECT_TRUE(WaitUntil([&] { return m_seen.Has("时钟同步被否定确认(原因=" + std::to_string(cause) + ")"); }));
    // No repeat: the wait has ended and the wait timer stopped.
    Advance(9);
    EXPECT_EQ(m_outstation.NextAsdu(500).bytes.size(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Zel104, MasterRefusal,
                         testing::Values(Refusal{7 | kNegative, "negative"}, Refusal{44, "unknown_type"},
                                         Refusal{45, "unknown_cause"}, Refusal{46, "unknown_common_address"},
                                         Refusal{47, "unknown_object"}),
                         [](const testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

TEST_F(MasterTest, GroupTerminationsLeadThroughTheChain)
{
    Connect();
    Expect(100, 6);
    // A silent outstation keeps the station waiting: nothing more is sent.
    EXPECT_EQ(m_outstation.NextAsdu(500).bytes.size(), 0u);
    // The termination of group 1 moves the station to group 2.
    m_outstation.SendAsdu(InterrogationAsdu(kStation, 10, 21));
    EXPECT_EQ(Expect(100, 6).Qualifier(), 22);
}

TEST_F(MasterTest, TelecontrolFindsThePointByNumberAfterRenumbering)
{
    StartUp();
    IInfoMgr* table = m_station->GetInfoMgr(kInfoYk);
    table->SetStartAddress(100);
    struct Case {
        int32_t action;
        bool close;
        uint8_t cause;
        uint8_t sco;
    } cases[] = {{5, true, 6, 0x81}, {6, true, 6, 0x01}, {7, false, 8, 0x00}};
    for (const Case& c : cases) {
        ASSERT_TRUE(m_master->SendYkCmd(m_station, 101, c.action, c.close));
        const ReceivedAsdu asdu = Expect(45, c.cause);
        EXPECT_EQ(asdu.Ioa(), 0x6002u);
        EXPECT_EQ(asdu.Qualifier(), c.sco);
    }
    EXPECT_FALSE(m_master->SendYkCmd(m_station, 0, 5, true));
    EXPECT_FALSE(m_master->SendYkCmd(m_station, 101, 4, true));
    EXPECT_FALSE(m_master->SendYkCmd(nullptr, 101, 5, true));
}

TEST_F(MasterTest, ImmediateCommandsAreTaggedForTheHost)
{
    StartUp();
    IParam* group = nullptr;
    EXPECT_STREQ(m_role->GetCmdName(4, &group), "组召唤");
    ASSERT_NE(group, nullptr);
    static_cast<Zel101::GroupCallAction*>(static_cast<CParam*>(group))->SetGroup(3);
    EXPECT_TRUE(m_role->ExecCmd(4, m_station, group));
    EXPECT_EQ(Expect(100, 6).Qualifier(), 23);
    EXPECT_FALSE(m_role->ExecCmd(4, m_station, nullptr));
    group->Release();
    EXPECT_TRUE(m_role->ExecCmd(0, m_station, nullptr));
    EXPECT_EQ(Expect(100, 6).Qualifier(), 20);
    EXPECT_TRUE(m_role->ExecCmd(1, m_station, nullptr));
    Expect(103, 6);
    EXPECT_TRUE(m_role->ExecCmd(3, m_station, nullptr));
    EXPECT_EQ(Expect(105, 6).Qualifier(), 1);
    EXPECT_TRUE(m_role->ExecCmd(2, m_station, nullptr));
    EXPECT_FALSE(m_role->ExecCmd(5, m_station, nullptr));
    EXPECT_FALSE(m_role->ExecCmd(0, nullptr, nullptr));
    // The test frame goes out from the link's own task, tagged as well.
    EXPECT_TRUE(WaitUntil([&] {
        for (const SeenFrame& f : m_seen.Frames())
            if (f.direction == kDownlink && f.bytes.size() == 6 && f.bytes[2] == 0x43 && (f.flags & 0x200) != 0)
                return true;
        return false;
    }));
    Settle();
    // The group and general interrogations, the clock synchronisation, the reset and the
    // test frame; the station's own requests stay untagged.
    int tagged = 0;
    int untagged = 0;
    for (const SeenFrame& f : m_seen.Frames()) {
        if (f.direction == kDownlink && f.bytes.size() > 6)
            ++((f.flags & 0x200) != 0 ? tagged : untagged);
        if (f.direction == kDownlink && f.bytes.size() == 6 && f.bytes[2] == 0x43) {
            EXPECT_NE(f.flags & 0x200, 0);
        }
    }
    EXPECT_EQ(untagged, 2);
    EXPECT_EQ(tagged, 4);
}

TEST_F(MasterTest, AReconnectionStartsEveryStationAgain)
{
    StartUp();
    Settle();
    m_outstation.Drop();
    ASSERT_TRUE(m_outstation.Accept(10000));
    EXPECT_EQ(Expect(100, 6).Qualifier(), 20);
    EXPECT_EQ(m_outstation.StartDtCount(), 2);
}

// An outstation that answers the general interrogation with a burst of values and closes
// the connection right after its last octet, while the master still owes the burst its
// acknowledgements: each close is one receive error, never a send error, whichever of
// the master's reads and writes meets the closed connection first.
TEST_F(MasterTest, AnOutstationClosingRightAfterABurstIsOneReceiveErrorPerClose)
{
    namespace TypeId = Zel101::TypeId;
    namespace Cause = Zel101::Cause;
    constexpr int kCloses = 4;
    constexpr int kValues = 20;
    ASSERT_TRUE(m_role->Start()) << m_role->GetLastError();
    for (int close = 0; close < kCloses; ++close) {
        ASSERT_TRUE(m_outstation.Accept(10000)) << close;
        Expect(TypeId::kInterrogation, Cause::kActivation);
        // The confirmation, the values and the termination in one write; each I frame
        // acknowledges the interrogation, the master's only I frame so far.
        const uint16_t recvSeq = 1;
        uint16_t sendSeq = 0;
        Bytes burst;
        const auto add = [&](const Bytes& asdu) {
            const Bytes apdu = IApdu(asdu, sendSeq++, recvSeq);
            burst.insert(burst.end(), apdu.begin(), apdu.end());
        };
        add(InterrogationAsdu(kStation, Cause::kActivationCon, Zel101::Qoi::kStation));
        for (int value = 0; value < kValues; ++value)
            add(SinglePointAsdu(kStation, uint32_t(1 + value), value % 2 == 0, Cause::kInterrogated));
        add(InterrogationAsdu(kStation, Cause::kActivationTerm, Zel101::Qoi::kStation));
        m_outstation.SendRawBytes(burst);
        m_outstation.Drop();
    }
    // The master connects again only once it has reported the last close.
    ASSERT_TRUE(m_outstation.Accept(10000));
    EXPECT_EQ(m_seen.Count(LinkText::kReceiveError), size_t(kCloses));
    EXPECT_EQ(m_seen.Count(LinkText::kSendError), 0u);
}

TEST_F(MasterTest, CallsReturnInTimeWhenTheOutstationDoesNotAcknowledge)
{
    StartUp();
    Settle();
    m_outstation.m_acknowledge = false;
    // K unacknowledged I frames, then the send queue fills and stays full.
    bool refused = false;
    for (int i = 0; i < 20 && !refused; ++i) {
        const auto start = Clock::now();
        refused = !m_master->SendYkCmd(m_station, 0, 5, true);
        EXPECT_LT(Clock::now() - start, 2s);
    }
    EXPECT_TRUE(refused);
    const auto start = Clock::now();
    EXPECT_FALSE(m_role->ExecCmd(0, m_station, nullptr));
    EXPECT_LT(Clock::now() - start, 2s);
}

double PointValue(IDevice* station, int32_t kind, int32_t index)
{
    double value = 0;
    EXPECT_EQ(station->GetInfoMgr(kind)->GetInfo(index)->GetValue().ToDouble(value), VarResult::Ok);
    return value;
}

TEST_F(MasterTest, BadInputIsNamedLosesNothingAndEndsInAReconnection)
{
    StartUp();
    Settle();
    struct Case {
        Bytes bytes;
        const char* summary;  // of the record the bad octets make
    } cases[] = {
        {{0x10, 0x16, 0x99}, "启动字符错"},
        {{0x68, 0x02, 0x00, 0x00}, "无效长度"},
    };
    float value = 1;
    for (const Case& c : cases) {
        m_outstation.SendAsdu(FloatAsdu(kStation, 0x4001, value));
        m_outstation.SendRawBytes(c.bytes);
        m_outstation.SendAsdu(FloatAsdu(kStation, 0x4002, value));
        EXPECT_TRUE(WaitUntil([&] { return PointValue(m_station, kInfoYc, 1) == value; })) << c.summary;
        EXPECT_EQ(PointValue(m_station, kInfoYc, 0), value);
        bool named = false;
        for (const SeenFrame& f : m_seen.Frames())
            named |= f.direction == kUplink && f.summary.rfind(c.summary, 0) == 0 && (f.flags & 0xFF) != 0;
        EXPECT_TRUE(named) << c.summary;
        ++value;
    }
    // An ASDU shorter than its header or its objects, and one for an unknown station,
    // change nothing.
    m_outstation.SendAsdu({13, 1, 3});
    Bytes twoObjects = FloatAsdu(kStation, 0x4003, 50.0f);
    twoObjects[1] = 2;
    m_outstation.SendAsdu(twoObjects);
    m_outstation.SendAsdu(FloatAsdu(9, 0x4004, 60.0f));
    m_outstation.SendAsdu(FloatAsdu(kStation, 0x4005, 70.0f));
    EXPECT_TRUE(WaitUntil([&] { return PointValue(m_station, kInfoYc, 4) == 70.0; }));
    EXPECT_EQ(PointValue(m_station, kInfoYc, 3), 0.0);
    EXPECT_EQ(m_role->GetDeviceCount(), 1);
    // A connection closed in the middle of an APDU: the master connects again and starts
    // the station from its general interrogation.
    const Bytes half = IApdu(FloatAsdu(kStation, 0x4006, 80.0f));
    m_outstation.SendRawBytes(Bytes(half.begin(), half.begin() + 9));
    Settle();
    m_outstation.Drop();
    ASSERT_TRUE(m_outstation.Accept(10000));
    EXPECT_EQ(Expect(100, 6).Qualifier(), 20);
    EXPECT_EQ(PointValue(m_station, kInfoYc, 5), 0.0);
    Settle();
    // Every octet the outstation sent is in exactly one record of the master.
    Bytes recorded;
    for (const SeenFrame& f : m_seen.Frames())
        if (f.direction == kUplink)
            recorded.insert(recorded.end(), f.bytes.begin(), f.bytes.end());
    EXPECT_EQ(ToHexLine(recorded.data(), uint32_t(recorded.size())),
              ToHexLine(m_outstation.SentOctets().data(), uint32_t(m_outstation.SentOctets().size())));
}

TEST_F(MasterTest, AFloodOfSpontaneousDataIsAppliedWhole)
{
    StartUp();
    Settle();
    constexpr int kCount = 3000;
    for (int i = 0; i < kCount; ++i)
        m_outstation.SendAsdu(FloatAsdu(kStation, 0x4001 + uint32_t(i % 256), float(i)));
    EXPECT_TRUE(WaitUntil([&] { return PointValue(m_station, kInfoYc, (kCount - 1) % 256) == kCount - 1; }));
    for (int point = 0; point < 256; ++point) {
        const int last = kCount - 256 + (point - (kCount - 256) % 256 + 256) % 256;
        EXPECT_EQ(PointValue(m_station, kInfoYc, point), double(last)) << point;
    }
    EXPECT_EQ(m_outstation.NextAsdu(200).bytes.size(), 0u);
}

TEST(Zel104Master, SettingsTreeKeepsItsOrderBindingsAndOptions)
{
    IProtocol* role = new Zel104::CZel104Mal();
    const std::string text = std::to_string(sizeof(std::string));
    EXPECT_EQ(SettingsLines(role->CreateParam()),
              (std::vector<std::string>{
                  "通讯参数定义/0/0", " 端口定义/0/0", "  终端IP地址/12/" + text, "  端口号/6/4",
                  "  连接建立超时t0(秒)/9/4", "  发送或测试超时t1(秒)/9/4", "  无数据报文超时t2(秒)/9/4",
                  "  长期空闲超时t3(秒)/9/4", "  应用报文确认超时t4(秒)/9/4", "  发送I帧最大未确认个数K/6/4",
                  "  接收I帧最大未确认个数W/6/4", " 协议定义/0/0", "  公共地址长度/6/4 1:1字节 2:2字节",
                  "  传送原因长度/6/4 1:1字节 2:2字节", "  信息体地址长度/6/4 1:1字节 2:2字节 3:3字节",
              }));
    TreePtr tree(role->CreateParam());
    IParam* port = tree->GetChild(0);
    EXPECT_EQ(*static_cast<std::string*>(port->GetChild(0)->GetValueRef()->m_target), "127.0.0.1");
    const int32_t defaults[] = {2404, 10, 12, 5, 15, 8, 12, 8};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(*static_cast<int32_t*>(port->GetChild(i + 1)->GetValueRef()->m_target), defaults[i]) << i;
    const int32_t lengths[] = {2, 2, 3};
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(*static_cast<int32_t*>(tree->GetChild(1)->GetChild(i)->GetValueRef()->m_target), lengths[i]);
    EXPECT_EQ(static_cast<Zel104::CZel104Mal*>(role)->GetKind(), kProtocolMaster);
    const char* names[] = {"总召唤", "时钟同步", "U格式测试命令", "复位进程命令", "组召唤"};
    for (uint32_t type = 0; type < 4; ++type) {
        IParam* none = tree.get();
        EXPECT_STREQ(role->GetCmdName(type, &none), names[type]);
        EXPECT_EQ(none, nullptr);
    }
    EXPECT_STREQ(role->GetCmdName(4, nullptr), names[4]);
    EXPECT_EQ(role->GetCmdName(5, nullptr), nullptr);
    role->Release();
}

TEST(Zel104Master, CommandTemplatesEncodeTheirApdu)
{
    IProtocol* role = new Zel104::CZel104Mal();
    EXPECT_EQ(role->CreateCmd(0, false), nullptr);
    EXPECT_EQ(role->CreateCmd(2, true), nullptr);
    ICmd* s = role->CreateCmd(1, true);
    ASSERT_NE(s, nullptr);
    CDataNode out;
    EXPECT_EQ(s->Encode(&out), 6);
    EXPECT_EQ(Bytes(out.GetData(), out.GetData() + out.GetLength()), (Bytes{0x68, 0x04, 0x01, 0x00, 0x00, 0x00}));
    EXPECT_STREQ(s->GetName(), "S格式");
    s->Release();
    ICmd* i = role->CreateCmd(0, true);
    EXPECT_STREQ(i->GetName(), "I格式");
    CDataNode apdu = RecordOf(IApdu(InterrogationAsdu(1, 6, 20), 3, 5));
    EXPECT_EQ(i->Decode(&apdu), int32_t(apdu.GetLength() - 6));
    EXPECT_EQ(i->Encode(&out), int32_t(apdu.GetLength()));
    EXPECT_EQ(Bytes(out.GetData(), out.GetData() + out.GetLength()),
              Bytes(apdu.GetData(), apdu.GetData() + apdu.GetLength()));
    TreePtr tree(i->Describe());
    EXPECT_STREQ(tree->GetName(), "I格式");
    ASSERT_EQ(tree->GetChildCount(), 3);
    EXPECT_STREQ(tree->GetChild(1)->GetText(), "报文长度=14");
    CDataNode shortBytes = RecordOf({0x68, 0x04, 0x01, 0x00, 0x00, 0x00});
    EXPECT_EQ(i->Decode(&shortBytes), 6);
    // User data up to 249 octets fits the length octet (at most 253); more is refused.
    for (const size_t userData : {249u, 250u}) {
        Bytes apdu(6 + userData, 0x21);
        apdu[0] = 0x68;
        CDataNode bytes = RecordOf(apdu);
        i->Decode(&bytes);
        const int32_t length = i->Encode(&out);
        if (userData == 249u) {
            EXPECT_EQ(length, 255);
            EXPECT_EQ(out.GetData()[1], 253);
        } else {
            EXPECT_EQ(length, 0);
            EXPECT_EQ(out.GetLength(), 0u);
        }
    }
    i->Release();
    role->Release();
}

TEST(Zel104Master, StopGivesUpAConnectToAnUnreachableOutstation)
{
    CFullBacklogListener unreachable;
    ASSERT_NE(unreachable.GetPort(), 0);
    IProtocol* role = new Zel104::CZel104Mal();
    TreePtr tree(role->CreateParam());
    Write(tree.get(), {0, 1}, int32_t(unreachable.GetPort()));
    IDevice* station = role->NewDevice();
    ASSERT_TRUE(role->CommitNewDevice());
    bool started = true;
    std::thread starting([&] { started = role->Start(); });
    std::this_thread::sleep_for(300ms);
    // Without a running link the host's calls return at once.
    auto start = Clock::now();
    EXPECT_FALSE(role->ExecCmd(0, station, nullptr));
    EXPECT_FALSE(static_cast<Zel104::CZel104Mal*>(role)->SendYkCmd(station, 0, 5, true));
    EXPECT_LT(Clock::now() - start, 2s);
    start = Clock::now();
    role->Stop();
    starting.join();
    EXPECT_LT(Clock::now() - start, 2s);
    EXPECT_FALSE(started);
    EXPECT_EQ(role->GetState(), kStateStopped);
    role->Release();
}

TEST(Zel104Master, StopCutsShortAReconnectionInProgress)
{
    // Within the pause before the next connect, then within the connect itself.
    for (auto wait : {200ms, 1500ms}) {
        // The first connection waits in the listener's queue unanswered and fills it, so
        // data transfer never starts and every reconnection hangs in its connect.
        CFullBacklogListener unanswering(0);
        ASSERT_NE(unanswering.GetPort(), 0);
        IProtocol* role = new Zel104::CZel104Mal();
        COutputs seen;
        role->AddCallback(&seen);
        TreePtr tree(role->CreateParam());
        Write(tree.get(), {0, 1}, int32_t(unanswering.GetPort()));
        Write(tree.get(), {0, 2}, uint32_t(1));  // t0
        ASSERT_TRUE(role->Start()) << role->GetLastError();
        EXPECT_TRUE(WaitUntil([&] { return seen.Has("启动失败"); }));
        std::this_thread::sleep_for(wait);
        const auto start = Clock::now();
        role->Stop();
        EXPECT_LT(Clock::now() - start, 2s);
        role->RemoveCallback(&seen);
        role->Release();
    }
}

TEST(Zel104Master, AFailedStartNamesTheAddressAndTheReason)
{
    int port = 0;
    {
        LibSocket::OvTcpListen probe;
        ASSERT_TRUE(probe.Listen(LibSocket::MakeAddress("127.0.0.1", 0)));
        sockaddr_in local{};
        probe.GetLocalAddress(&local);
        port = ntohs(local.sin_port);
    }
    IProtocol* role = new Zel104::CZel104Mal();
    TreePtr tree(role->CreateParam());
    Write(tree.get(), {0, 1}, int32_t(port));
    EXPECT_FALSE(role->Start());
    EXPECT_EQ(std::string(role->GetLastError()),
              "连接127.0.0.1:" + std::to_string(port) + "失败: <Connection refused.>");
    EXPECT_EQ(role->GetState(), kStateStopped);
    role->Stop();
    role->Stop();
    role->Release();
}

}  // namespace

TEST(Zel104Master, SettingsTheLinkCannotUseAreRefusedAtTheStartWithNothingSent)
{
    // Positions in "端口定义": 2 to 6 t0 to t4, 7 K, 8 W.
    struct Case {
        const char* name;
        std::vector<std::pair<int, uint32_t>> timers;
        std::vector<std::pair<int, int32_t>> windows;
        const char* refusal;  // nullptr: the start goes ahead
        const char* warning;
    };
    const Case cases[] = {
        {"defaults", {}, {}, nullptr, nullptr},
        {"t0 0", {{2, 0}}, {}, "连接建立超时t0(秒)=0无效, 应在1到255之间", nullptr},
        {"t1 256", {{3, 256}}, {}, "发送或测试超时t1(秒)=256无效, 应在1到255之间", nullptr},
        {"t3 above the int range", {{5, 0xFFFFFFFFu}}, {}, "长期空闲超时t3(秒)=4294967295无效, 应在1到255之间", nullptr},
        {"t4 0", {{6, 0}}, {}, "应用报文确认超时t4(秒)=0无效, 应在1到2147483647之间", nullptr},
        {"t4 above the int range", {{6, 0x80000000u}}, {}, "应用报文确认超时t4(秒)=2147483648无效, 应在1到2147483647之间",
         nullptr},
        {"t2 equal to t1", {{3, 12}, {4, 12}}, {}, "无数据报文超时t2(秒)应小于发送或测试超时t1(秒)", nullptr},
        {"t1 and t2 at the ends of the range", {{3, 255}, {4, 254}, {2, 255}, {5, 255}}, {}, nullptr, nullptr},
        {"K 0", {}, {{7, 0}}, "发送I帧最大未确认个数K=0无效, 应在1到32767之间", nullptr},
        {"K 32768", {}, {{7, 32768}}, "发送I帧最大未确认个数K=32768无效, 应在1到32767之间", nullptr},
        {"W negative", {}, {{8, -1}}, "接收I帧最大未确认个数W=-1无效, 应在1到32767之间", nullptr},
        {"W above K", {}, {{7, 12}, {8, 13}}, "接收I帧最大未确认个数W不能大于发送I帧最大未确认个数K", nullptr},
        {"W above two thirds of K", {}, {{7, 12}, {8, 9}}, nullptr,
         "接收I帧最大未确认个数W大于发送I帧最大未确认个数K的2/3, 不符合IEC 60870-5-104的建议"},
        {"K and W 32767", {}, {{7, 32767}, {8, 32767}}, nullptr,
         "接收I帧最大未确认个数W大于发送I帧最大未确认个数K的2/3, 不符合IEC 60870-5-104的建议"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        COutstation outstation;
        IProtocol* role = new Zel104::CZel104Mal();
        COutputs seen;
        role->AddCallback(&seen);
        {
            TreePtr tree(role->CreateParam());
            Write(tree.get(), {0, 1}, int32_t(outstation.GetPort()));
            for (const auto& [position, value] : c.timers)
                Write(tree.get(), {0, position}, value);
            for (const auto& [position, value] : c.windows)
                Write(tree.get(), {0, position}, value);
        }
        const bool started = role->Start();
        if (c.refusal != nullptr) {
            EXPECT_FALSE(started);
            EXPECT_EQ(std::string(role->GetLastError()), c.refusal);
            EXPECT_EQ(role->GetState(), kStateStopped);
            EXPECT_FALSE(outstation.Accept(300)) << "no connection was made";
        } else {
            EXPECT_TRUE(started) << role->GetLastError();
            EXPECT_TRUE(outstation.Accept());
            if (c.warning != nullptr) {
                EXPECT_TRUE(seen.Has(c.warning));
            }
        }
        role->Stop();
        role->RemoveCallback(&seen);
        role->Release();
    }
}

namespace {

// An outstation that confirms STARTDT act and from then on never reads: it sends test
// command I frames as fast as its socket takes them, counting the seconds its sends stay
// blocked in a row, until they fail (the master has closed) or the test ends.
class CFloodingOutstation {
public:
    CFloodingOutstation()
    {
        m_port = Listen(m_listener);
        // A small receive buffer, taken over by the accepted connection, so that what the
        // master writes fills the connection soon whatever the load of the machine.
        const int bytes = kReceiveBufferOctets;
        setsockopt(m_listener.GetHandle().GetSocket(), SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
    }
    ~CFloodingOutstation()
    {
        m_stop = true;
        if (m_flood.joinable())
            m_flood.join();
        m_listener.Shutdown();
        m_listener.Close();
    }

    int GetPort() const { return m_port; }

    bool AcceptAndFlood()
    {
        if (!m_peer.Accept(m_listener))
            return false;
        const auto act = m_peer.Receive();
        if (!act || !Apdu::IsU(*act, Apdu::kStartDtAct) || !m_peer.Send(Apdu::U(Apdu::kStartDtCon)))
            return false;
        m_flood = std::thread([this] {
            for (uint16_t ns = 0; !m_stop; ns = uint16_t((ns + 1) % 32768)) {
                const std::vector<uint8_t> apdu = Apdu::I(ns, 0, Apdu::TestAsdu(uint8_t(ns)));
                for (size_t sent = 0; sent < apdu.size() && !m_stop;) {
                    const int n = m_peer.m_socket.Send(reinterpret_cast<const char*>(apdu.data() + sent),
                                                       int(apdu.size() - sent), 1000);
                    if (n < 0) {
                        m_closed = true;
                        return;
                    }
                    m_stalls = n == 0 ? m_stalls + 1 : 0;
                    sent += size_t(n);
                }
            }
        });
        return true;
    }
    // Whether another connection comes.
    bool AcceptAgain()
    {
        CRawPeer next;
        return next.Accept(m_listener);
    }

    std::atomic<int> m_stalls{0};  // seconds in a row the flood could not send
    std::atomic<bool> m_closed{false};

private:
    static constexpr int kReceiveBufferOctets = 4096;

    LibSocket::OvTcpListen m_listener;
    int m_port = 0;
    CRawPeer m_peer;
    std::thread m_flood;
    std::atomic<bool> m_stop{false};
};

// A master whose link acknowledges every I frame at once (W = 1), against a flooding
// outstation, so that it writes as fast as it is flooded. It has no station, so it sends
// no I frame of its own that the outstation would have to acknowledge. Once started, a
// thread also fills the connection through the host's manual send, block after block,
// until a write fails (its time ran out or the master stopped), so that the master's own
// writes find it full soon whatever the load of the machine.
struct CFloodedMaster {
    explicit CFloodedMaster(uint32_t t1)
    {
        role->AddCallback(&seen);
        TreePtr tree(role->CreateParam());
        Write(tree.get(), {0, 1}, int32_t(outstation.GetPort()));
        Write(tree.get(), {0, 3}, t1);
        Write(tree.get(), {0, 4}, t1 - 1);  // t2
        Write(tree.get(), {0, 8}, int32_t(1));  // W
    }
    ~CFloodedMaster()
    {
        role->Stop();
        if (filler.joinable())
            filler.join();
        role->RemoveCallback(&seen);
        role->Release();
    }
    bool Start()
    {
        if (!role->Start() || !outstation.AcceptAndFlood())
            return false;
        filler = std::thread([this] {
            CDataNode block = RecordOf(Bytes(1 << 20, 0x00));
            while (role->SendFrame(&block, 0) > 0) {
            }
        });
        return true;
    }
    // Stop comes back (within a bound far above what it needs).
    bool StopReturns()
    {
        const auto start = Clock::now();
        role->Stop();
        return Clock::now() - start < 5s;
    }

    CFloodingOutstation outstation;
    COutputs seen;
    IProtocol* role = new Zel104::CZel104Mal();
    std::thread filler;
};

}  // namespace

TEST(Zel104Master, AWriteToAnOutstationThatNeverReadsFailsWithinT1AndTheConnectionIsClosed)
{
    CFloodedMaster t(2);
    ASSERT_TRUE(t.Start()) << t.role->GetLastError();
    // The acknowledgement that does not go out within t1 fails the write, and the master
    // closes the connection and connects again.
    EXPECT_TRUE(WaitUntil([&] { return t.seen.Has("发送数据异常"); }, 60s));
    EXPECT_TRUE(WaitUntil([&] { return t.outstation.m_closed.load(); }, 10s));
    EXPECT_TRUE(t.outstation.AcceptAgain());
    EXPECT_TRUE(t.StopReturns());
}

TEST(Zel104Master, ATestFrameAskedForWhileTheOutstationNeverReadsLeavesTheHostAtOnce)
{
    // t1 as long as allowed: a call that waited for the write would wait that long.
    CFloodedMaster t(255);
    IDevice* station = t.role->NewDevice();
    ASSERT_TRUE(t.role->CommitNewDevice());
    ASSERT_TRUE(t.Start()) << t.role->GetLastError();
    ASSERT_TRUE(WaitUntil([&] { return t.outstation.m_stalls >= 3; }, 60s)) << "the master's writes wait";
    std::future<bool> call =
        std::async(std::launch::async, [&] { return t.role->ExecCmd(Zel104::CZel104Mal::kCmdTestFrame, station, nullptr); });
    // A bound far below t1 and far above what the call needs.
    const bool returned = call.wait_for(30s) == std::future_status::ready;
    // The stop also ends a call that still waits.
    EXPECT_TRUE(t.StopReturns());
    ASSERT_TRUE(returned) << "the host's call waited for the connection";
    EXPECT_TRUE(call.get()) << "the test frame was handed to the link";
}

TEST(Zel104Master, StopReturnsWhileAWriteWaitsForAnOutstationThatNeverReads)
{
    // t1 as long as allowed: only the stop can end the write.
    CFloodedMaster t(255);
    ASSERT_TRUE(t.Start()) << t.role->GetLastError();
    // The master's write waits, so it reads no more either and the flood stalls for good.
    ASSERT_TRUE(WaitUntil([&] { return t.outstation.m_stalls >= 3; }, 60s));
    EXPECT_TRUE(t.StopReturns());
    EXPECT_EQ(t.role->GetState(), kStateStopped);
}

namespace {

// Holds the thread that reports a changed point (the master's receive task, inside the
// master mutex) for as long as the test wants.
class CPointGate : public CFrameRecorder {
public:
    void OnInfoChg(IDevice*, IInfo*, int32_t) override
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!m_closed)
            return;
        m_held = true;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return !m_closed; });
    }
    void Close()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_closed = true;
    }
    void Open()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_closed = false;
        }
        m_changed.notify_all();
    }
    bool WaitHeld()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, 5s, [this] { return m_held; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_closed = false;
    bool m_held = false;
};

}  // namespace

TEST_F(MasterTest, HostCallsGiveUpWhenTheMasterIsHeldAndGetItBetweenAsdus)
{
    CPointGate gate;
    m_role->AddCallback(&gate);
    StartUp();
    Settle();
    gate.Close();
    m_outstation.SendAsdu(FloatAsdu(kStation, 0x4001, 5.0f));
    ASSERT_TRUE(gate.WaitHeld());
    EXPECT_FALSE(m_role->ExecCmd(0, m_station, nullptr));
    EXPECT_FALSE(m_master->SendYkCmd(m_station, 0, 5, true));
    gate.Open();
    EXPECT_TRUE(m_role->ExecCmd(0, m_station, nullptr));
    EXPECT_EQ(Expect(100, 6).Qualifier(), 20);
    // A steady inflow keeps the receive task busy; the host's calls still get through.
    std::atomic<bool> flooding{true};
    std::thread inflow([&] {
        for (int i = 0; flooding; ++i)
            m_outstation.SendAsdu(FloatAsdu(kStation, 0x4002, float(i)));
    });
    for (int i = 0; i < 5; ++i) {
        EXPECT_TRUE(m_role->ExecCmd(1, m_station, nullptr)) << i;
        Expect(103, 6);
    }
    flooding = false;
    inflow.join();
    m_role->RemoveCallback(&gate);
}
