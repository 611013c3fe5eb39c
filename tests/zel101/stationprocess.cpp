// An IEC 101 master or slave on a TCP server, in a process of its own, for the tests that
// look at the station from outside: its descriptors, threads and processor time, under a
// descriptor limit of its own.
//
//   zel101_station <master|slave> <port> <descriptor limit, 0: none> <devices: 0 or 1> <paused: 0 or 1>
//
// It prints "ready" once it runs, or "failed <why>", then answers one line per command
// read from its standard input:
//   state   "<processor seconds> <descriptors> <threads> <sessions> <opened> <closed>":
//           the descriptors held, two of them for looking at the descriptors and threads;
//           opened and closed count the station's "创建会话" and "会话关闭" events;
//   resume  "ok" once the station runs on after its pause.
// It stops at the end of its input.
#include "Tool/IOPort/iotexts.h"
#include "tests/common/zel101loopback.h"
#include "zel101/frame/texts101.h"
#include "zel101/master/zel101master.h"
#include "zel101/slave/zel101slave.h"

#include <dirent.h>
#include <sys/resource.h>

#include <atomic>
#include <ctime>
#include <iostream>
#include <string>

namespace {

// The entries of a folder of /proc/self, listed afresh at each Count through a descriptor
// opened once: a station at its descriptor limit could not open another.
class CProcFolder {
public:
    explicit CProcFolder(const char* path) : m_folder(opendir(path)) {}
    ~CProcFolder()
    {
        if (m_folder != nullptr)
            closedir(m_folder);
    }

    int Count()
    {
        if (m_folder == nullptr)
            return -1;
        rewinddir(m_folder);
        int count = 0;
        while (const dirent* entry = readdir(m_folder))
            count += entry->d_name[0] != '.';
        return count;
    }

private:
    DIR* m_folder;
};

double ProcessCpuSeconds()
{
    timespec used{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used);
    return double(used.tv_sec) + double(used.tv_nsec) / 1e9;
}

// Counts the sessions the station opened and closed, from its events.
class CSessionCounter : public ICallback {
public:
    void OnCommData(CDataNode*) override {}
    void OnInfoChg(IDevice*, IInfo*, int32_t) override {}
    void OnEvent(const EventRecord* record) override
    {
        const std::string text(reinterpret_cast<const char*>(record->m_text.GetData()), record->m_text.GetLength());
        if (text.rfind(IoText::kSessionCreated, 0) == 0)
            ++m_opened;
        else if (text == Zel101::Text::kSessionClosed)
            ++m_closed;
    }
    void OnConfigChg() override {}
    void OnOutput(const OutputRecord*) override {}

    std::atomic<int> m_opened{0};
    std::atomic<int> m_closed{0};
};

}  // namespace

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
    CProcFolder descriptors("/proc/self/fd");
    CProcFolder threads("/proc/self/task");
    if (limit > 0) {
        const rlimit most{limit, limit};
        if (setrlimit(RLIMIT_NOFILE, &most) != 0) {
            std::cout << "failed setrlimit" << std::endl;
            return 2;
        }
    }
    IProtocol* station = nullptr;
    Zel101::CZel101Master* master = nullptr;
    Zel101::CZel101Slave* slave = nullptr;
    if (role == "master")
        station = master = new Zel101::CZel101Master;
    else
        station = slave = new Zel101::CZel101Slave;
    const auto sessionCount = [&] { return master != nullptr ? master->GetSessionCount() : slave->GetSessionCount(); };
    CSessionCounter counter;
    station->AddCallback(&counter);
    // The slave answers every request of a poll at once; both ends are unbalanced.
    const std::string error =
        zel101loopback::Configure(station, zel101loopback::kTcpServer, port, 200, false);
    if (!error.empty() || (!device && !station->RemoveDevice(station->GetDevice(0)))) {
        std::cout << "failed configure " << error << std::endl;
        return 2;
    }
    if (!station->Start()) {
        std::cout << "failed start " << station->GetLastError() << std::endl;
        return 2;
    }
    if (paused)
        station->Pause(true);
    std::cout << "ready" << std::endl;
    std::string command;
    while (std::cin >> command) {
        if (command == "state") {
            std::cout << ProcessCpuSeconds() << ' ' << descriptors.Count() << ' ' << threads.Count() << ' ' << sessionCount() << ' ' << counter.m_opened << ' '
                      << counter.m_closed << std::endl;
        } else if (command == "resume") {
            station->Pause(false);
            std::cout << "ok" << std::endl;
        }
    }
    station->Stop();
    station->RemoveCallback(&counter);
    station->Release();
    return 0;
}
