// The IEC 104 plug-in's speed: APDUs parsed and summarised per second, I frames per
// second one way between two link ends over loopback TCP (K 12, W 8), and the CPU an
// idle connected pair takes.
#include "tests/zel104/link/linkends.h"
#include "tests/zel104/link/rawpeer.h"

#include <benchmark/benchmark.h>

#include <ctime>
#include <thread>

namespace {

void BM_Zel104ParseAndSummarise(benchmark::State& state)
{
    std::vector<uint8_t> stream;
    for (uint16_t i = 0; i < 64; ++i) {
        const std::vector<uint8_t> apdu = zel104test::Apdu::I(i, i, zel104test::Apdu::TestAsdu(uint8_t(i)));
        stream.insert(stream.end(), apdu.begin(), apdu.end());
        const std::vector<uint8_t> ack = zel104test::Apdu::S(i);
        stream.insert(stream.end(), ack.begin(), ack.end());
    }
    Zel104::ProtocolConfig config;
    Zel104::CZel104Frame frame(&config);
    int64_t frames = 0;
    for (auto _ : state) {
        frame.Reset();
        for (uint8_t octet : stream) {
            // The parser gets one octet per call, so the figure includes the per-call cost of
            // building a frame from single octets.
            if (frame.Parse(&octet, 1) == kFrameIncomplete)
                continue;
            benchmark::DoNotOptimize(frame.GetSummary());
            // Resetting after each complete APDU makes the next octet start a new frame.
            frame.Reset();
            ++frames;
        }
    }
    // frames adds up the APDUs of every iteration, so the reported rate is APDUs per second.
    state.SetItemsProcessed(frames);
}
BENCHMARK(BM_Zel104ParseAndSummarise);

void BM_Zel104IFramesOneWay(benchmark::State& state)
{
    zel104test::CLinkPair pair(false);
    if (!pair.Start()) {
        state.SkipWithError("the two ends did not start");
        return;
    }
    const std::vector<uint8_t> bytes = zel104test::Apdu::TestAsdu();
    const CDataNode asdu(CTimeVal(), bytes.data(), uint32_t(bytes.size()), kUndetermined);
    constexpr int kBatch = 5000;
    int64_t frames = 0;
    for (auto _ : state) {
        // The taker runs alongside the queuing loop and stops early if TakeAsdu returns 0 or less.
        // The batch is still counted in full.
        std::thread take([&] {
            for (int i = 0; i < kBatch; ++i) {
                CDataNode out;
                if (pair.server.TakeAsdu(out, 10000) <= 0)
                    return;
            }
        });
        for (int i = 0; i < kBatch; ++i)
            pair.client.QueueAsdu(asdu, 10000);
        take.join();
        frames += kBatch;
    }
    state.SetItemsProcessed(frames);
}
BENCHMARK(BM_Zel104IFramesOneWay)->Unit(benchmark::kMillisecond)->UseRealTime();

double ProcessCpuSeconds()
{
    timespec t{};
    // CLOCK_PROCESS_CPUTIME_ID adds up the CPU time of every thread of the process, including any
    // threads the pair runs.
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Percent of one core the process spends while a connected pair idles for 10 s.
void BM_Zel104IdlePairCpu(benchmark::State& state)
{
    zel104test::CLinkPair pair(false);
    if (!pair.Start()) {
        state.SkipWithError("the two ends did not start");
        return;
    }
    double percent = 0;
    for (auto _ : state) {
        const double before = ProcessCpuSeconds();
        std::this_thread::sleep_for(std::chrono::seconds(10));
        // For example, 0.05 s of CPU over the 10 s sleep gives 0.5 percent.
        percent = (ProcessCpuSeconds() - before) / 10.0 * 100.0;
    }
    state.counters["cpu_percent_of_one_core"] = percent;
}
BENCHMARK(BM_Zel104IdlePairCpu)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
