// The master station's sessions against a scripted outstation behind a scripted port: link
// initialisation in both link modes, the start-up and periodic application sequence with
// the words the host sees, polling, the heartbeat, commands on the wire, the checks of
// received frames, and stops and device removals while the tasks are busy. Every frame
// the master writes is also decoded by tshark.
#include "tests/zel101/master/masterharness.h"
#include "tests/zel101/master/outstation.h"
#include "tests/common/scriptedport.h"
#include "zel101/queue/groupcallaction.h"
#include "zel101/master/zel101mal.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace Zel101;
using namespace zel101test;

namespace {

// The master frames of an outstation with a function code and PRM.
size_t CountFrames(const std::vector<MasterFrame>& frames, uint8_t prm, uint8_t function)
{
    return size_t(std::count_if(frames.begin(), frames.end(),
                                [&](const MasterFrame& f) { return f.prm == prm && f.function == function; }));
}

// A master running on a listening port server (so that it starts without a peer) with one
// session over a scripted port, where the scripted outstation answers.
class MasterSession : public testing::Test {
protected:
    void Begin(bool balanced, const DevicePeriods& periods = DevicePeriods(),
               const std::function<void(CScriptedOutstation&)>& prepare = nullptr)
    {
        MasterSettings settings;
        settings.balanced = balanced;
        Configure(*m_master, settings);
        m_device = AddDevice(*m_master, 1, 1, periods);
        m_outstation = std::make_unique<CScriptedOutstation>(*m_master->GetConfig());
        if (prepare)
            prepare(*m_outstation);
        m_port.SetAnswer([this](const Bytes& written) { return m_outstation->Take(written); });
        m_master->AddCallback(&m_host);
        ASSERT_TRUE(m_master->Start()) << m_master->GetLastError();
        ASSERT_TRUE(m_master->OnOpenPort(&m_port, ""));
    }

    void TearDown() override
    {
        Bounded([this] { m_master.reset(); }, "releasing the master");
        if (m_outstation)
            for (const MasterFrame& frame : m_outstation->GetFrames())
                TsharkBatch().Add(m_outstation->GetConfig(), frame.bytes, "master session");
    }

    std::vector<MasterFrame> UserData() { return m_outstation->GetUserData(); }

    // Waits until the master sent an ASDU of the type and last octet after the first
    // `skip` user-data frames.
    bool WaitForRequest(uint8_t type, uint8_t lastOctet, size_t skip = 0)
    {
        return WaitUntil([&] {
            const std::vector<MasterFrame> data = UserData();
            for (size_t i = skip; i < data.size(); ++i)
                if (data[i].Type() == type && data[i].LastOctet() == lastOctet)
                    return true;
            return false;
        });
    }

    CMasterHost m_host;
    CScriptedPort m_port;
    std::unique_ptr<CScriptedOutstation> m_outstation;
    std::unique_ptr<CZel101Master, ReleaseProtocol> m_master{new CZel101Master};
    CZel101MDev* m_device = nullptr;
};

class StartUp : public MasterSession, public testing::WithParamInterface<bool> {};

TEST_P(StartUp, InitialisesTheLinkThenRunsTheStartUpSequenceAndRests)
{
    const bool balanced = GetParam();
    Begin(balanced);
    ASSERT_TRUE(m_host.WaitForOutput("时钟同步完成"));
    // Nothing is due for minutes: no further request follows.
    std::this_thread::sleep_for(300ms);
    const std::vector<MasterFrame> data = UserData();
    ASSERT_EQ(data.size(), 4u);
    EXPECT_EQ(data[0].asdu, zel101test::Asdu(TypeId::kInterrogation, 1, Cause::kActivation, 1, {0, 0, 20}));
    EXPECT_EQ(data[1].Type(), TypeId::kDelayAcquisition);
    EXPECT_EQ(data[1].Cause(), Cause::kActivation);
    EXPECT_EQ(data[2].Type(), TypeId::kDelayAcquisition);
    EXPECT_EQ(data[2].Cause(), Cause::kSpontaneous);
    // The delay transmission carries the measured delay: half of a short round trip.
    const int delay = data[2].asdu[7] | data[2].asdu[8] << 8;
    EXPECT_LT(delay, 5000);
    EXPECT_EQ(data[3].Type(), TypeId::kClockSync);
    EXPECT_EQ(data[3].Cause(), Cause::kActivation);
    for (const MasterFrame& frame : data)
        EXPECT_EQ(frame.function, 3);

    std::vector<std::string> words = {"本地请求初始化过程完成"};
    if (balanced)
        words.push_back("远方请求初始化过程完成");
    for (const char* word : {"等待完成总召唤...", "总召唤完成", "等待完成延时获取...", "延时获得完成",
                             "等待完成时钟同步...", "时钟同步完成"})
        words.push_back(word);
    EXPECT_TRUE(InOrder(m_host.Outputs(), words)) << testing::PrintToString(m_host.Outputs());

    // The link came up with request status of link, then reset of remote link, DIR set
    // in balanced mode only.
    const std::vector<MasterFrame> frames = m_outstation->GetFrames();
    ASSERT_GE(frames.size(), 2u);
    EXPECT_EQ(frames[0].control, balanced ? 0xC9 : 0x49);
    EXPECT_EQ(frames[1].control, balanced ? 0xC0 : 0x40);
    if (balanced) {
        // The outstation's own initialisation was answered: link status, then a confirm.
        EXPECT_EQ(frames[2].control, 0x8B);
        EXPECT_EQ(frames[3].control, 0x80);
    } else {
        // Each confirmation of a request carried ACD, so a class 1 request followed; with
        // nothing to send, class 2 is polled.
        for (size_t i = 0; i + 1 < frames.size(); ++i) {
            if (!frames[i].asdu.empty() &&
                !(frames[i].Type() == TypeId::kDelayAcquisition && frames[i].Cause() == Cause::kSpontaneous)) {
                EXPECT_EQ(frames[i + 1].function, 10) << "after request " << i;
            }
        }
        EXPECT_GE(CountFrames(frames, 1, 10), 4u);
        EXPECT_GT(CountFrames(frames, 1, 11), 0u);
    }
    // The host saw every frame: the master's in the control direction, flags 0. A frame
    // is reported once it is written, so the last one may reach the host just after the
    // outstation.
    EXPECT_TRUE(WaitUntil([&] {
        size_t downlink = 0;
        for (const HostFrame& frame : m_host.Frames())
            downlink += frame.direction == kDownlink ? 1 : 0;
        return downlink >= frames.size();
    }));
    for (const HostFrame& frame : m_host.Frames())
        EXPECT_EQ(frame.flags, 0);
}

INSTANTIATE_TEST_SUITE_P(LinkModes, StartUp, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Balanced" : "Unbalanced"; });

TEST_F(MasterSession, DataFlowControlSendsTheLinkBackToItsReset)
{
    Begin(false);
    ASSERT_TRUE(m_host.WaitForOutput("总召唤完成"));
    m_outstation->SetDfc(true);
    ASSERT_TRUE(m_host.WaitForOutput("子站数据流控制溢出"));
    const size_t resets = CountFrames(m_outstation->GetFrames(), 1, 0);
    m_outstation->SetDfc(false);
    ASSERT_TRUE(WaitUntil([&] { return CountFrames(m_outstation->GetFrames(), 1, 0) > resets; }));
    ASSERT_TRUE(m_host.WaitForOutput("本地请求初始化过程完成", 2));
}

TEST_F(MasterSession, BalancedMasterWaitsForTheOutstationsOwnInitialisation)
{
    Begin(true, DevicePeriods(), [](CScriptedOutstation& outstation) { outstation.SetInitiates(false); });
    ASSERT_TRUE(m_host.WaitForOutput("等待远方请求初始化过程..."));
    // Without its initialisation within the reply time-out the master starts again.
    ASSERT_TRUE(WaitUntil([&] { return CountFrames(m_outstation->GetFrames(), 1, 9) >= 2; }));
    EXPECT_TRUE(UserData().empty());
    m_outstation->SetInitiates(true);
    ASSERT_TRUE(m_host.WaitForOutput("总召唤完成"));
    EXPECT_TRUE(InOrder(m_host.Outputs(), {"等待远方请求初始化过程...", "远方请求初始化过程完成", "等待完成总召唤..."}));
}

TEST_F(MasterSession, HeartbeatTestsAnIdleLinkAndALostLinkStartsAgain)
{
    DevicePeriods periods;
    periods.heartbeat = 0;  // due once a whole second has passed without traffic
    Begin(true, periods);
    ASSERT_TRUE(m_host.WaitForOutput("时钟同步完成"));
    ASSERT_TRUE(WaitUntil([&] { return CountFrames(m_outstation->GetFrames(), 1, 2) >= 2; }));
    // Link tests are confirmed frames (FCV set), and every confirmed frame, whatever its
    // service, toggles the FCB of the one before (none is repeated: each was answered).
    const std::vector<MasterFrame> frames = m_outstation->GetFrames();
    std::vector<uint8_t> confirmed;
    for (const MasterFrame& frame : frames) {
        if (frame.prm != 1)
            continue;
        if (frame.function == 2) {
            EXPECT_EQ(frame.control & 0x10, 0x10);
        }
        if ((frame.control & 0x10) != 0)
            confirmed.push_back(frame.control);
    }
    ASSERT_GE(confirmed.size(), 2u);
    for (size_t i = 1; i < confirmed.size(); ++i)
        EXPECT_NE(confirmed[i] & 0x20, confirmed[i - 1] & 0x20) << "confirmed frame " << i;

    m_outstation->SetSilent(true);
    ASSERT_TRUE(m_host.WaitForOutput("设备[Dev0,1]已中断..."));
    m_outstation->SetSilent(false);
    ASSERT_TRUE(m_host.WaitForOutput("总召唤完成", 2));
    EXPECT_EQ(m_host.CountOutput("设备[Dev0,1]已中断..."), 1u);
}

TEST_F(MasterSession, CompletedOrRefusedRequestsLetThePeriodicSequenceGoOn)
{
    struct Case {
        const char* name;
        uint8_t group;  // of the host's group interrogation; 0 for none
        std::function<std::vector<Bytes>(const MasterFrame&)> responder;
    };
    // A second general interrogation answered with a negative confirmation only.
    auto refuseSecond = [count = std::make_shared<int>(0)](const MasterFrame& request) {
        if (request.Type() == TypeId::kInterrogation && request.LastOctet() == 20 && ++*count == 2) {
            Bytes refused = request.asdu;
            refused[2] = 0x47;
            return std::vector<Bytes>{refused};
        }
        return CScriptedOutstation::Conform(request);
    };
    const std::vector<Case> cases = {
        {"group 5 terminated", 5, CScriptedOutstation::Conform},
        {"general interrogation refused", 0, refuseSecond},
    };
    DevicePeriods periods;
    periods.generalCall = 0;  // due once a whole second has passed
    Begin(true, periods);
    ASSERT_TRUE(m_host.WaitForOutput("时钟同步完成"));
    for (const Case& c : cases) {
        m_outstation->SetResponder(c.responder);
        if (c.group != 0) {
            IParam* param = nullptr;
            ASSERT_STREQ(m_master->GetCmdName(CZel101Master::kCmdGroupCall, &param), "组召唤");
            ASSERT_NE(param, nullptr);
            SetBound<uint8_t>(Child(param, "组号"), c.group);
            ASSERT_TRUE(m_master->ExecCmd(CZel101Master::kCmdGroupCall, m_device, param)) << c.name;
            param->Release();
            ASSERT_TRUE(WaitForRequest(100, uint8_t(20 + c.group))) << c.name;
        }
        const size_t sent = UserData().size();
        // Further periodic general interrogations come.
        ASSERT_TRUE(WaitUntil([&] {
            const std::vector<MasterFrame> data = UserData();
            size_t calls = 0;
            for (size_t i = sent; i < data.size(); ++i)
                calls += data[i].Type() == TypeId::kInterrogation && data[i].LastOctet() == 20;
            return calls >= 3;
        })) << c.name;
    }
}

// An outstation that refuses some requests as IEC 60870-5-101 lets it: the mirror of the
// request with a cause and the P/N bit of the test's choice.
class Refusals : public MasterSession, public testing::WithParamInterface<uint8_t> {
protected:
    static constexpr uint8_t kTypeInterrogation = TypeId::kInterrogation;
    static constexpr uint8_t kTypeClockSync = TypeId::kClockSync;
    static constexpr uint8_t kTypeDelayAcquisition = TypeId::kDelayAcquisition;
    static constexpr uint8_t kCauseActivation = Cause::kActivation;
    static constexpr uint8_t kStation = Qoi::kStation;
    static constexpr uint8_t kNegative = 0x40;
    static constexpr uint8_t kCauseMask = 0x3F;

    // Refuses the delay acquisition and group interrogations; the clock synchronisation
    // too once refuseClock is set.
    CScriptedOutstation::Responder Refusing()
    {
        return [this](const MasterFrame& request) {
            const bool refused = request.Cause() == kCauseActivation &&
                                 (request.Type() == kTypeDelayAcquisition ||
                                  (request.Type() == kTypeInterrogation && request.LastOctet() != kStation) ||
                                  (request.Type() == kTypeClockSync && m_refuseClock));
            if (!refused)
                return CScriptedOutstation::Conform(request);
            Bytes refusal = request.asdu;
            refusal[2] = GetParam();
            return std::vector<Bytes>{refusal};
        };
    }

    std::string Refused(const char* request) const
    {
        return std::string(request) + "被否定确认(原因=" + std::to_string(GetParam() & kCauseMask) + ")";
    }

    size_t CountGroupCalls(size_t from)
    {
        const std::vector<MasterFrame> data = UserData();
        size_t calls = 0;
        for (size_t i = from; i < data.size(); ++i)
            calls += data[i].Type() == kTypeInterrogation && data[i].LastOctet() != kStation;
        return calls;
    }

    std::atomic<bool> m_refuseClock{false};
};

TEST_P(Refusals, RefusedRequestsAreReportedAndTheSequenceGoesOn)
{
    DevicePeriods periods;
    periods.groupCall = 0;  // the group interrogations are due once a whole second has passed
    Begin(true, periods, [this](CScriptedOutstation& outstation) { outstation.SetResponder(Refusing()); });
    // Start-up: the refused delay acquisition is reported, the delay transmission and the
    // accepted clock synchronisation follow.
    ASSERT_TRUE(m_host.WaitForOutput("时钟同步完成")) << testing::PrintToString(m_host.Outputs());
    EXPECT_TRUE(InOrder(m_host.Outputs(), {"等待完成延时获取...", Refused("延时获取"), "等待完成时钟同步...", "时钟同步完成"}));
    EXPECT_EQ(m_host.CountOutput("延时获得完成"), 0u);
    const std::vector<MasterFrame> data = UserData();
    ASSERT_GE(data.size(), 4u);
    EXPECT_EQ(data[2].Type(), kTypeDelayAcquisition);
    EXPECT_EQ(data[2].Cause(), Cause::kSpontaneous) << "the delay transmission";

    // The periodic group interrogations are refused one after the other and keep coming:
    // groups 1, 2, 9 and 10, then again from group 1.
    ASSERT_TRUE(WaitUntil([&] { return CountGroupCalls(0) >= 5; })) << testing::PrintToString(m_host.Outputs());
    EXPECT_GE(m_host.CountOutput(Refused("组召唤")), 4u);

    // The host's immediate clock synchronisation, refused as well.
    m_refuseClock = true;
    ASSERT_TRUE(m_master->ExecCmd(CZel101Master::kCmdClockSync, m_device, nullptr));
    ASSERT_TRUE(m_host.WaitForOutput(Refused("时钟同步")));
    const size_t sent = UserData().size();
    ASSERT_TRUE(WaitUntil([&] { return CountGroupCalls(sent) >= 2; }));
}

// Unknown type identification, cause, common address, object address (P/N 1), and a
// negative activation confirmation.
INSTANTIATE_TEST_SUITE_P(Causes, Refusals,
                         testing::Values(0x40 | Cause::kUnknownType, 0x40 | Cause::kUnknownCause,
                                         0x40 | Cause::kUnknownCommonAddress, 0x40 | Cause::kUnknownAddress,
                                         0x40 | Cause::kActivationCon),
                         [](const testing::TestParamInfo<uint8_t>& info) {
                             return "Cause" + std::to_string(info.param & 0x3F);
                         });

TEST_F(MasterSession, TelecontrolSelectExecuteAndCancelReachTheWireByteExact)
{
    Begin(true);
    ASSERT_TRUE(m_host.WaitForOutput("时钟同步完成"));
    // Points numbered from 100 keep their addresses 0x6001 on: number 103 is 0x6004.
    m_device->GetInfoMgr(kInfoYk)->SetStartAddress(100);
    const size_t before = UserData().size();
    EXPECT_TRUE(m_master->SendYkCmd(m_device, 103, YKInfo::kSelect, true));
    EXPECT_TRUE(m_master->SendYkCmd(m_device, 103, YKInfo::kExecute, true));
    EXPECT_TRUE(m_master->SendYkCmd(m_device, 103, YKInfo::kCancel, false));
    EXPECT_FALSE(m_master->SendYkCmd(m_device, 3, YKInfo::kSelect, true));
    EXPECT_FALSE(m_master->SendYkCmd(m_device, 103, 4, true));
    ASSERT_TRUE(WaitUntil([&] { return UserData().size() >= before + 3; }));
    const std::vector<MasterFrame> data = UserData();
    ASSERT_EQ(data.size(), before + 3);
    const Bytes select = zel101test::Asdu(TypeId::kSingleCommand, 1, Cause::kActivation, 1, {0x04, 0x60, 0x81});
    const Bytes execute = zel101test::Asdu(TypeId::kSingleCommand, 1, Cause::kActivation, 1, {0x04, 0x60, 0x01});
    const Bytes cancel = zel101test::Asdu(TypeId::kSingleCommand, 1, Cause::kDeactivation, 1, {0x04, 0x60, 0x00});
    EXPECT_EQ(data[before].bytes, Ft12(1, select, data[before].control));
    EXPECT_EQ(data[before].asdu, select);
    EXPECT_EQ(data[before + 1].asdu, execute);
    EXPECT_EQ(data[before + 2].asdu, cancel);
    // Confirmed user data with the FCB alternating.
    EXPECT_EQ(data[before].control & 0xDF, 0xD3);
    EXPECT_NE(data[before].control & 0x20, data[before + 1].control & 0x20);
}

TEST_F(MasterSession, ImmediateCommandsCarryTheirFlagIntoTheFrameRecords)
{
    Begin(true);
    ASSERT_TRUE(m_host.WaitForOutput("时钟同步完成"));
    m_host.Clear();
    IParam* group = nullptr;
    m_master->GetCmdName(CZel101Master::kCmdGroupCall, &group);
    SetBound<uint8_t>(Child(group, "组号"), 3);
    for (uint32_t type = 0; type <= 4; ++type)
        EXPECT_TRUE(m_master->ExecCmd(type, m_device, group)) << type;
    // Refused: a group call without its node, an unknown type, no device, a foreign one.
    EXPECT_FALSE(m_master->ExecCmd(CZel101Master::kCmdGroupCall, m_device, nullptr));
    EXPECT_FALSE(m_master->ExecCmd(5, m_device, nullptr));
    EXPECT_FALSE(m_master->ExecCmd(0, nullptr, nullptr));
    CZel101Master other;
    IDevice* foreign = other.NewDevice();
    EXPECT_TRUE(other.CommitNewDevice());
    EXPECT_FALSE(m_master->ExecCmd(0, foreign, nullptr));
    group->Release();

    // General interrogation, clock synchronisation, test, reset process, group 3.
    const std::vector<std::pair<uint8_t, uint8_t>> expected = {{100, 20}, {103, 0}, {104, 0}, {105, 1}, {100, 23}};
    ASSERT_TRUE(WaitUntil([&] {
        size_t flagged = 0;
        for (const HostFrame& frame : m_host.Frames())
            flagged += frame.flags == 512;
        return flagged >= expected.size();
    }));
    std::vector<std::pair<uint8_t, uint8_t>> sent;
    for (const HostFrame& frame : m_host.Frames()) {
        if (frame.flags != 512)
            continue;
        EXPECT_EQ(frame.direction, kDownlink);
        CZel101Frame parsed(m_master->GetConfig());
        ASSERT_EQ(parsed.Parse(frame.bytes.data(), uint32_t(frame.bytes.size())), kFrameComplete);
        ASSERT_GT(parsed.m_asdu.GetLength(), 0u);
        const uint8_t type = parsed.m_asdu.GetAt(0);
        const uint8_t last = parsed.m_asdu.GetAt(parsed.m_asdu.GetLength() - 1);
        sent.emplace_back(type, type == 100 || type == 105 ? last : 0);
    }
    EXPECT_EQ(sent, expected);
}

TEST_F(MasterSession, PausedMasterRequestsNothingUntilResumed)
{
    DevicePeriods periods;
    periods.generalCall = 0;  // due once a whole second has passed
    Begin(false, periods);
    ASSERT_TRUE(m_host.WaitForOutput("时钟同步完成"));
    ASSERT_TRUE(m_master->Pause(true));
    std::this_thread::sleep_for(100ms);
    const size_t frames = m_outstation->GetFrameCount();
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(m_outstation->GetFrameCount(), frames);
    ASSERT_TRUE(m_master->Pause(false));
    const size_t requests = UserData().size();
    ASSERT_TRUE(WaitUntil([&] { return UserData().size() > requests; }));
}

// Whether the silent second outstation comes before the first one's link is up (so that
// nothing else comes while the master waits for it), or once the first outstation has
// initialised its own side too (the other station's own requests during such a wait are
// the scripted station's test over TCP).
class DeviceRemoval : public MasterSession, public testing::WithParamInterface<bool> {};

TEST_P(DeviceRemoval, DeviceRemovedWhileItsLinkIsBusyIsForgottenAtOnce)
{
    const bool afterRemoteInitialisation = GetParam();
    CZel101MDev* silent = nullptr;
    Begin(true, DevicePeriods(), [&](CScriptedOutstation&) {
        if (!afterRemoteInitialisation)
            silent = AddDevice(*m_master, 2, 2);
    });
    if (afterRemoteInitialisation) {
        ASSERT_TRUE(m_host.WaitForOutput("远方请求初始化过程完成"));
        silent = AddDevice(*m_master, 2, 2);
    }
    // A second outstation that never answers keeps the link busy with its requests.
    ASSERT_TRUE(WaitUntil([&] {
        for (const MasterFrame& frame : m_outstation->GetFrames())
            if (frame.address == 2)
                return true;
        return false;
    }));
    ASSERT_TRUE(m_master->RemoveDevice(silent));
    EXPECT_FALSE(m_master->RemoveDevice(silent));
    EXPECT_FALSE(m_master->ExecCmd(CZel101Master::kCmdGeneralCall, silent, nullptr));
    EXPECT_FALSE(m_master->SendYkCmd(silent, 0, YKInfo::kSelect, true));
    // The request in progress runs out; the link then serves the remaining device only.
    ASSERT_TRUE(m_host.WaitForOutput("设备[Dev1,2]已中断..."));
    const size_t toRemoved = m_outstation->GetFrameCount();
    ASSERT_TRUE(m_host.WaitForOutput("时钟同步完成"));
    std::this_thread::sleep_for(300ms);
    const std::vector<MasterFrame> frames = m_outstation->GetFrames();
    for (size_t i = toRemoved; i < frames.size(); ++i)
        EXPECT_EQ(frames[i].address, 1u) << i;
    EXPECT_EQ(m_host.CountOutput("设备[Dev1,2]已中断..."), 1u);
    // The request went five times, one after the other.
    size_t requests = 0;
    for (const MasterFrame& frame : frames)
        requests += frame.address == 2 ? 1 : 0;
    EXPECT_EQ(requests, 5u);
}

INSTANTIATE_TEST_SUITE_P(Moments, DeviceRemoval, testing::Bool(), [](const testing::TestParamInfo<bool>& info) {
    return info.param ? "AfterTheOutstationsOwnInitialisation" : "BeforeAnyLinkIsUp";
});

TEST_F(MasterSession, StartThatFailsClosesWhatItOpenedAndKeepsTheReason)
{
    // A port that cannot be opened.
    MasterSettings settings;
    settings.portType = kPortSerial;
    settings.serialPort = "/nonexistent/tty";
    Configure(*m_master, settings);
    EXPECT_FALSE(m_master->Start());
    EXPECT_EQ(m_master->GetState(), kStateStopped);
    EXPECT_STRNE(m_master->GetLastError(), "");

    // A port server that failed after it had opened a session.
    class CFailingMaster : public CZel101Master {
    public:
        explicit CFailingMaster(CIOPortI* port) : m_port(port) {}

    protected:
        bool OpenPortServer(std::string& error) override
        {
            EXPECT_TRUE(OnOpenPort(m_port, "创建会话, 127.0.0.1:1"));
            error = "server failed";
            return false;
        }

    private:
        CIOPortI* m_port;
    };
    CScriptedPort port;
    std::unique_ptr<CZel101Master, ReleaseProtocol> failing(new CFailingMaster(&port));
    AddDevice(*failing, 1, 1);
    failing->AddCallback(&m_host);
    EXPECT_FALSE(failing->Start());
    EXPECT_EQ(failing->GetSessionCount(), 0);
    EXPECT_STREQ(failing->GetLastError(), "server failed");
    EXPECT_EQ(failing->GetState(), kStateStopped);
    const size_t writes = port.GetWriteCount();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(port.GetWriteCount(), writes);
    EXPECT_TRUE(InOrder(m_host.Events(), {"启动", "创建会话, 127.0.0.1:1", "停止"}));
}

// The link and application layers of one session, driven directly: the checks of
// received frames, what received ASDUs complete, and stops under full queues.
class MasterLayers : public testing::Test {
protected:
    void Begin(bool balanced, bool running = false)
    {
        MasterSettings settings;
        settings.balanced = balanced;
        Configure(*m_master, settings);
        m_device = AddDevice(*m_master, 1, 1);
        m_master->AddCallback(&m_host);
        if (running) {
            ASSERT_TRUE(m_master->Start());
        }
        ASSERT_TRUE(m_mal.Start(m_master.get(), &m_port));
        m_context = m_mal.GetContext(m_device);
        ASSERT_TRUE(m_context);
    }

    void TearDown() override
    {
        Bounded([this] { m_mal.Stop(); }, "stopping the session");
        for (const Bytes& frame : m_port.GetWrites())
            TsharkBatch().Add(*m_master->GetConfig(), frame, "master answers");
    }

    void Feed(const Bytes& bytes)
    {
        CZel101Frame frame(m_master->GetConfig());
        ASSERT_EQ(frame.Parse(bytes.data(), uint32_t(bytes.size())), kFrameComplete);
        m_mal.GetLink().CheckFrame(frame);
    }

    CMasterHost m_host;
    CScriptedPort m_port;
    std::unique_ptr<CZel101Master, ReleaseProtocol> m_master{new CZel101Master};
    CZel101MDev* m_device = nullptr;
    CZel101Mal m_mal;
    std::shared_ptr<MasterDeviceContext> m_context;
};

TEST_F(MasterLayers, ReceivedFramesAreCheckedAnsweredAndTheirUserDataQueued)
{
    struct Case {
        bool balanced;
        std::vector<Bytes> frames;
        std::vector<std::string> outputs;
        Bytes replies;  // control octets the master wrote
        size_t queued;  // ASDUs handed to the application layer
    };
    // A termination of the general interrogation: the application layer reports each one
    // it takes from the link layer.
    const Bytes asdu = zel101test::Asdu(TypeId::kInterrogation, 1, Cause::kActivationTerm, 1, {0, 0, 20});
    const std::string taken = "总召唤完成";
    const std::vector<Case> cases = {
        // A single character is no frame of an unknown device.
        {true, {{0xE5}}, {}, {}, 0},
        {true, {Ft12(9, asdu, 0x08)}, {"没找到对应的设备，链路地址[9]可能不正确"}, {}, 0},
        {true, {Fixed(1, 0x80)}, {"终端报文，DIR方向位错误，应该为0"}, {}, 0},
        {true, {Ft12(1, asdu, 0x08)}, {"终端报文，平衡模式被动应答不支持的功能码[8]"}, {}, 1},
        {false, {Ft12(1, asdu, 0x08)}, {}, {}, 1},
        {false, {Fixed(1, 0x49)}, {"终端报文，非平衡模式PRM位错误，应为0"}, {}, 0},
        {true, {Fixed(1, 0x05)}, {"终端报文，未识别的响应链路功能码[5]..."}, {}, 0},
        // One repetition is reported once; the frames after it toggle from it.
        {true,
         {Ft12(1, asdu, 0x73), Ft12(1, asdu, 0x73), Ft12(1, asdu, 0x53), Ft12(1, asdu, 0x73)},
         {"终端报文，心跳测试报文FCB位错误，未翻转"},
         {0x80, 0x80, 0x80, 0x80},
         4},
        {true, {Fixed(1, 0x62)}, {"终端报文，发送确认用户数据FCV错误，应该为1"}, {0x80}, 0},
        {true, {Fixed(1, 0x59)}, {"终端报文，请求链路状态FCV错误，应该为0"}, {0x8B}, 0},
        {true, {Fixed(1, 0x50)}, {"终端报文，复位链路FCV错误，应该为0", "远方请求初始化过程完成"}, {0x80}, 0},
        {true, {Fixed(1, 0x47)}, {"终端报文，未识别的请求链路功能码[7]..."}, {0x80}, 0},
        {true, {Fixed(1, 0x10)}, {"子站数据流控制溢出"}, {}, 0},
    };
    Begin(true);
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        m_master->GetConfig()->m_balanced = c.balanced;
        m_context->m_lastFcb = false;
        m_host.Clear();
        m_port.ClearWrites();
        for (const Bytes& frame : c.frames)
            Feed(frame);
        EXPECT_TRUE(WaitUntil([&] { return m_host.CountOutput(taken) >= c.queued; })) << "case " << i;
        std::this_thread::sleep_for(c.queued == 0 ? 150ms : 0ms);
        std::vector<std::string> outputs = m_host.Outputs();
        EXPECT_EQ(size_t(std::count(outputs.begin(), outputs.end(), taken)), c.queued) << "case " << i;
        outputs.erase(std::remove(outputs.begin(), outputs.end(), taken), outputs.end());
        EXPECT_EQ(outputs, c.outputs) << "case " << i;
        Bytes replies;
        for (const Bytes& write : m_port.GetWrites()) {
            replies.push_back(write.at(1));
            TsharkBatch().Add(*m_master->GetConfig(), write, "reply of case " + std::to_string(i));
        }
        EXPECT_EQ(replies, c.replies) << "case " << i;
    }
    m_port.ClearWrites();
}

TEST_F(MasterLayers, RemoteResetOnAnInitialisedLinkKeepsTheMastersSide)
{
    Begin(true);
    m_context->m_linkState = MasterDeviceContext::kLinkUp;
    m_context->m_localLinkReady = true;
    m_context->m_remoteLinkReady = true;
    m_context->m_step = CZel101Mal::kStepIdle;
    m_context->m_lastFcb = true;
    Feed(Fixed(1, 0x40));
    EXPECT_EQ(m_host.Outputs(), std::vector<std::string>{"远方请求初始化过程完成"});
    EXPECT_EQ(m_context->m_linkState, MasterDeviceContext::kLinkUp);
    EXPECT_EQ(m_context->m_step, CZel101Mal::kStepIdle);
    EXPECT_TRUE(m_context->m_localLinkReady);
    // The outstation counts its frames afresh: its first one carries FCB 1.
    EXPECT_FALSE(m_context->m_lastFcb);
    Feed(Ft12(1, zel101test::Asdu(TypeId::kSinglePoint, 1, Cause::kSpontaneous, 1, {0x01, 0x00, 0x01}), 0x73));
    EXPECT_EQ(m_host.CountOutput("终端报文，心跳测试报文FCB位错误，未翻转"), 0u);
}

// A record of the octets of a received ASDU with its arrival time.
CDataNode Received(const Bytes& asdu, int second, int millisecond)
{
    tm local{};
    local.tm_year = 2024 - 1900;
    local.tm_mon = 4;
    local.tm_mday = 6;
    local.tm_hour = 10;
    local.tm_min = 30;
    local.tm_sec = second;
    CTimeVal time;
    time.FromLocalTime(local);
    time.m_microseconds = millisecond * 1000;
    return CDataNode(time, asdu.data(), uint32_t(asdu.size()), kUplink);
}

TEST_F(MasterLayers, ReceivedAsdusCompleteTheAwaitedRequests)
{
    struct Case {
        uint8_t awaited;     // type of the request awaited; 0 for none
        Bytes asdu;
        int second;
        int millisecond;
        bool waitingAfter;
        std::vector<std::string> outputs;
        int delay;           // -1: unchanged
    };
    const auto gi = [](uint8_t cause, Bytes object) {
        return zel101test::Asdu(TypeId::kInterrogation, 1, cause, 1, object);
    };
    const auto clock = [](uint8_t cause) {
        return zel101test::Asdu(TypeId::kClockSync, 1, cause, 1, Cat({{0, 0}, Bytes(7, 0)}));
    };
    const auto delayAsdu = [](uint8_t cause, uint16_t ms) {
        return zel101test::Asdu(TypeId::kDelayAcquisition, 1, cause, 1, Cat({{0, 0}, Word(ms)}));
    };
    constexpr uint8_t kGi = TypeId::kInterrogation;
    constexpr uint8_t kClock = TypeId::kClockSync;
    constexpr uint8_t kDelay = TypeId::kDelayAcquisition;
    const std::vector<Case> cases = {
        {kGi, gi(Cause::kActivationCon, {0, 0, 20}), 0, 0, true, {}, -1},
        {kGi, gi(Cause::kActivationTerm, {0, 0, 20}), 0, 0, false, {"总召唤完成"}, -1},
        {kGi, gi(Cause::kActivationTerm, {0, 0, 21}), 0, 0, false, {"第一组召唤完成"}, -1},
        {kGi, gi(Cause::kActivationTerm, {0, 0, 22}), 0, 0, false, {"第二组召唤完成"}, -1},
        {kGi, gi(Cause::kActivationTerm, {0, 0, 29}), 0, 0, false, {"第九组召唤完成"}, -1},
        {kGi, gi(Cause::kActivationTerm, {0, 0, 30}), 0, 0, false, {"第十组召唤完成"}, -1},
        // Any interrogation the master sends ends its wait when terminated.
        {kGi, gi(Cause::kActivationTerm, {0, 0, 23}), 0, 0, false, {}, -1},
        {kGi, gi(Cause::kActivationTerm, {0, 0, 37}), 0, 0, true, {}, -1},
        // A refusal of the awaited request ends the wait with a text naming the request
        // and the cause instead of a completion.
        {kGi, gi(0x47, {0, 0, 20}), 0, 0, false, {"总召唤被否定确认(原因=7)"}, -1},
        {kClock, clock(0x47), 0, 0, false, {"时钟同步被否定确认(原因=7)"}, -1},
        {kGi, clock(0x47), 0, 0, true, {}, -1},
        // The causes of what the outstation does not know refuse it too, P/N set or not.
        {kDelay, delayAsdu(0x40 | Cause::kUnknownType, 1000), 1, 80, false, {"延时获取被否定确认(原因=44)"}, -1},
        {kDelay, delayAsdu(Cause::kUnknownType, 1000), 1, 80, false, {"延时获取被否定确认(原因=44)"}, -1},
        {kClock, clock(0x40 | Cause::kUnknownCause), 0, 0, false, {"时钟同步被否定确认(原因=45)"}, -1},
        {kGi, gi(0x40 | Cause::kUnknownCommonAddress, {0, 0, 21}), 0, 0, false, {"组召唤被否定确认(原因=46)"}, -1},
        {kGi, gi(Cause::kUnknownAddress, {0, 0, 20}), 0, 0, false, {"总召唤被否定确认(原因=47)"}, -1},
        // A negative answer of another cause; a refusal of a request not awaited.
        {kDelay, delayAsdu(0x40 | Cause::kActivationTerm, 1000), 1, 80, false, {"延时获取被否定确认(原因=10)"}, -1},
        {kClock, delayAsdu(0x40 | Cause::kUnknownType, 1000), 1, 80, true, {}, -1},
        {kClock, clock(Cause::kActivationCon), 0, 0, false, {"时钟同步完成"}, -1},
        // The delay is half the time from the request to the arrival of its confirmation,
        // also across the turn of a minute.
        {kDelay, delayAsdu(Cause::kActivationCon, 1000), 1, 80, false, {"延时获得完成"}, 40},
        {kDelay, delayAsdu(Cause::kActivationCon, 59900), 0, 500, false, {"延时获得完成"}, 300},
        {kDelay, delayAsdu(0x47, 1000), 1, 80, false, {"延时获取被否定确认(原因=7)"}, -1},
        {kDelay, delayAsdu(Cause::kActivation, 1000), 1, 80, true, {}, -1},
        {kGi, gi(Cause::kActivationTerm, {0, 0}), 0, 0, true, {}, -1},
        {0, zel101test::Asdu(TypeId::kEndOfInitialisation, 1, Cause::kInitialised, 1, {0, 0, 0}), 0, 0, false, {}, -1},
    };
    Begin(true);
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        m_host.Clear();
        m_context->m_waiting = c.awaited != 0;
        m_context->m_awaited = c.awaited;
        m_context->m_delay = 7;
        m_mal.ApplyReceived(m_device, Received(c.asdu, c.second, c.millisecond));
        EXPECT_EQ(m_context->m_waiting, c.waitingAfter) << "case " << i;
        EXPECT_EQ(m_host.Outputs(), c.outputs) << "case " << i;
        EXPECT_EQ(m_context->m_delay, c.delay < 0 ? 7 : c.delay) << "case " << i;
    }
    // Everything else goes to the points: a spontaneous single point closes telesignal 1.
    auto* point = static_cast<YxInfoMgr::Point*>(m_device->GetYxMgr().FindInfo(1));
    ASSERT_NE(point, nullptr);
    m_mal.ApplyReceived(
        m_device,
        Received(zel101test::Asdu(TypeId::kSinglePoint, 1, Cause::kSpontaneous, 1, {0x02, 0x00, 0x01}), 0, 0));
    bool closed = false;
    EXPECT_EQ(point->GetValue().ToBool(closed), VarResult::Ok);
    EXPECT_TRUE(closed);
}

TEST_F(MasterLayers, StopIsBoundedWhileTheSendAndReceiveQueuesAreFull)
{
    // The master runs but its link task pauses a minute between steps.
    MasterSettings settings;
    settings.balanced = false;
    settings.sendInterval = 60000;
    Configure(*m_master, settings);
    m_device = AddDevice(*m_master, 1, 1);
    m_master->AddCallback(&m_host);
    ASSERT_TRUE(m_master->Start());
    ASSERT_TRUE(m_mal.Start(m_master.get(), &m_port));
    m_context = m_mal.GetContext(m_device);

    // The device's send queue is full, and its link is up, so the step task blocks while
    // queuing the general interrogation, holding the application mutex.
    CDataNode request;
    request.AppendByte(100);
    for (size_t i = 0; i < MasterDeviceContext::kQueueCapacity; ++i)
        ASSERT_GT(m_context->PushSend(request, 0), 0);
    m_context->m_localLinkReady = true;
    m_context->m_remoteLinkReady = true;
    ASSERT_TRUE(m_host.WaitForOutput("等待完成总召唤..."));
    // The receive task cannot run, so the receive queue fills and a reader blocks too.
    const Bytes data =
        Ft12(1, zel101test::Asdu(TypeId::kSinglePoint, 1, Cause::kSpontaneous, 1, {0x01, 0x00, 0x01}), 0x08);
    for (size_t i = 0; i < CZel101Mdl::kQueueCapacity; ++i)
        Feed(data);
    std::atomic<bool> fed{false};
    std::thread reader([&] {
        Feed(data);
        fed = true;
    });
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(fed);
    Bounded([this] { m_mal.Stop(); }, "stopping with full queues", 10s);
    reader.join();
    EXPECT_TRUE(fed);
    m_master->Stop();
}

testing::Environment* const kTshark = testing::AddGlobalTestEnvironment(new CTsharkEnvironment);

}  // namespace
