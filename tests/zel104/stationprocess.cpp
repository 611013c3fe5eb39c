// An IEC 104 slave with one station, listening on a loopback port, in a process of its own
// for the tests that look at it from outside (tests/common/stationserve.h tells its
// commands):
//
//   zel104_station <port> <descriptor limit, 0: none>
//
// Its sessions are its connections; it counts its "创建会话" events.
#include "tests/common/stationserve.h"
#include "tests/common/zel101loopback.h"
#include "zel104/slave/zel104slave.h"

#include <iostream>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::cout << "failed usage" << std::endl;
        return 2;
    }
    const int32_t port = std::stoi(argv[1]);
    const rlim_t limit = rlim_t(std::stoul(argv[2]));
    CStationServe serve;
    if (!serve.Limit(limit)) {
        std::cout << "failed setrlimit" << std::endl;
        return 2;
    }
    auto* slave = new Zel104::CZel104Slave;
    IParam* tree = slave->CreateParam();
    IParam* endpoint = zel101loopback::Child(tree, "端口定义");
    const bool set = zel101loopback::Set<std::string>(zel101loopback::Child(endpoint, "本地IP地址"), "127.0.0.1") &&
                     zel101loopback::Set<int32_t>(zel101loopback::Child(endpoint, "端口号"), port);
    tree->Release();
    slave->NewDevice();
    if (!set || !slave->CommitNewDevice()) {
        std::cout << "failed configure " << slave->GetLastError() << std::endl;
        return 2;
    }
    return serve.Run(slave, [slave] { return slave->GetConnectionCount(); }, false, std::string());
}
