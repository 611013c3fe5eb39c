// Benchmark helpers: settings written in place through a protocol's settings tree, a
// station of many points, the processor time and threads a process has, and a loopback
// TCP connection.
#pragma once

#include "Tool/IOPort/portparam.h"
#include "framework/interfaces.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <string>

namespace BenchSetup {

// Settings nodes of a 101 port definition, by position.
constexpr int kNodePortType = 0;
constexpr int kNodeSerialPort = 1;
constexpr int kNodeBaud = 2;
constexpr int kNodeLocalPort = 7;
constexpr int kNodeRemotePort = 9;
constexpr int32_t kLineBaud = 9600;

// The child of the node with the name, or null (also for a null node).
inline IParam* Child(IParam* node, const std::string& name)
{
    for (int32_t i = 0; node != nullptr && i < node->GetChildCount(); ++i) {
        if (name == node->GetChild(i)->GetName())
            return node->GetChild(i);
    }
    return nullptr;
}

template <class T>
void Set(IParam* node, const T& value)
{
    if (node != nullptr)
        *static_cast<T*>(node->GetValueRef()->m_target) = value;
}

// A new station with the numbers of telemetry and telesignal points.
inline IDevice* AddStation(IProtocol* protocol, uint32_t points)
{
    IDevice* station = protocol->NewDevice();
    IParam* tree = station->CreateParam();
    Set<uint32_t>(Child(Child(tree, "遥测定义"), "数量"), points);
    Set<uint32_t>(Child(Child(tree, "遥信定义"), "数量"), points);
    tree->Release();
    station->ApplyParam();
    protocol->CommitNewDevice();
    return station;
}

// A 101 role's port (a TCP server for the slave, a client for the master; or the serial
// port named) and link mode, and for the master the send interval.
inline void Configure101(IProtocol* protocol, int32_t portType, int port, const std::string& serialPort, bool balanced,
                         uint32_t sendInterval)
{
    IParam* tree = protocol->CreateParam();
    IParam* definition = tree->GetChild(0);
    Set<int32_t>(definition->GetChild(kNodePortType), portType);
    Set<int32_t>(definition->GetChild(kNodeLocalPort), port);
    Set<int32_t>(definition->GetChild(kNodeRemotePort), port);
    Set<std::string>(definition->GetChild(kNodeSerialPort), serialPort);
    Set<int32_t>(definition->GetChild(kNodeBaud), kLineBaud);
    IParam* settings = Child(tree, "协议定义");
    Set<bool>(Child(settings, "平衡模式?"), balanced);
    Set<uint32_t>(Child(settings, "发送间隔(毫秒)"), sendInterval);
    tree->Release();
}

// User and system time of this process.
inline double ProcessCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The threads of this process.
inline int ThreadCount()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Threads:", 0) == 0)
            return std::stoi(line.substr(8));
    }
    return 0;
}

// A TCP connection to the loopback port that sends each write at once; -1 when it fails.
inline int ConnectLoopback(int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(uint16_t(port));
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return fd;
}

}  // namespace BenchSetup
