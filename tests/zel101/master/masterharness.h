// The pieces of the master-station tests: a host that keeps what the master reports from
// any thread, a master built and configured through its settings trees as the host does,
// and bounded waits.
#pragma once

#include "Tool/Socket/ovsocket.h"
#include "framework/interfaces.h"
#include "tests/thread/waituntil.h"
#include "tests/zel101/tsharkoracle.h"
#include "tests/common/zel101roles.h"
#include "zel101/master/zel101master.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zel101test {

using namespace std::chrono_literals;

// Runs a call that must come back; one that hangs ends the program instead of the run.
inline void Bounded(const std::function<void()>& call, const char* what, std::chrono::seconds limit = 30s)
{
    std::packaged_task<void()> task(call);
    std::future<void> done = task.get_future();
    std::thread thread(std::move(task));
    if (done.wait_for(limit) != std::future_status::ready) {
        std::fprintf(stderr, "%s hangs\n", what);
        std::abort();
    }
    thread.join();
    done.get();
}

struct HostFrame {
    Bytes bytes;
    int32_t direction;
    int32_t flags;
};

// The host's callback: keeps output texts, state events and frame records.
class CMasterHost : public ICallback {
public:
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
        m_events.push_back(Text(record->m_text));
    }
    void OnConfigChg() override {}
    void OnOutput(const OutputRecord* record) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_outputs.push_back(Text(record->m_text));
    }

    std::vector<std::string> Outputs()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_outputs;
    }
    std::vector<std::string> Events()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events;
    }
    std::vector<HostFrame> Frames()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_frames;
    }
    size_t CountOutput(const std::string& text)
    {
        const std::vector<std::string> outputs = Outputs();
        return size_t(std::count(outputs.begin(), outputs.end(), text));
    }
    // Waits until the text was output count times.
    bool WaitForOutput(const std::string& text, size_t count = 1, std::chrono::milliseconds limit = 30s)
    {
        return WaitUntil([&] { return CountOutput(text) >= count; }, limit);
    }
    void Clear()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_outputs.clear();
        m_events.clear();
        m_frames.clear();
    }

private:
    static std::string Text(const ShardBufNode& node)
    {
        return std::string(reinterpret_cast<const char*>(node.GetData()), node.GetLength());
    }

    std::mutex m_mutex;
    std::vector<std::string> m_outputs;
    std::vector<std::string> m_events;
    std::vector<HostFrame> m_frames;
};

// The child of a settings tree by its name.
inline IParam* Child(IParam* node, const std::string& name)
{
    for (int32_t i = 0; i < node->GetChildCount(); ++i)
        if (name == node->GetChild(i)->GetName())
            return node->GetChild(i);
    ADD_FAILURE() << "no node " << name << " below " << node->GetName();
    return nullptr;
}

template <class T>
void SetBound(IParam* node, T value)
{
    *static_cast<T*>(node->GetValueRef()->m_target) = value;
}

struct MasterSettings {
    bool balanced = true;
    uint32_t sendInterval = 10;     // ms
    uint32_t replyTimeout = 1;      // s
    PortType portType = kPortTcpServer;
    std::string remoteIp = "127.0.0.1";
    int32_t port = 0;               // local port of a server, remote port of a client
    std::string serialPort;
};

struct DevicePeriods {
    uint32_t clockSync = 10;   // minutes
    uint32_t groupCall = 20;   // minutes
    uint32_t heartbeat = 30;   // seconds
    uint32_t generalCall = 15; // minutes
};

// Writes the settings through "通讯参数定义" as the host's property grid does.
inline void Configure(Zel101::CZel101Master& master, const MasterSettings& s)
{
    IParam* tree = master.CreateParam();
    IParam* protocol = Child(tree, "协议定义");
    SetBound<bool>(Child(protocol, "平衡模式?"), s.balanced);
    SetBound<uint32_t>(Child(protocol, "发送间隔(毫秒)"), s.sendInterval);
    SetBound<uint32_t>(Child(protocol, "长期不响应间隔(秒)"), s.replyTimeout);
    tree->Release();
    SPortParam& port = master.GetPortParam();
    port.m_type = s.portType;
    port.m_localIp = "127.0.0.1";
    port.m_localPort = s.portType == kPortTcpServer ? s.port : 0;
    port.m_remoteIp = s.remoteIp;
    port.m_remotePort = s.port;
    port.m_serial.m_port = s.serialPort;
    port.m_serial.m_baud = 115200;
}

// Adds a device through NewDevice, its tree and CommitNewDevice.
inline Zel101::CZel101MDev* AddDevice(Zel101::CZel101Master& master, uint32_t linkAddress, uint32_t commonAddress,
                                      const DevicePeriods& periods = DevicePeriods())
{
    IDevice* device = master.NewDevice();
    IParam* tree = device->CreateParam();
    SetBound<uint32_t>(Child(tree, "链路地址"), linkAddress);
    SetBound<uint32_t>(Child(tree, "公共地址"), commonAddress);
    IParam* group = Child(tree, "周期定义");
    SetBound<uint32_t>(Child(group, "时钟同步周期(分钟)"), periods.clockSync);
    SetBound<uint32_t>(Child(group, "组召唤周期(分钟)"), periods.groupCall);
    SetBound<uint32_t>(Child(group, "心跳测试周期(秒)"), periods.heartbeat);
    SetBound<uint32_t>(Child(group, "总召唤周期(分钟)"), periods.generalCall);
    tree->Release();
    device->ApplyParam();
    EXPECT_TRUE(master.CommitNewDevice()) << master.GetLastError();
    return static_cast<Zel101::CZel101MDev*>(device);
}

using MasterPtr = std::unique_ptr<Zel101::CZel101Master, ReleaseProtocol>;

// A loopback TCP port that nobody listens on now.
inline int FreeTcpPort()
{
    LibSocket::OvTcpListen probe;
    EXPECT_TRUE(probe.Listen(LibSocket::MakeAddress("127.0.0.1", 0)));
    sockaddr_in local{};
    EXPECT_TRUE(probe.GetLocalAddress(&local));
    return ntohs(local.sin_port);
}

// A master of the settings on a TCP server of a free loopback port (settings.port becomes
// it), with devices of link and common addresses 1 to devices, reporting to the host.
inline MasterPtr StartServerMaster(CMasterHost& host, MasterSettings& settings, uint32_t devices)
{
    MasterPtr master(new Zel101::CZel101Master);
    settings.portType = kPortTcpServer;
    settings.port = FreeTcpPort();
    Configure(*master, settings);
    for (uint32_t address = 1; address <= devices; ++address)
        AddDevice(*master, address, address);
    master->AddCallback(&host);
    EXPECT_TRUE(master->Start()) << master->GetLastError();
    return master;
}

// A master of the settings as a TCP client of the listener, which then listens on a free
// loopback port (settings.port becomes it), with devices of link and common addresses 1 to
// devices, reporting to the host; started by the test. Null when the listener fails.
inline MasterPtr MakeClientMaster(CMasterHost& host, MasterSettings& settings, LibSocket::OvTcpListen& listener,
                                  uint32_t devices)
{
    sockaddr_in local{};
    if (!listener.Listen(LibSocket::MakeAddress("127.0.0.1", 0)) || !listener.GetLocalAddress(&local)) {
        ADD_FAILURE() << "no listener for the master to connect to";
        return nullptr;
    }
    MasterPtr master(new Zel101::CZel101Master);
    settings.portType = kPortTcpClient;
    settings.port = ntohs(local.sin_port);
    Configure(*master, settings);
    for (uint32_t address = 1; address <= devices; ++address)
        AddDevice(*master, address, address);
    master->AddCallback(&host);
    return master;
}

// Whether the texts occur in this order among the outputs (others may come between).
inline bool InOrder(const std::vector<std::string>& outputs, const std::vector<std::string>& texts)
{
    auto at = outputs.begin();
    for (const std::string& text : texts) {
        at = std::find(at, outputs.end(), text);
        if (at == outputs.end())
            return false;
        ++at;
    }
    return true;
}

}  // namespace zel101test
