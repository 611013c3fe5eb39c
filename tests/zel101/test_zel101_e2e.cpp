// The IEC 101 plug-in end to end, as the host uses it: Zel101.so is loaded with dlopen, a
// master and a slave are made through GetProtocolInstance and configured only through
// their settings trees, devices and points, and run against each other over a serial line
// (a socat pseudo-terminal pair) and over loopback TCP, in balanced and unbalanced mode.
// A monitor listens to both directions of the serial line, which socat copies out and
// the test relays to a pseudo-terminal of their own. Every frame the master sees is
// decoded by tshark too.
#include "framework/interfaces.h"
#include "tests/common/freeport.h"
#include "tests/common/ptyline.h"
#include "tests/common/tempfolder.h"
#include "tests/common/testpath.h"
#include "tests/zel101/tsharkoracle.h"
#include "zel101/asdu/config.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

using namespace std::chrono_literals;
using zel101test::TsharkBatch;

namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

// The limit of every wait for the stations: generous, for a loaded machine and the
// sanitizers.
constexpr auto kPatience = 60s;

// What the master reports when its start-up sequence has gone through.
const char* const kGeneralCallDone = "总召唤完成";
const char* const kDelayDone = "延时获得完成";
const char* const kClockSyncDone = "时钟同步完成";

// glibc's mktime reads the zone again at every call unless TZ names it, under a lock of its
// own that ThreadSanitizer does not see; named once here, it is read once.
const bool kZoneNamed = [] {
    setenv("TZ", ":/etc/localtime", 0);
    tzset();
    return true;
}();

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
    static void* const handle = dlopen(TestPath(ZEL101_PLUGIN).c_str(), RTLD_NOW | RTLD_LOCAL);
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
                            record->GetFlags()});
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
    int Count(const std::string& text)
    {
        int count = 0;
        for (const std::string& output : Outputs())
            count += output == text ? 1 : 0;
        return count;
    }
    int CountContaining(const std::string& part)
    {
        int count = 0;
        for (const std::string& output : Outputs())
            count += output.find(part) != std::string::npos ? 1 : 0;
        return count;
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

// The port definition's nodes by position: type, serial port name, baud rate, data bits,
// stop bits, parity, local address, local port, remote address, remote port.
enum PortNode { kPortType = 0, kPortName = 1, kLocalIp = 6, kLocalPort = 7, kRemoteIp = 8, kRemotePort = 9 };

struct Channel {
    int32_t type;  // 0 serial, 1 TCP client, 2 TCP server
    std::string name;
    int32_t port;
};

void SetPort(IParam* port, const Channel& channel)
{
    Set<int32_t>(port->GetChild(kPortType), channel.type);
    if (channel.type == 0) {
        Set<std::string>(port->GetChild(kPortName), channel.name);
        return;
    }
    Set<std::string>(port->GetChild(kLocalIp), std::string("127.0.0.1"));
    Set<int32_t>(port->GetChild(kLocalPort), channel.port);
    Set<std::string>(port->GetChild(kRemoteIp), std::string("127.0.0.1"));
    Set<int32_t>(port->GetChild(kRemotePort), channel.port);
}

// The points of one station: telemetry 0 .. 7, telesignal 0 .. 15, telecontrol 0 .. 3.
constexpr uint32_t kYcCount = 8;
constexpr uint32_t kYxCount = 16;
constexpr uint32_t kYkCount = 4;

// Adds a device with its addresses and point tables through its settings tree; the
// master's also gets its periods (the heartbeat in seconds).
IDevice* AddDevice(IProtocol* protocol, uint32_t linkAddress, bool master)
{
    IDevice* device = protocol->NewDevice();
    EXPECT_NE(device, nullptr);
    if (device == nullptr)
        return nullptr;
    Tree tree(device->CreateParam());
    Set<uint32_t>(Child(tree.get(), "链路地址"), linkAddress);
    Set<uint32_t>(Child(tree.get(), "公共地址"), linkAddress);
    Set<uint32_t>(Child(Child(tree.get(), "遥测定义"), "数量"), kYcCount);
    Set<uint32_t>(Child(Child(tree.get(), "遥信定义"), "数量"), kYxCount);
    Set<uint32_t>(Child(Child(tree.get(), "遥控定义"), "数量"), kYkCount);
    if (master)
        Set<uint32_t>(Child(Child(tree.get(), "周期定义"), "心跳测试周期(秒)"), 30);
    device->ApplyParam();
    EXPECT_TRUE(protocol->CommitNewDevice()) << protocol->GetLastError();
    return device;
}

void ConfigureSlave(IProtocol* slave, const Channel& channel, bool balanced, bool floats)
{
    Tree tree(slave->CreateParam());
    SetPort(tree->GetChild(0), channel);
    IParam* protocol = Child(tree.get(), "协议定义");
    Set<int32_t>(Child(protocol, "遥测数据类型"), floats ? 1 : 0);
    Set<bool>(Child(protocol, "平衡模式?"), balanced);
}

void ConfigureMaster(IProtocol* master, const Channel& channel, bool balanced)
{
    Tree tree(master->CreateParam());
    SetPort(tree->GetChild(0), channel);
    IParam* protocol = Child(tree.get(), "协议定义");
    Set<bool>(Child(protocol, "平衡模式?"), balanced);
    Set<uint32_t>(Child(protocol, "发送间隔(毫秒)"), 20);
    Set<uint32_t>(Child(protocol, "长期不响应间隔(秒)"), 2);
}

using TestNet::FreeTcpPort;

// A serial line between two stations: socat joining two pseudo-terminals, which also
// copies what flows each way into a pipe of the test; the test relays each direction to
// a pseudo-terminal of its own, where a monitor listens.
class CTappedLine {
public:
    CTappedLine()
    {
        m_folder = MakeTempFolder("zel101-e2e");
        if (m_folder.empty())
            return;
        for (int i = 0; i < 2; ++i) {
            const std::string path = m_folder + (i == 0 ? "/up" : "/down");
            if (mkfifo(path.c_str(), 0600) != 0)
                return;
            // A reader first, so that socat's open for writing does not wait.
            m_taps[i] = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        }
        // The left end is the slave's: left to right is the monitor direction.
        m_line = std::make_unique<CSocatLine>(
            std::vector<std::string>{"-r", m_folder + "/up", "-R", m_folder + "/down"});
        if (m_line->Ready())
            m_relay = std::thread([this] { Relay(); });
    }
    ~CTappedLine()
    {
        m_stop = true;
        if (m_relay.joinable())
            m_relay.join();
        m_line.reset();
        for (int tap : m_taps) {
            if (tap >= 0)
                close(tap);
        }
        if (!m_folder.empty()) {
            unlink((m_folder + "/up").c_str());
            unlink((m_folder + "/down").c_str());
            rmdir(m_folder.c_str());
        }
    }
    CTappedLine(const CTappedLine&) = delete;
    CTappedLine& operator=(const CTappedLine&) = delete;

    bool Ready() const
    {
        return m_line != nullptr && m_line->Ready() && !m_monitor[0].Name().empty() && !m_monitor[1].Name().empty();
    }
    const std::string& SlaveEnd() const { return m_line->End(0); }
    const std::string& MasterEnd() const { return m_line->End(1); }
    // Where the monitor listens: 0 the monitor direction, 1 the control direction.
    const std::string& MonitorEnd(int direction) const { return m_monitor[direction].Name(); }

private:
    void Relay()
    {
        while (!m_stop) {
            pollfd entries[2] = {{m_taps[0], POLLIN, 0}, {m_taps[1], POLLIN, 0}};
            if (poll(entries, 2, 50) <= 0)
                continue;
            for (int i = 0; i < 2; ++i) {
                if ((entries[i].revents & (POLLIN | POLLHUP)) == 0)
                    continue;
                char buffer[512];
                const ssize_t count = read(m_taps[i], buffer, sizeof buffer);
                if (count > 0 && write(m_monitor[i].Master(), buffer, size_t(count)) != count)
                    ADD_FAILURE() << "relay to the monitor failed";
                if (count == 0)
                    std::this_thread::sleep_for(10ms);
            }
        }
    }

    std::string m_folder;
    int m_taps[2] = {-1, -1};
    CPtyPair m_monitor[2];
    std::unique_ptr<CSocatLine> m_line;
    std::atomic<bool> m_stop{false};
    std::thread m_relay;
};

double ProcessCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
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

// The telemetry value each slave point starts with.
double StartValue(uint32_t number, bool floats)
{
    return floats ? 1.25 + number : 100.0 + number;
}

// The single command ASDUs (type 45) of one direction: their SCO octets, negative
// confirmations marked with 0x100.
std::vector<int> SingleCommands(const std::vector<CStationLog::Frame>& frames, int32_t direction, uint8_t cause)
{
    std::vector<int> commands;
    const Zel101::ProtocolConfig config;
    for (const CStationLog::Frame& frame : frames) {
        Zel101::CZel101Frame parsed(&config);
        if (frame.direction != direction ||
            parsed.Parse(frame.bytes.data(), uint32_t(frame.bytes.size())) != kFrameComplete)
            continue;
        const CDataNode& asdu = parsed.m_asdu;
        // type, VSQ, cause, common address (2), object address (2), SCO
        if (asdu.GetLength() == 8 && asdu.GetAt(0) == 45 && (asdu.GetAt(2) & 0x3F) == cause)
            commands.push_back(asdu.GetAt(7) | ((asdu.GetAt(2) & 0x40) != 0 ? 0x100 : 0));
    }
    return commands;
}

struct PairCase {
    const char* label;
    bool serial;
    bool balanced;
    bool floats;
};

class PairTest : public testing::TestWithParam<PairCase> {
protected:
    void SetUp() override
    {
        if (Entry() == nullptr)
            FAIL() << "cannot load " << TestPath(ZEL101_PLUGIN) << ": " << dlerror();
    }

    // Both stations made and configured, the monitor too on a serial line; false when
    // the machine lacks what the case needs.
    bool Prepare(const PairCase& c)
    {
        Channel slaveChannel{2, "", 0};
        Channel masterChannel{1, "", 0};
        if (c.serial) {
            m_line = std::make_unique<CTappedLine>();
            if (!m_line->Ready())
                return false;
            slaveChannel = {0, m_line->SlaveEnd(), 0};
            masterChannel = {0, m_line->MasterEnd(), 0};
        } else {
            slaveChannel.port = masterChannel.port = FreeTcpPort();
        }
        m_slave = std::make_unique<CStation>(kProtocolSlave);
        m_master = std::make_unique<CStation>(kProtocolMaster);
        EXPECT_NE(m_slave->Get(), nullptr);
        EXPECT_NE(m_master->Get(), nullptr);
        ConfigureSlave(m_slave->Get(), slaveChannel, c.balanced, c.floats);
        ConfigureMaster(m_master->Get(), masterChannel, c.balanced);
        m_slaveDevice = AddDevice(m_slave->Get(), 1, false);
        m_masterDevice = AddDevice(m_master->Get(), 1, true);
        for (uint32_t i = 0; i < kYcCount; ++i)
            SetValue(Yc(m_slaveDevice, int32_t(i)), StartValue(i, c.floats));
        for (uint32_t i = 0; i < kYxCount; i += 3)
            SetValue(Yx(m_slaveDevice, int32_t(i)), 1);
        if (c.serial) {
            m_monitor = std::make_unique<CStation>(kProtocolMonitor);
            Tree tree((*m_monitor)->CreateParam());
            IParam* capture = tree->GetChild(0);
            Set<int32_t>(capture->GetChild(0), 0);  // two serial ports, one per direction
            Set<std::string>(capture->GetChild(1), m_line->MonitorEnd(0));
            Set<std::string>(capture->GetChild(2), m_line->MonitorEnd(1));
        }
        return true;
    }

    static IInfo* Yc(IDevice* device, int32_t number) { return device->GetInfoMgr(kInfoYc)->FindInfo(number); }
    static IInfo* Yx(IDevice* device, int32_t number) { return device->GetInfoMgr(kInfoYx)->FindInfo(number); }
    static IInfo* Yk(IDevice* device, int32_t number) { return device->GetInfoMgr(kInfoYk)->FindInfo(number); }

    // The master's points hold what the slave's hold.
    bool SameTables(IDevice* device)
    {
        for (int32_t i = 0; i < int32_t(kYcCount); ++i) {
            if (Value(Yc(device, i)) != Value(Yc(m_slaveDevice, i)))
                return false;
        }
        for (int32_t i = 0; i < int32_t(kYxCount); ++i) {
            if (Value(Yx(device, i)) != Value(Yx(m_slaveDevice, i)))
                return false;
        }
        return true;
    }

    // Every frame of a station's log for tshark, each distinct octet string once.
    void CheckWithTshark(CStationLog& log, bool balanced)
    {
        Zel101::ProtocolConfig config;
        config.m_balanced = balanced;
        std::set<Bytes> seen;
        for (const CStationLog::Frame& frame : log.Frames()) {
            if (seen.insert(frame.bytes).second)
                TsharkBatch().Add(config, frame.bytes, GetParam().label);
        }
    }

    std::unique_ptr<CTappedLine> m_line;
    std::unique_ptr<CStation> m_monitor;
    std::unique_ptr<CStation> m_slave;
    std::unique_ptr<CStation> m_master;
    IDevice* m_slaveDevice = nullptr;
    IDevice* m_masterDevice = nullptr;
};

TEST_P(PairTest, MasterAndSlaveOfThePluginWorkTogether)
{
    const PairCase& c = GetParam();
    if (!Prepare(c))
        GTEST_SKIP() << "socat cannot join two pseudo-terminals here";
    if (m_monitor) {
        ASSERT_TRUE((*m_monitor)->Start()) << (*m_monitor)->GetLastError();
    }
    ASSERT_TRUE((*m_slave)->Start()) << (*m_slave)->GetLastError();
    ASSERT_TRUE((*m_master)->Start()) << (*m_master)->GetLastError();
    CStationLog& log = m_master->Log();

    // The start-up sequence, and the interrogation's values.
    EXPECT_TRUE(WaitFor([&] {
        return log.Count(kGeneralCallDone) > 0 && log.Count(kDelayDone) > 0 && log.Count(kClockSyncDone) > 0;
    })) << "master outputs so far: " << log.Outputs().size();
    EXPECT_TRUE(WaitFor([&] { return SameTables(m_masterDevice); }));

    // Spontaneous changes: a telemetry value and a telesignal with its time.
    const double changed = c.floats ? -7.75 : 4321;
    SetValue(Yc(m_slaveDevice, 3), changed);
    SetValue(Yx(m_slaveDevice, 5), 1);
    EXPECT_TRUE(WaitFor([&] { return Value(Yc(m_masterDevice, 3)) == changed && Value(Yx(m_masterDevice, 5)) == 1; }));
    EXPECT_TRUE(WaitFor([&] {
        for (const CStationLog::Event& event : log.Events()) {
            if (event.category == kEventSoe && event.number == 5)
                return true;
        }
        return false;
    })) << "the master reports the change with its time";

    // Select, then execute, of telecontrol point 1 in the close direction.
    IInfo* command = Yk(m_masterDevice, 1);
    Variant select = Variant::FromInt(256 + 5);
    ASSERT_TRUE(command->SetValue(&select));
    EXPECT_TRUE(WaitFor([&] { return SingleCommands(log.Frames(), kUplink, 7).size() == 1; }));
    Variant execute = Variant::FromInt(256 + 6);
    ASSERT_TRUE(command->SetValue(&execute));
    EXPECT_TRUE(WaitFor([&] { return SingleCommands(log.Frames(), kUplink, 7).size() == 2; }));
    EXPECT_EQ(SingleCommands(log.Frames(), kUplink, 7), (std::vector<int>{0x81, 0x01}))
        << "positive confirmations of the select and the execute";
    EXPECT_EQ(Value(Yk(m_slaveDevice, 1)), 1) << "the slave's point closed";

    // The monitor saw both directions and knows the same points.
    if (m_monitor) {
        EXPECT_TRUE(WaitFor([&] {
            IProtocol* monitor = m_monitor->Get();
            return monitor->GetDeviceCount() == 1 && SameTables(monitor->GetDevice(0));
        }));
        int directions[2] = {0, 0};
        for (const CStationLog::Frame& frame : m_monitor->Log().Frames()) {
            EXPECT_EQ(frame.flags & 1, 0) << "a rejected octet run";
            if (frame.direction == 0 || frame.direction == 1)
                ++directions[frame.direction];
        }
        EXPECT_GT(directions[0], 0);
        EXPECT_GT(directions[1], 0);
    }

    // Idle, the pair waits rather than spins.
    std::this_thread::sleep_for(300ms);
    const double before = ProcessCpuSeconds();
    std::this_thread::sleep_for(1s);
    EXPECT_LT(ProcessCpuSeconds() - before, 0.5) << "seconds of processor time in one idle second";

    for (const CStationLog::Frame& frame : log.Frames())
        EXPECT_EQ(frame.flags & 1, 0) << "the master rejected octets";
    EXPECT_EQ(log.CountContaining("终端报文"), 0) << "the master found fault with the slave's frames";
    EXPECT_EQ(m_slave->Log().CountContaining("主站报文"), 0) << "the slave found fault with the master's frames";
    CheckWithTshark(log, c.balanced);

    EXPECT_LT(m_master->Release(), 10s);
    EXPECT_LT(m_slave->Release(), 10s);
    if (m_monitor) {
        EXPECT_LT(m_monitor->Release(), 10s);
    }
}

const PairCase kPairCases[] = {
    {"SerialBalanced", true, true, false},
    {"SerialUnbalanced", true, false, true},
    {"TcpBalanced", false, true, true},
    {"TcpUnbalanced", false, false, false},
};

INSTANTIATE_TEST_SUITE_P(Plugin, PairTest, testing::ValuesIn(kPairCases),
                         [](const testing::TestParamInfo<PairCase>& info) { return std::string(info.param.label); });

// A balanced pair settles after a device is added while it runs and after the slave
// initialises its link again: neither side answers the other's initialisation with one
// of its own.
class SettleTest : public PairTest {};

TEST_F(SettleTest, BalancedPairSettlesAfterANewDeviceAndAReinitialisedSlave)
{
    const PairCase c{"TcpBalanced", false, true, false};
    ASSERT_TRUE(Prepare(c));
    ASSERT_TRUE((*m_slave)->Start()) << (*m_slave)->GetLastError();
    ASSERT_TRUE((*m_master)->Start()) << (*m_master)->GetLastError();
    CStationLog& master = m_master->Log();
    CStationLog& slave = m_slave->Log();
    ASSERT_TRUE(WaitFor([&] { return master.Count(kClockSyncDone) == 1; }));

    // A second device on both sides, while running.
    IDevice* slaveSecond = AddDevice(m_slave->Get(), 2, false);
    IDevice* masterSecond = AddDevice(m_master->Get(), 2, true);
    ASSERT_TRUE(WaitFor([&] { return master.Count(kClockSyncDone) == 2; }));
    // The slave initialises its link to device 1 again, as after the master's reset.
    CDataNode reset;
    reset.Append("\x10\xC0\x01\x00\xC1\x16", 6);
    ASSERT_EQ((*m_master)->SendFrame(&reset, 0), 6);
    const auto settled = [&] {
        const int remote = master.Count("远方请求初始化过程完成");
        const int local = slave.Count("本地请求初始化过程完成");
        std::this_thread::sleep_for(2s);
        return remote == master.Count("远方请求初始化过程完成") && local == slave.Count("本地请求初始化过程完成");
    };
    ASSERT_TRUE(WaitFor(settled, 30s)) << "the two sides keep initialising each other";
    EXPECT_EQ(slave.Count("本地请求初始化过程完成"), 3) << "once per device, and once more for device 1";

    // Both devices still deliver.
    SetValue(Yx(m_slaveDevice, 2), 1);
    SetValue(Yx(slaveSecond, 4), 1);
    EXPECT_TRUE(WaitFor([&] { return Value(Yx(m_masterDevice, 2)) == 1 && Value(Yx(masterSecond, 4)) == 1; }));
    EXPECT_EQ(master.CountContaining("终端报文"), 0);
    EXPECT_EQ(slave.CountContaining("主站报文"), 0);
}

testing::Environment* const kTshark = testing::AddGlobalTestEnvironment(new zel101test::CTsharkEnvironment);

}  // namespace
