// The IEC 101 slave against our master over loopback TCP, and over a serial line of two
// pseudo-terminals joined by socat, with one device of 4096 telemetry and 4096 telesignal
// points: how long an interrogation takes from the request to its termination, and how
// much processor time the idle pair uses in 10 seconds.
#include "bench/benchsetup.h"
#include "framework/param.h"
#include "tests/common/freeport.h"
#include "tests/common/ptyline.h"
#include "zel101/master/zel101master.h"
#include "zel101/slave/zel101slave.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kPoints = 4096;
// Waits for the master's words and notes when it sent its interrogation request.
class CPairWatch : public ICallback {
public:
    void OnCommData(CDataNode* record) override
    {
        // A downlink user-data frame carrying an interrogation, cause activation:
        // 68 L L 68 C A A 64 VSQ 06 ...
        if (record->m_direction == kDownlink && record->GetLength() > 10 && record->GetAt(0) == 0x68 &&
            record->GetAt(7) == 100 && (record->GetAt(9) & 0x3F) == 6) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_requested = Clock::now();
        }
    }
    void OnInfoChg(IDevice*, IInfo*, int32_t) override {}
    void OnEvent(const EventRecord*) override {}
    void OnConfigChg() override {}
    void OnOutput(const OutputRecord* record) override
    {
        const std::string text(reinterpret_cast<const char*>(record->m_text.GetData()), record->m_text.GetLength());
        std::lock_guard<std::mutex> lock(m_mutex);
        if (text == "总召唤完成") {
            m_terminated = Clock::now();
            ++m_interrogations;
        }
        if (text == "时钟同步完成")
            ++m_clockSyncs;
        m_changed.notify_all();
    }

    // Waits until the counter of the interrogations or clock synchronisations reaches n.
    bool WaitInterrogations(int n) { return Wait(m_interrogations, n); }
    bool WaitClockSyncs(int n) { return Wait(m_clockSyncs, n); }
    Clock::duration LastInterrogation()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_terminated - m_requested;
    }

private:
    bool Wait(const int& counter, int n)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::minutes(5), [&] { return counter >= n; });
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    Clock::time_point m_requested;
    Clock::time_point m_terminated;
    int m_interrogations = 0;
    int m_clockSyncs = 0;
};

using TestNet::FreeTcpPort;
using namespace BenchSetup;

// The master's send interval, changed in place through its settings tree.
void SetSendInterval(IProtocol* master, uint32_t sendInterval)
{
    IParam* tree = master->CreateParam();
    Set<uint32_t>(Child(Child(tree, "协议定义"), "发送间隔(毫秒)"), sendInterval);
    tree->Release();
}

// A master and a slave joined over loopback TCP, or over the two ends of a serial line,
// started, their start-up sequence done with a send interval of 20 ms; then the master
// sends at the given interval.
struct Pair {
    Pair(bool balanced, uint32_t sendInterval, const CSocatLine* line = nullptr)
    {
        const int port = FreeTcpPort();
        const bool serial = line != nullptr;
        Configure101(slave, serial ? kPortSerial : kPortTcpServer, port, serial ? line->End(0) : "", balanced, 20);
        Configure101(master, serial ? kPortSerial : kPortTcpClient, port, serial ? line->End(1) : "", balanced, 20);
        IDevice* points = AddStation(slave, kPoints);
        device = AddStation(master, kPoints);
        for (uint32_t i = 0; i < kPoints; ++i) {
            const Variant value = Variant::FromR8(double(i % 1000));
            points->GetInfoMgr(kInfoYc)->GetInfo(int32_t(i))->SetValue(&value);
        }
        master->AddCallback(&watch);
        slave->Start();
        master->Start();
        started = watch.WaitClockSyncs(1);
        SetSendInterval(master, sendInterval);
    }
    ~Pair()
    {
        master->RemoveCallback(&watch);
        master->Release();
        slave->Release();
    }

    Zel101::CZel101Slave* slave = new Zel101::CZel101Slave;
    Zel101::CZel101Master* master = new Zel101::CZel101Master;
    IDevice* device = nullptr;
    CPairWatch watch;
    bool started = false;
};

}  // namespace

namespace {

void RunInterrogations(benchmark::State& state, Pair& pair)
{
    if (!pair.started) {
        state.SkipWithError("the pair did not start");
        return;
    }
    int done = 1;
    for (auto _ : state) {
        if (!pair.master->ExecCmd(Zel101::CZel101Master::kCmdGeneralCall, pair.device, nullptr) ||
            !pair.watch.WaitInterrogations(++done)) {
            state.SkipWithError("no interrogation");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(pair.watch.LastInterrogation()).count());
    }
    state.counters["points"] = 2 * kPoints;
}

}  // namespace

// Arguments: balanced (1) or not (0), the master's send interval in milliseconds.
static void BM_SlaveInterrogation(benchmark::State& state)
{
    Pair pair(state.range(0) != 0, uint32_t(state.range(1)));
    RunInterrogations(state, pair);
}
BENCHMARK(BM_SlaveInterrogation)
    ->Args({1, 20})
    ->Args({0, 20})
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
// The master's default send interval.
BENCHMARK(BM_SlaveInterrogation)->Args({1, 200})->Args({0, 200})->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// Arguments as above, over a serial line of two pseudo-terminals joined by socat (the line
// does not limit the rate: each ASDU's time is set by the send interval and the reads).
static void BM_SlaveInterrogationSerial(benchmark::State& state)
{
    CSocatLine line;
    if (!line.Ready()) {
        state.SkipWithError("socat cannot join two pseudo-terminals here");
        return;
    }
    Pair pair(state.range(0) != 0, uint32_t(state.range(1)), &line);
    RunInterrogations(state, pair);
}
BENCHMARK(BM_SlaveInterrogationSerial)
    ->Args({1, 20})
    ->Args({0, 20})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Arguments as above; the processor time of the whole process over 10 idle seconds.
static void BM_PairIdleCpu(benchmark::State& state)
{
    Pair pair(state.range(0) != 0, uint32_t(state.range(1)));
    if (!pair.started) {
        state.SkipWithError("the pair did not start");
        return;
    }
    for (auto _ : state) {
        const double before = ProcessCpuSeconds();
        std::this_thread::sleep_for(std::chrono::seconds(10));
        state.counters["cpu_s_per_10s"] = ProcessCpuSeconds() - before;
    }
}
BENCHMARK(BM_PairIdleCpu)->Args({1, 200})->Args({0, 200})->Iterations(1)->Unit(benchmark::kSecond);
