// The host's record path: frames through the callback sink with page writes, opening a
// record file of ten million frames and reading random pages of it, and the time and
// text searches over a million frames.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "host/sink/callback.h"
#include "host/store/pagestore.h"
#include "bench/framemix.h"
#include "tests/common/tshark.h"

namespace {

using benchframes::FrameMix;

// Discards the sink's notifications, so only the record path is measured.
class CNullPoster : public ISinkPoster {
public:
    void Post(uint32_t) override {}
    void Tell(const char*) override {}
};

void BM_OnCommData101Mix(benchmark::State& state)
{
    TsharkTest::CTempDir dir;
    CNullPoster poster;
    CallBack sink(&poster);
    sink.Attach(dir.Path() + "/");
    std::vector<CDataNode> frames = FrameMix();
    CTimeVal time(1700000000, 0);
    size_t n = 0;
    for (auto _ : state) {
        CDataNode& frame = frames[n % frames.size()];
        // Microseconds advance with n and wrap every million, while seconds stay fixed: n =
        // 1000005 gives 1700000000 s and 5 µs.
        time.m_microseconds = int32_t(n % 1000000);
        frame.m_time = time;
        sink.OnCommData(&frame);
        ++n;
    }
    // Flushed after the timed loop, so pages still buffered are written but are not part of the
    // measured time.
    sink.FlushPages();
    state.SetItemsProcessed(int64_t(n));
    // kIsRate divides by the elapsed seconds, so n * 60 divided by seconds reads as frames per
    // minute.
    state.counters["frames_per_minute"] = benchmark::Counter(double(n) * 60, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_OnCommData101Mix);

constexpr uint32_t kBigFileFrames = 10000000;

// Writes the ten-million-frame file once for the program.
const std::string& BigFile()
{
    static TsharkTest::CTempDir dir;
    // Built once per program; the first caller pays for writing the ten million frames.
    static const std::string path = [] {
        const std::string file = dir.Path() + "/big.data";
        CPageStore store;
        store.Open(file.c_str());
        std::vector<CDataNode> frames = FrameMix();
        for (uint32_t i = 0; i < kBigFileFrames; ++i) {
            CDataNode& frame = frames[i % frames.size()];
            // One frame per millisecond: i = 2500 gives second 1700000002 and 500000 µs.
            frame.m_time = CTimeVal(int32_t(1700000000 + i / 1000), int32_t(i % 1000 * 1000));
            store.Append(frame, nullptr, nullptr);
        }
        return file;
    }();
    return path;
}

long MaxResidentKilobytes()
{
    rusage usage = {};
    // On Linux ru_maxrss is in kilobytes and is the peak for the whole process, so it includes the
    // earlier writing of the file.
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

void BM_OpenTenMillionFrameFile(benchmark::State& state)
{
    const std::string& path = BigFile();
    for (auto _ : state) {
        CPageStore store;
        benchmark::DoNotOptimize(store.OpenReadOnly(path.c_str()));
        // Set inside the loop, so the count from the last iteration is the one reported.
        state.counters["pages"] = store.GetPageCount();
    }
    state.counters["max_rss_kb"] = double(MaxResidentKilobytes());
}
BENCHMARK(BM_OpenTenMillionFrameFile)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ReadRandomPageOfTenMillionFrameFile(benchmark::State& state)
{
    const std::string& path = BigFile();
    CPageStore store;
    store.OpenReadOnly(path.c_str());
    std::mt19937 random(7);
    // Picks page indexes from 0 to count - 1 with a fixed seed, so every run reads the same pages.
    std::uniform_int_distribution<int> pick(0, store.GetPageCount() - 1);
    CDataNode record;
    for (auto _ : state) {
        const int page = pick(random);
        const int count = store.GetRecordCount(page);
        benchmark::DoNotOptimize(store.GetRecord(page, count - 1, record));
    }
    state.counters["max_rss_kb"] = double(MaxResidentKilobytes());
}
BENCHMARK(BM_ReadRandomPageOfTenMillionFrameFile)->Unit(benchmark::kMillisecond)->Iterations(10);

// A sink holding a million frames, one per millisecond.
CallBack& MillionFrameSink()
{
    static TsharkTest::CTempDir dir;
    static CNullPoster poster;
    static CallBack sink(&poster);
    // A static set by a lambda, so the sink is attached and filled only on the first call,
    // although both search benchmarks use it.
    static const bool filled = [] {
        sink.Attach(dir.Path() + "/");
        benchframes::ReportFrames(sink, 1000000);
        return true;
    }();
    (void)filled;
    return sink;
}

void BM_LocateFrameInAMillionFrames(benchmark::State& state)
{
    CallBack& sink = MillionFrameSink();
    std::mt19937 random(11);
    std::uniform_int_distribution<int32_t> pick(0, 999);
    for (auto _ : state) {
        int page = 0;
        int index = 0;
        // Picks a random second within the million frames' span, which is 1000 seconds at one
        // frame per millisecond, with 500 in the sub-second field.
        benchmark::DoNotOptimize(sink.LocateFrame(CTimeVal(1700000000 + pick(random), 500), -1000, &page, &index));
    }
}
BENCHMARK(BM_LocateFrameInAMillionFrames)->Unit(benchmark::kMicrosecond);

void BM_FindFramesInAMillionFrames(benchmark::State& state)
{
    CallBack& sink = MillionFrameSink();
    std::vector<FrameSearchHit> hits;
    for (auto _ : state) {
        // A byte text no frame holds: every record of every page is compared.
        benchmark::DoNotOptimize(sink.FindFrames(nullptr, nullptr, nullptr, " 77 77", hits));
    }
}
BENCHMARK(BM_FindFramesInAMillionFrames)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace
