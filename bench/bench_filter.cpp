// The live filter with the real IEC 101 plug-in's filters, and export and playback of a
// million frames through a sink and its record file.
#include <benchmark/benchmark.h>

#include <dlfcn.h>

#include <string>
#include <vector>

#include "host/filter/livefilter.h"
#include "host/filter/recordfeed.h"
#include "host/sink/callback.h"
#include "host/store/pagestore.h"
#include "tests/common/fakeprotocol.h"
#include "tests/common/testpath.h"
#include "tests/common/tshark.h"
#include "tests/filter/filterfakes.h"

namespace {

constexpr int kMillion = 1000000;

// A single-point report (type 1, cause 3) or an interrogation (type 100, cause 6).
std::vector<uint8_t> Frame(int n)
{
    // Even n gives a report that the benchmark's expression accepts and odd n an interrogation
    // that it rejects, so half the frames pass.
    const bool report = n % 2 == 0;
    return filtertest::Ft12(uint8_t(report ? 1 : 100), uint8_t(report ? 3 : 6), uint16_t(n), {uint8_t(report ? 1 : 20)});
}

IProtocol* Zel101()
{
    // Loaded once for the program; the result stays null when dlopen fails, and the benchmark
    // turns that into a skip.
    static IProtocol* protocol = [] {
        void* module = dlopen(TestPath(CORVEXA_ZEL101_PATH).c_str(), RTLD_NOW | RTLD_LOCAL);
        IProtocol* made = nullptr;
        if (module != nullptr)
            reinterpret_cast<GetProtocolInstanceFunc>(dlsym(module, kProtocolEntryName))(&made, kProtocolMonitor);
        return made;
    }();
    return protocol;
}

void BM_LiveFilter101(benchmark::State& state)
{
    IProtocol* protocol = Zel101();
    if (protocol == nullptr) {
        state.SkipWithError("Zel101.so not loaded");
        return;
    }
    CLiveFilter filter;
    filter.Attach(nullptr, protocol);
    const std::string expression = "(101asdu.type == 1 && 101asdu.cause == 3)";
    filter.SetExpression(&expression);
    std::vector<CDataNode> frames;
    // Only 1000 frames are built; the loop below reuses them by index modulo 1000.
    for (int i = 0; i < 1000; ++i) {
        const std::vector<uint8_t> bytes = Frame(i);
        frames.emplace_back(CTimeVal(1700000000, i), bytes.data(), uint32_t(bytes.size()), kUplink);
    }
    for (auto _ : state) {
        for (int i = 0; i < kMillion; ++i)
            filter.OnCommData(frames[size_t(i % 1000)], i / 1000, i % 1000);
    }
    state.SetItemsProcessed(state.iterations() * kMillion);
    filter.Detach();
}
// One iteration of a million frames is the measured unit, and items processed turn it into frames
// per second.
BENCHMARK(BM_LiveFilter101)->Unit(benchmark::kMillisecond)->Iterations(1);

// A record file of a million frames, written once per program.
const std::string& MillionFrameFile()
{
    static TsharkTest::CTempDir dir;
    // Static, so the million-frame file is written on the first call only and later runs reuse it;
    // dir is static too, so the file lives as long as the program.
    static const std::string path = [] {
        const std::string file = dir.Path() + "/million.data";
        CPageStore store;
        store.Open(file.c_str());
        for (int i = 0; i < kMillion; ++i) {
            const std::vector<uint8_t> bytes = Frame(i);
            // The second steps every 1000 frames and the last argument alternates between 0 and 1:
            // frame 2501 gets second 1700000002, 501 in the second field, and 1.
            CDataNode record(CTimeVal(1700000000 + i / 1000, i % 1000), bytes.data(), uint32_t(bytes.size()), i % 2);
            int page = 0;
            int index = 0;
            store.Append(record, &page, &index);
        }
        store.Close();
        return file;
    }();
    return path;
}

void BM_PlaybackAndExportAMillionFrames(benchmark::State& state)
{
    const std::string& file = MillionFrameFile();
    fakeproto::CFakeProtocol protocol;
    for (auto _ : state) {
        // A fresh directory for each iteration keeps the sink's pages and the export of earlier
        // iterations out of the figures.
        TsharkTest::CTempDir dir;
        CallBack sink;
        sink.Attach(dir.Path() + "/");
        std::string error;
        // Timed by hand so that playback and export are reported apart, as two counters.
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(PlayRecordFile(file, sink, protocol, FrameTimeRange(), error));
        const auto played = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(ExportFrames(sink, ExportRange(), dir.Path() + "/million.txt", error));
        const auto exported = std::chrono::steady_clock::now();
        state.counters["playback_s"] = std::chrono::duration<double>(played - start).count();
        state.counters["export_s"] = std::chrono::duration<double>(exported - played).count();
    }
}
BENCHMARK(BM_PlaybackAndExportAMillionFrames)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
