// Our IEC 104 master and slave over loopback TCP, one station of 4096 telemetry and 4096
// telesignal points on both sides: the time from the master's general interrogation to
// its termination, and the CPU the idle connected pair takes.
#include "bench/benchsetup.h"
#include "tests/common/freeport.h"
#include "zel104/master/zel104mal.h"
#include "zel104/slave/zel104slave.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace {

using namespace BenchSetup;

// Both point kinds on both stations use this count, so one interrogation covers 2 × 4096 = 8192
// points, the figure reported per iteration.
constexpr uint32_t kPoints = 4096;

// Counts the interrogation terminations the master receives.
class CTerminations : public ICallback {
public:
    void OnCommData(CDataNode* record) override
    {
        // An I frame (control octet bit 1 clear) carrying type 100 with cause 10.
        if (record->GetLength() >= 9 && (record->GetAt(2) & 1) == 0 && record->GetAt(6) == 100 &&
            (record->GetAt(8) & 0x3F) == 10)
            ++m_count;
    }
    void OnInfoChg(IDevice*, IInfo*, int32_t) override {}
    void OnEvent(const EventRecord*) override {}
    void OnConfigChg() override {}
    void OnOutput(const OutputRecord*) override {}

    // Atomic because WaitForTerminations reads it while the callback may increment it from another
    // thread.
    std::atomic<int> m_count{0};
};

struct Pair {
    Pair()
    {
        // Both ends get the same free port so that they meet on it. Each settings tree is released
        // once it has been written.
        const int port = TestNet::FreeTcpPort();
        IParam* tree = slave.CreateParam();
        Set<int32_t>(Child(Child(tree, "端口定义"), "端口号"), port);
        tree->Release();
        tree = master.CreateParam();
        Set<int32_t>(Child(Child(tree, "端口定义"), "端口号"), port);
        tree->Release();
        AddStation(&slave, kPoints);
        AddStation(&master, kPoints);
        // Registered before Start so that the termination of the start-up interrogation is counted
        // too, which both benchmarks wait for first.
        master.AddCallback(&terminations);
        // Because of the short-circuit, the master is started only if the slave started.
        started = slave.Start() && master.Start();
    }
    ~Pair()
    {
        master.Stop();
        slave.Stop();
        master.RemoveCallback(&terminations);
    }

    // count is a running total, not new arrivals. The loop checks every 200 µs and returns false
    // after 30 s.
    bool WaitForTerminations(int count)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (terminations.m_count < count) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return true;
    }

    Zel104::CZel104Slave slave;
    Zel104::CZel104Mal master;
    CTerminations terminations;
    bool started = false;
};

void BM_Zel104InterrogationOf8192Points(benchmark::State& state)
{
    Pair pair;
    // The start-up interrogation first.
    if (!pair.started || !pair.WaitForTerminations(1)) {
        state.SkipWithError("the pair did not start");
        return;
    }
    for (auto _ : state) {
        // Taking the total before the command makes the wait end on this command's own
        // termination.
        const int before = pair.terminations.m_count;
        if (!pair.master.ExecCmd(Zel104::CZel104Mal::kCmdGeneralCall, pair.master.GetDevice(0), nullptr) ||
            !pair.WaitForTerminations(before + 1)) {
            state.SkipWithError("no termination");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * 2 * kPoints);
}
BENCHMARK(BM_Zel104InterrogationOf8192Points)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Zel104IdlePairCpu(benchmark::State& state)
{
    Pair pair;
    if (!pair.started || !pair.WaitForTerminations(1)) {
        state.SkipWithError("the pair did not start");
        return;
    }
    // One second lets the pair settle after the start-up interrogation, so that work still
    // following it stays outside the measurement.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    for (auto _ : state) {
        const double before = ProcessCpuSeconds();
        std::this_thread::sleep_for(std::chrono::seconds(10));
        // Uses BenchSetup's user plus system time. For example, 0.2 s over 10 s reads as 2
        // percent.
        state.counters["cpu_percent_of_one_core"] = (ProcessCpuSeconds() - before) / 10.0 * 100.0;
    }
}
BENCHMARK(BM_Zel104IdlePairCpu)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
