// The station's side of a station run in a process of its own for the tests that look at it
// from outside (tests/common/stationprocess.h): its descriptors, threads and processor
// time, under a descriptor limit of its own. The program sets its station up, then hands
// it over:
//
//   CStationServe serve;                  // before anything opens a descriptor
//   if (!serve.Limit(limit)) ...           // 0: no limit
//   ... make and set up the station ...
//   return serve.Run(station, sessions, paused, closedText);
//
// Run starts the station and prints "ready", or "failed <why>", then answers one line per
// command read from its standard input:
//   state   "<processor seconds> <descriptors> <threads> <sessions> <opened> <closed>":
//           the descriptors held, two of them for looking at the descriptors and threads;
//           opened and closed count the station's "创建会话" events and its events of the
//           closed text;
//   resume  "ok" once the station runs on after its pause.
// It stops and releases the station at the end of its input.
#pragma once

#include "Tool/IOPort/iotexts.h"
#include "framework/interfaces.h"

#include <dirent.h>
#include <sys/resource.h>

#include <atomic>
#include <ctime>
#include <functional>
#include <iostream>
#include <string>

namespace StationServe {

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
    CProcFolder(const CProcFolder&) = delete;
    CProcFolder& operator=(const CProcFolder&) = delete;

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

inline double ProcessCpuSeconds()
{
    timespec used{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used);
    return double(used.tv_sec) + double(used.tv_nsec) / 1e9;
}

// Counts the sessions the station opened and closed, from its events.
class CSessionCounter : public ICallback {
public:
    explicit CSessionCounter(std::string closedText) : m_closedText(std::move(closedText)) {}

    void OnCommData(CDataNode*) override {}
    void OnInfoChg(IDevice*, IInfo*, int32_t) override {}
    void OnEvent(const EventRecord* record) override
    {
        const std::string text(reinterpret_cast<const char*>(record->m_text.GetData()), record->m_text.GetLength());
        if (text.rfind(IoText::kSessionCreated, 0) == 0)
            ++m_opened;
        else if (!m_closedText.empty() && text == m_closedText)
            ++m_closed;
    }
    void OnConfigChg() override {}
    void OnOutput(const OutputRecord*) override {}

    std::atomic<int> m_opened{0};
    std::atomic<int> m_closed{0};

private:
    const std::string m_closedText;
};

}  // namespace StationServe

class CStationServe {
public:
    // Limits the process's descriptors; 0 leaves them as they are. False when it cannot.
    bool Limit(rlim_t limit)
    {
        if (limit == 0)
            return true;
        const rlimit most{limit, limit};
        return setrlimit(RLIMIT_NOFILE, &most) == 0;
    }

    // Starts the station, pausing it when asked, and serves the commands until the end of
    // the input: the program's exit status.
    int Run(IProtocol* station, const std::function<int()>& sessions, bool paused, const std::string& closedText)
    {
        StationServe::CSessionCounter counter(closedText);
        station->AddCallback(&counter);
        if (!station->Start()) {
            std::cout << "failed start " << station->GetLastError() << std::endl;
            station->RemoveCallback(&counter);
            station->Release();
            return 2;
        }
        if (paused)
            station->Pause(true);
        std::cout << "ready" << std::endl;
        std::string command;
        while (std::cin >> command) {
            if (command == "state") {
                std::cout << StationServe::ProcessCpuSeconds() << ' ' << m_descriptors.Count() << ' '
                          << m_threads.Count() << ' ' << sessions() << ' ' << counter.m_opened << ' '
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

private:
    StationServe::CProcFolder m_descriptors{"/proc/self/fd"};
    StationServe::CProcFolder m_threads{"/proc/self/task"};
};
