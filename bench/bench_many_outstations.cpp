// A 101 master on a TCP server polling many outstations, and a 101 slave project of the
// same process asked meanwhile; both share the process's task pool, as two projects of the
// plug-in do in the program. The outstations are scripted IEC 101 secondaries (one thread
// serves them all) on unbalanced links; the slave is asked for station interrogations by a
// scripted IEC 101 master. Over 10 seconds it measures:
// - how often the master polls each outstation once every session's start-up sequence is
//   done (the time between two requests of a session with a frame count; with one device a
//   session visits it every second step, so the expected gap is two send intervals), and
//   the fewest polls of any session;
// - the slave's answer time per request (request sent to answer received);
// - the threads of the process, the pool's workers (a worker idle for a second retires,
//   so idle workers that each get a task within a second stay) and its parked tasks
//   (sampled: the tasks that are not parked are those queued or in a step, which hold a
//   worker), and the processor time of the process (the scripted peers' included).
// Argument: the master's outstation sessions (0: the slave alone).
#include "Tool/TaskPool/taskthreadpool.h"
#include "bench/benchsetup.h"
#include "bench/scripted101master.h"
#include "bench/scripted101outstations.h"
#include "framework/records.h"
#include "tests/common/freeport.h"
#include "zel101/master/zel101master.h"
#include "zel101/slave/zel101slave.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace BenchSetup;
using Clock = std::chrono::steady_clock;

constexpr uint32_t kMasterSendIntervalMs = 200;
// With one device a session's link task visits it every second step.
constexpr uint32_t kStepsPerVisit = 2;
constexpr uint32_t kSlaveSendIntervalMs = 1;
constexpr uint32_t kStationPoints = 16;
constexpr uint32_t kStationAddress = 1;
// The scripted master asks the slave one interval after each answer.
constexpr auto kAskInterval = std::chrono::milliseconds(20);
constexpr int kMeasureSeconds = 10;
// The slave's answers should come within this.
constexpr double kAnswerGoalMs = 50;
constexpr auto kSampleInterval = std::chrono::milliseconds(500);
constexpr auto kSetupLimit = std::chrono::seconds(120);
// The output that ends a session's start-up sequence (its last request answered): from
// then on the session only polls.
const char* const kStartUpDone = "时钟同步完成";

double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double Max(const std::vector<double>& values)
{
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

// Counts the master's outputs that end a session's start-up.
class CStartUpWatch : public ICallback {
public:
    void OnCommData(CDataNode*) override {}
    void OnInfoChg(IDevice*, IInfo*, int32_t) override {}
    void OnEvent(const EventRecord*) override {}
    void OnConfigChg() override {}
    void OnOutput(const OutputRecord* record) override
    {
        if (std::string(reinterpret_cast<const char*>(record->m_text.GetData()), record->m_text.GetLength()) ==
            kStartUpDone)
            ++m_done;
    }

    std::atomic<int> m_done{0};
};

// A protocol object started on a TCP server of the port, with one station.
template <class T>
std::unique_ptr<T, void (*)(T*)> StartOnServer(int port, uint32_t sendInterval)
{
    std::unique_ptr<T, void (*)(T*)> protocol(new T, [](T* p) {
        p->Stop();
        p->Release();
    });
    Configure101(protocol.get(), kPortTcpServer, port, "", false, sendInterval);
    AddStation(protocol.get(), kStationPoints);
    if (!protocol->Start())
        protocol.reset();
    return protocol;
}

// Asks the slave for interrogations on a thread of its own until stopped; keeps the time of
// every answer.
class CSlaveAsker {
public:
    explicit CSlaveAsker(int port)
        : m_fd(ConnectLoopback(port)),
          m_master(m_fd, {}, kStationAddress, kStationAddress, kAskInterval)
    {
    }
    ~CSlaveAsker()
    {
        Stop();
        if (m_fd >= 0)
            close(m_fd);
    }

    bool Start()
    {
        if (m_fd < 0 || !m_master.Start())
            return false;
        m_thread = std::thread([this] { Run(); });
        return true;
    }
    void Stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    // The answer times from now on.
    void Restart()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_turns.clear();
    }
    std::vector<double> GetTurns()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_turns;
    }
    std::string GetError()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_error;
    }

private:
    void Run()
    {
        BenchPeer::CScripted101Master::Interrogation gi;
        while (!m_stop) {
            const bool done = m_master.Interrogate(gi);
            std::lock_guard<std::mutex> lock(m_mutex);
            m_turns.insert(m_turns.end(), gi.m_turnsMs.begin(), gi.m_turnsMs.end());
            if (!done) {
                m_error = m_master.GetError();
                return;
            }
        }
    }

    const int m_fd;
    BenchPeer::CScripted101Master m_master;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    std::mutex m_mutex;
    std::vector<double> m_turns;
    std::string m_error;
};

void BM_MasterSessionsBesideSlave(benchmark::State& state)
{
    const int sessions = int(state.range(0));
    const int slavePort = TestNet::FreeTcpPort();
    auto slave = StartOnServer<Zel101::CZel101Slave>(slavePort, kSlaveSendIntervalMs);
    const int masterPort = TestNet::FreeTcpPort();
    auto master = StartOnServer<Zel101::CZel101Master>(masterPort, kMasterSendIntervalMs);
    if (!slave || !master) {
        state.SkipWithError("a station did not start");
        return;
    }
    CStartUpWatch watch;
    master->AddCallback(&watch);
    BenchPeer::CScripted101Outstations outstations(masterPort, sessions, kStationAddress);
    const Clock::time_point setupEnd = Clock::now() + kSetupLimit;
    while (watch.m_done < sessions) {
        if (Clock::now() > setupEnd || !outstations.GetError().empty()) {
            state.SkipWithError(("the sessions did not settle: " + outstations.GetError()).c_str());
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    CSlaveAsker asker(slavePort);
    if (!asker.Start()) {
        state.SkipWithError("the scripted master did not start with the slave");
        return;
    }
    CTaskThreadPool* pool = CTaskThreadPool::Instance();
    int threads = 0;
    size_t workers = 0;
    size_t parkedLeast = SIZE_MAX;
    double parkedSum = 0;
    int samples = 0;
    for (auto _ : state) {
        asker.Restart();
        const double cpuBefore = ProcessCpuSeconds();
        const Clock::time_point begin = Clock::now();
        const Clock::time_point end = begin + std::chrono::seconds(kMeasureSeconds);
        while (Clock::now() < end) {
            std::this_thread::sleep_for(kSampleInterval);
            threads = std::max(threads, ThreadCount());
            workers = std::max(workers, pool->GetWorkerCount());
            const size_t parked = pool->GetParkedCount();
            parkedLeast = std::min(parkedLeast, parked);
            parkedSum += double(parked);
            ++samples;
        }
        std::vector<double> gaps;
        std::vector<size_t> polls;
        outstations.GetPollGaps(begin, gaps, polls);
        const std::vector<double> turns = asker.GetTurns();
        state.SetIterationTime(kMeasureSeconds);
        state.counters["cpu_percent"] = (ProcessCpuSeconds() - cpuBefore) / kMeasureSeconds * 100.0;
        state.counters["poll_gap_median_ms"] = Median(gaps);
        state.counters["poll_gap_max_ms"] = Max(gaps);
        state.counters["poll_gap_expected_ms"] = double(kStepsPerVisit * kMasterSendIntervalMs);
        state.counters["polls_fewest"] = polls.empty() ? 0 : double(*std::min_element(polls.begin(), polls.end()));
        state.counters["slave_answer_median_ms"] = Median(turns);
        state.counters["slave_answer_max_ms"] = Max(turns);
        state.counters["slave_answers_over_50ms"] =
            double(std::count_if(turns.begin(), turns.end(), [](double ms) { return ms > kAnswerGoalMs; }));
        state.counters["slave_answers"] = double(turns.size());
    }
    state.counters["sessions"] = sessions;
    state.counters["threads_max"] = threads;
    state.counters["pool_workers_max"] = double(workers);
    state.counters["parked_tasks_least"] = samples > 0 ? double(parkedLeast) : 0;
    state.counters["parked_tasks_mean"] = samples > 0 ? parkedSum / samples : 0;
    asker.Stop();
    if (!asker.GetError().empty())
        state.SkipWithError(("the slave's answers stopped: " + asker.GetError()).c_str());
    else if (!outstations.GetError().empty())
        state.SkipWithError(("an outstation failed: " + outstations.GetError()).c_str());
    master->RemoveCallback(&watch);
}
BENCHMARK(BM_MasterSessionsBesideSlave)->Arg(0)->Arg(100)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
