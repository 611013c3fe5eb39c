// An IEC 101 master or slave on a TCP server, in a process of its own, for the tests that
// look at the station from outside (tests/common/stationserve.h tells its commands):
//
//   zel101_station <master|slave> <port> <descriptor limit, 0: none> <devices: 0 or 1> <paused: 0 or 1>
//
// It counts the station's "创建会话" and "会话关闭" events.
#include "tests/common/stationserve.h"
#include "tests/common/zel101loopback.h"
#include "zel101/frame/texts101.h"
#include "zel101/master/zel101master.h"
#include "zel101/slave/zel101slave.h"

#include <iostream>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 6) {
        std::cout << "failed usage" << std::endl;
        return 2;
    }
    const std::string role = argv[1];
    const int port = std::stoi(argv[2]);
    const rlim_t limit = rlim_t(std::stoul(argv[3]));
    const bool device = std::string(argv[4]) == "1";
    const bool paused = std::string(argv[5]) == "1";
    CStationServe serve;
    if (!serve.Limit(limit)) {
        std::cout << "failed setrlimit" << std::endl;
        return 2;
    }
    IProtocol* station = nullptr;
    Zel101::CZel101Master* master = nullptr;
    Zel101::CZel101Slave* slave = nullptr;
    if (role == "master")
        station = master = new Zel101::CZel101Master;
    else
        station = slave = new Zel101::CZel101Slave;
    const auto sessionCount = [&] { return master != nullptr ? master->GetSessionCount() : slave->GetSessionCount(); };
    // The slave answers every request of a poll at once; both ends are unbalanced.
    const std::string error =
        zel101loopback::Configure(station, zel101loopback::kTcpServer, port, 200, false);
    if (!error.empty() || (!device && !station->RemoveDevice(station->GetDevice(0)))) {
        std::cout << "failed configure " << error << std::endl;
        return 2;
    }
    return serve.Run(station, sessionCount, paused, Zel101::Text::kSessionClosed);
}
