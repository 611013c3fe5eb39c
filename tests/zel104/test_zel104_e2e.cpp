// The IEC 104 plug-in end to end, as the host uses it: Zel104.so is loaded with dlopen, a
// master and a slave are made through GetProtocolInstance and configured only through
// their settings trees, stations and points, and run against each other over loopback
// TCP (the slave on 127.0.0.2). A monitor takes every frame the two reported, in time
// order, as the host's playback hands them over. tshark reads every frame; raw peers send
// bad input to both ends.
#include "framework/interfaces.h"
#include "tests/common/freeport.h"
#include "tests/common/testpath.h"
#include "tests/zel104/link/rawpeer.h"
#include "tests/zel104/tsharkapci.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using namespace zel104test;

namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

// The limit of every wait: generous, for a loaded machine and the sanitizers.
constexpr auto kPatience = 60s;
constexpr uint32_t kYcCount = 40;
constexpr uint32_t kYxCount = 300;
constexpr uint32_t kYkCount = 8;
const char* const kSlaveAddress = "127.0.0.2";

template <class Condition>
bool WaitFor(const Condition& condition, Clock::duration limit = kPatience)
{
    const auto end = Clock::now() + limit;
    while (!condition()) {
        if (Clock::now() > end)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

GetProtocolInstanceFunc Entry()
{
    static void* const handle = dlopen(TestPath(ZEL104_PLUGIN).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
        return nullptr;
    return reinterpret_cast<GetProtocolInstanceFunc>(dlsym(handle, kProtocolEntryName));
}

std::string Text(const ShardBufNode& node)
{
    return std::string(reinterpret_cast<const char*>(node.GetData()), node.GetLength());
}

// Everything a station tells the host, kept for the test, safe from every thread.
class CStationLog : public ICallback {
public:
    struct Frame {
        Bytes bytes;
        int32_t direction;
        int32_t flags;
        CTimeVal time;
        std::string summary;
    };
    struct Event {
        std::string text;
        int32_t category;
        int32_t number;
    };

    void OnCommData(CDataNode* record) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_frames.push_back({Bytes(record->GetData(), record->GetData() + record->GetLength()), record->m_direction,
                            record->GetFlags(), record->GetTime(), Text(record->GetText())});
    }
    void OnInfoChg(IDevice*, IInfo*, int32_t) override {}
    void OnEvent(const EventRecord* record) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back({Text(record->m_text), record->m_category, record->m_number});
    }
    void OnConfigChg() override {}
    void OnOutput(const OutputRecord* record) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_outputs.push_back(Text(record->m_text));
    }

    std::vector<Frame> Frames()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_frames;
    }
    std::vector<Event> Events()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events;
    }
    std::vector<std::string> Outputs()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_outputs;
    }
    // I frames of a direction carrying an ASDU of the type (and cause, when not 0): their
    // ASDUs.
    std::vector<Bytes> Asdus(int32_t direction, uint8_t type, uint8_t cause = 0)
    {
        std::vector<Bytes> asdus;
        for (const Frame& f : Frames()) {
            if (f.direction != direction || f.bytes.size() < 6 + 3 || (f.bytes[2] & 1) != 0)
                continue;
            if (f.bytes[6] == type && (cause == 0 || (f.bytes[8] & 0x3F) == cause))
                asdus.emplace_back(f.bytes.begin() + 6, f.bytes.end());
        }
        return asdus;
    }

private:
    std::mutex m_mutex;
    std::vector<Frame> m_frames;
    std::vector<Event> m_events;
    std::vector<std::string> m_outputs;
};

// A protocol object of the plug-in with its log.
class CStation {
public:
    explicit CStation(ProtocolKind kind)
    {
        GetProtocolInstanceFunc entry = Entry();
        if (entry != nullptr && entry(&m_protocol, kind))
            m_protocol->AddCallback(&m_log);
    }
    ~CStation() { Release(); }
    CStation(const CStation&) = delete;
    CStation& operator=(const CStation&) = delete;

    // Stops and releases the object; how long that took.
    Clock::duration Release()
    {
        const auto start = Clock::now();
        if (m_protocol != nullptr) {
            m_protocol->Stop();
            m_protocol->RemoveCallback(&m_log);
            m_protocol->Release();
            m_protocol = nullptr;
        }
        return Clock::now() - start;
    }

    IProtocol* operator->() const { return m_protocol; }
    IProtocol* Get() const { return m_protocol; }
    CStationLog& Log() { return m_log; }

private:
    IProtocol* m_protocol = nullptr;
    CStationLog m_log;
};

// Settings trees, edited in place through their bindings as the host's property grid does.

IParam* Child(IParam* node, const std::string& name)
{
    for (int32_t i = 0; node != nullptr && i < node->GetChildCount(); ++i) {
        if (name == node->GetChild(i)->GetName())
            return node->GetChild(i);
    }
    ADD_FAILURE() << "no node " << name;
    return nullptr;
}

template <class T>
void Set(IParam* node, const T& value)
{
    ASSERT_NE(node, nullptr);
    ParamValue* binding = node->GetValueRef();
    ASSERT_EQ(binding->m_size, int32_t(sizeof(T))) << node->GetName();
    *static_cast<T*>(binding->m_target) = value;
}

struct TreeDeleter {
    void operator()(IParam* tree) const { tree->Release(); }
};
using Tree = std::unique_ptr<IParam, TreeDeleter>;

IDevice* AddStation(IProtocol* protocol, uint32_t commonAddress, bool master)
{
    IDevice* station = protocol->NewDevice();
    EXPECT_NE(station, nullptr);
    if (station == nullptr)
        return nullptr;
    Tree tree(station->CreateParam());
    Set<uint32_t>(Child(tree.get(), "公共地址"), commonAddress);
    Set<uint32_t>(Child(Child(tree.get(), "遥测定义"), "数量"), kYcCount);
    Set<uint32_t>(Child(Child(tree.get(), "遥信定义"), "数量"), kYxCount);
    Set<uint32_t>(Child(Child(tree.get(), "遥控定义"), "数量"), kYkCount);
    if (master) {
        // Every period over at once: the idle station runs the group chain and the
        // general interrogation again and again.
        IParam* periods = Child(tree.get(), "周期定义");
        Set<uint32_t>(Child(periods, "时钟同步周期(分钟)"), 0);
        Set<uint32_t>(Child(periods, "组召唤周期(分钟)"), 0);
        Set<uint32_t>(Child(periods, "总召唤周期(分钟)"), 0);
    }
    station->ApplyParam();
    EXPECT_TRUE(protocol->CommitNewDevice()) << protocol->GetLastError();
    return station;
}

void ConfigureSlave(IProtocol* slave, int port, bool floats)
{
    Tree tree(slave->CreateParam());
    IParam* ports = Child(tree.get(), "端口定义");
    Set<std::string>(Child(ports, "本地IP地址"), kSlaveAddress);
    Set<int32_t>(Child(ports, "端口号"), port);
    Set<int32_t>(Child(Child(tree.get(), "协议定义"), "遥测数据类型"), floats ? 1 : 0);
}

void ConfigureMaster(IProtocol* master, int port)
{
    Tree tree(master->CreateParam());
    IParam* ports = Child(tree.get(), "端口定义");
    Set<std::string>(Child(ports, "终端IP地址"), kSlaveAddress);
    Set<int32_t>(Child(ports, "端口号"), port);
}

double Value(IInfo* point)
{
    double value = 0;
    const Variant variant = point->GetValue();
    EXPECT_EQ(variant.ToDouble(value), VarResult::Ok);
    return value;
}

void SetValue(IInfo* point, double value)
{
    const Variant variant = Variant::FromR8(value);
    EXPECT_TRUE(point->SetValue(&variant));
}

IInfo* Yc(IDevice* device, int32_t number) { return device->GetInfoMgr(kInfoYc)->FindInfo(number); }
IInfo* Yx(IDevice* device, int32_t number) { return device->GetInfoMgr(kInfoYx)->FindInfo(number); }
IInfo* Yk(IDevice* device, int32_t number) { return device->GetInfoMgr(kInfoYk)->FindInfo(number); }

// The telemetry value each slave point starts with: fractions for floats, values a
// normalised value carries exactly otherwise.
double StartValue(uint32_t number, bool floats)
{
    return floats ? 0.25 + number * 1.5 : 100.0 + number;
}

bool SameTables(IDevice* device, IDevice* reference)
{
    for (int32_t i = 0; i < int32_t(kYcCount); ++i) {
        if (Value(Yc(device, i)) != Value(Yc(reference, i)))
            return false;
    }
    for (int32_t i = 0; i < int32_t(kYxCount); ++i) {
        if (Value(Yx(device, i)) != Value(Yx(reference, i)))
            return false;
    }
    return true;
}

// The QOIs of the interrogations a log's station sent, in order.
std::vector<int> InterrogationsSent(CStationLog& log, int32_t direction)
{
    std::vector<int> qois;
    for (const Bytes& asdu : log.Asdus(direction, 100, 6))
        qois.push_back(asdu.back());
    return qois;
}

// Every frame of the logs through tshark: no malformed or expert mark, and each read as
// the standard's format rules say it was meant.
void CheckWithTshark(const std::vector<CStationLog::Frame>& frames)
{
    if (!TsharkTest::HaveTshark()) {
        std::printf("tshark missing: frames not cross-checked\n");
        return;
    }
    std::vector<Bytes> apdus;
    for (const CStationLog::Frame& f : frames) {
        if ((f.flags & 0xFF) == 0)
            apdus.push_back(f.bytes);
    }
    // One tshark run per few hundred frames keeps the command line short.
    for (size_t from = 0; from < apdus.size(); from += 400)
        ExpectTsharkAgrees(std::vector<Bytes>(apdus.begin() + from, apdus.begin() + std::min(apdus.size(), from + 400)));
}

class PluginPair : public testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        if (Entry() == nullptr)
            FAIL() << "cannot load " << TestPath(ZEL104_PLUGIN) << ": " << dlerror();
        m_port = TestNet::FreeTcpPort();
        ASSERT_NE(m_port, 0);
        m_slave = std::make_unique<CStation>(kProtocolSlave);
        ASSERT_NE(m_slave->Get(), nullptr);
        ConfigureSlave(m_slave->Get(), m_port, GetParam());
        m_slaveStation = AddStation(m_slave->Get(), 1, false);
        for (uint32_t i = 0; i < kYcCount; ++i)
            SetValue(Yc(m_slaveStation, int32_t(i)), StartValue(i, GetParam()));
        for (uint32_t i = 0; i < kYxCount; i += 3)
            SetValue(Yx(m_slaveStation, int32_t(i)), 1);
        ASSERT_TRUE((*m_slave)->Start()) << (*m_slave)->GetLastError();
    }

    std::unique_ptr<CStation> MakeMaster(IDevice** station)
    {
        auto master = std::make_unique<CStation>(kProtocolMaster);
        EXPECT_NE(master->Get(), nullptr);
        if (master->Get() == nullptr)
            return master;
        ConfigureMaster(master->Get(), m_port);
        *station = AddStation(master->Get(), 1, true);
        EXPECT_TRUE((*master)->Start()) << (*master)->GetLastError();
        return master;
    }

    int m_port = 0;
    std::unique_ptr<CStation> m_slave;
    IDevice* m_slaveStation = nullptr;
};

TEST_P(PluginPair, MasterAndSlaveWorkTogetherAndAMonitorFollows)
{
    const bool floats = GetParam();
    IDevice* masterStation = nullptr;
    std::unique_ptr<CStation> master = MakeMaster(&masterStation);
    ASSERT_NE(masterStation, nullptr);
    CStationLog& log = master->Log();

    // Interrogation, clock synchronisation, then the group chain.
    EXPECT_TRUE(WaitFor([&] { return SameTables(masterStation, m_slaveStation); }));
    EXPECT_TRUE(WaitFor([&] { return !log.Asdus(kUplink, 103, 7).empty(); })) << "clock synchronisation confirmed";
    EXPECT_TRUE(WaitFor([&] {
        const std::vector<int> qois = InterrogationsSent(log, kDownlink);
        const std::vector<int> chain = {21, 22, 29, 30};
        return std::search(qois.begin(), qois.end(), chain.begin(), chain.end()) != qois.end();
    })) << "the group chain 1, 2, 9, 10";

    // Spontaneous changes: a telemetry value and a telesignal with its time.
    const double changed = floats ? -7.75 : 4321;
    SetValue(Yc(m_slaveStation, 3), changed);
    SetValue(Yx(m_slaveStation, 5), 1);
    EXPECT_TRUE(WaitFor([&] { return Value(Yc(masterStation, 3)) == changed && Value(Yx(masterStation, 5)) == 1; }));
    EXPECT_TRUE(WaitFor([&] {
        for (const CStationLog::Event& event : log.Events()) {
            if (event.category == kEventSoe && event.number == 5)
                return true;
        }
        return false;
    })) << "the master reports the change with its time";

    // Select, then execute, of telecontrol point 1 in the close direction.
    IInfo* command = Yk(masterStation, 1);
    Variant select = Variant::FromInt(256 + 5);
    ASSERT_TRUE(command->SetValue(&select));
    EXPECT_TRUE(WaitFor([&] { return log.Asdus(kUplink, 45, 7).size() == 1; }));
    Variant execute = Variant::FromInt(256 + 6);
    ASSERT_TRUE(command->SetValue(&execute));
    EXPECT_TRUE(WaitFor([&] { return log.Asdus(kUplink, 45, 7).size() == 2; }));
    for (const Bytes& answer : log.Asdus(kUplink, 45, 7))
        EXPECT_EQ(answer[2] & 0x40, 0) << "a positive confirmation";
    EXPECT_TRUE(WaitFor([&] { return Value(Yk(m_slaveStation, 1)) == 1; })) << "the slave's point closed";

    // A second master gets the same.
    IDevice* secondStation = nullptr;
    std::unique_ptr<CStation> second = MakeMaster(&secondStation);
    ASSERT_NE(secondStation, nullptr);
    EXPECT_TRUE(WaitFor([&] { return SameTables(secondStation, m_slaveStation); }));
    SetValue(Yx(m_slaveStation, 7), 1);
    EXPECT_TRUE(WaitFor([&] { return Value(Yx(masterStation, 7)) == 1 && Value(Yx(secondStation, 7)) == 1; }));

    // Every frame master and slave report passes tshark.
    CheckWithTshark(log.Frames());
    CheckWithTshark(second->Log().Frames());
    CheckWithTshark(m_slave->Log().Frames());

    // A monitor fed every record of the master and the slave, in time order, as the
    // host's playback does, builds the same station and points.
    CStation monitor(kProtocolMonitor);
    if (monitor.Get() == nullptr) {
        std::printf("no monitor in the plug-in: playback not checked\n");
    } else {
        std::vector<CStationLog::Frame> all = log.Frames();
        const std::vector<CStationLog::Frame> slaveFrames = m_slave->Log().Frames();
        all.insert(all.end(), slaveFrames.begin(), slaveFrames.end());
        std::stable_sort(all.begin(), all.end(), [](const auto& a, const auto& b) {
            return std::make_pair(a.time.m_seconds, a.time.m_microseconds) <
                   std::make_pair(b.time.m_seconds, b.time.m_microseconds);
        });
        for (const CStationLog::Frame& f : all) {
            CDataNode record(f.time, f.bytes.data(), uint32_t(f.bytes.size()), f.direction);
            if (IParam* tree = monitor->AnalyseFrame(0x80, &record))
                tree->Release();
        }
        ASSERT_EQ(monitor->GetDeviceCount(), 1);
        IDevice* heard = monitor->GetDevice(0);
        EXPECT_EQ(heard->GetAddress(), 1);
        for (int32_t i = 0; i < int32_t(kYcCount); ++i)
            EXPECT_EQ(Value(Yc(heard, i)), Value(Yc(m_slaveStation, i))) << "telemetry " << i;
        for (int32_t i = 0; i < int32_t(kYxCount); ++i)
            EXPECT_EQ(Value(Yx(heard, i)), Value(Yx(m_slaveStation, i))) << "telesignal " << i;

        CheckWithTshark(monitor.Log().Frames());
    }

    EXPECT_LT(second->Release(), 5s);
    EXPECT_LT(master->Release(), 5s);
    EXPECT_LT(m_slave->Release(), 5s);
}

INSTANTIATE_TEST_SUITE_P(Plugin, PluginPair, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Floats" : "Normalised"; });

// Our master with a station the slave does not have: the slave refuses its requests
// (unknown common address) and the master ends its wait with the refusal's text, while
// the station both have goes on.
TEST_P(PluginPair, MasterEndsItsWaitOnARefusal)
{
    IDevice* known = nullptr;
    auto master = std::make_unique<CStation>(kProtocolMaster);
    ASSERT_NE(master->Get(), nullptr);
    ConfigureMaster(master->Get(), m_port);
    known = AddStation(master->Get(), 1, true);
    AddStation(master->Get(), 7, true);
    ASSERT_TRUE((*master)->Start()) << (*master)->GetLastError();
    CStationLog& log = master->Log();
    EXPECT_TRUE(WaitFor([&] {
        for (const std::string& output : log.Outputs()) {
            if (output.find("被否定确认(原因=46)") != std::string::npos)
                return true;
        }
        return false;
    })) << "the refusal's text";
    EXPECT_FALSE(log.Asdus(kUplink, 100, 46).empty()) << "refused with cause 46";
    for (const Bytes& refusal : log.Asdus(kUplink, 100, 46))
        EXPECT_NE(refusal[2] & 0x40, 0) << "P/N set";
    EXPECT_TRUE(WaitFor([&] { return SameTables(known, m_slaveStation); }));
    EXPECT_LT(master->Release(), 5s);
}

// Raw peers against the slave: malformed APDUs, a wrong length, a close in mid-frame and a
// flood each end their own connection with a clear text, while a master keeps its own.
class BadPeers : public PluginPair {};

TEST_P(BadPeers, BadInputEndsOnlyItsOwnConnectionWithAText)
{
    IDevice* masterStation = nullptr;
    std::unique_ptr<CStation> master = MakeMaster(&masterStation);
    ASSERT_NE(masterStation, nullptr);
    ASSERT_TRUE(WaitFor([&] { return SameTables(masterStation, m_slaveStation); }));

    // Octets that are no APDU are reported as a failed frame with its text; a sequence
    // error or a close in mid-frame ends the connection with an output line.
    struct BadInput {
        const char* label;
        Bytes octets;
        bool closeAfter;
        bool ends;
    };
    const std::vector<BadInput> inputs = {
        {"BadStart", {0x69, 0x04, 0x07, 0x00, 0x00, 0x00}, false, false},
        {"TooShort", {0x68, 0x03, 0x07, 0x00, 0x00}, false, false},
        {"IOutOfOrder", Apdu::I(5, 0, Apdu::TestAsdu()), false, true},
        {"MidFrameClose", {0x68, 0x0E, 0x00, 0x00, 0x00}, true, true},
    };
    for (const BadInput& input : inputs) {
        SCOPED_TRACE(input.label);
        CStationLog& slaveLog = m_slave->Log();
        const size_t outputsBefore = slaveLog.Outputs().size();
        const size_t framesBefore = slaveLog.Frames().size();
        CRawPeer peer;
        ASSERT_TRUE(peer.m_socket.Connect(LibSocket::MakeAddress(kSlaveAddress, m_port), 5000));
        ASSERT_TRUE(peer.Send(Apdu::U(Apdu::kStartDtAct)));
        ASSERT_TRUE(peer.Receive());
        ASSERT_TRUE(peer.Send(input.octets));
        if (input.closeAfter)
            peer.Close();
        if (input.ends) {
            EXPECT_TRUE(WaitFor([&] { return slaveLog.Outputs().size() > outputsBefore; }, 10s));
            const std::vector<std::string> outputs = slaveLog.Outputs();
            for (size_t i = outputsBefore; i < outputs.size(); ++i)
                EXPECT_FALSE(outputs[i].empty());
        } else {
            EXPECT_TRUE(WaitFor([&] {
                const std::vector<CStationLog::Frame> frames = slaveLog.Frames();
                for (size_t i = framesBefore; i < frames.size(); ++i) {
                    if ((frames[i].flags & 0xFF) != 0 && !frames[i].summary.empty())
                        return true;
                }
                return false;
            }, 10s));
        }
    }
    // A flood of test frames: the slave answers or ends it, and stays whole.
    {
        CRawPeer flood;
        ASSERT_TRUE(flood.m_socket.Connect(LibSocket::MakeAddress(kSlaveAddress, m_port), 5000));
        ASSERT_TRUE(flood.Send(Apdu::U(Apdu::kStartDtAct)));
        Bytes lot;
        for (int i = 0; i < 2000; ++i) {
            const Bytes test = Apdu::U(Apdu::kTestFrAct);
            lot.insert(lot.end(), test.begin(), test.end());
        }
        flood.Send(lot);
        flood.Close();
    }
    // The master's connection is unharmed.
    SetValue(Yx(m_slaveStation, 8), 1);
    EXPECT_TRUE(WaitFor([&] { return Value(Yx(masterStation, 8)) == 1; }));
    EXPECT_LT(master->Release(), 5s);
    EXPECT_LT(m_slave->Release(), 5s);
}

INSTANTIATE_TEST_SUITE_P(Plugin, BadPeers, testing::Values(false));

}  // namespace
