// Recorded-frame analysis of the IEC 101 protocol object over a realistic mix of 12,000
// distinct frames: interrogation answers of single points and normalised values in
// sequence, short floats with addresses, spontaneous single points with CP56Time2a time
// tags, clock synchronisation and the fixed frames of polling. Each run describes (every
// node's name and text read, then the tree released), feeds the points, does both, or
// extracts with both filters. Every heap block is counted: allocations per frame and the
// peak of live bytes above the level before the run are reported with the rates.
#include "bench/benchmaster.h"
#include "framework/param.h"
#include "tests/common/ft12frame.h"
#include "zel101/asdu/asdunames.h"
#include "zel101/asdu/controlasdu.h"
#include "zel101/asdu/monitorasdu.h"

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

// The C library's own allocator, under the names glibc exports it by.
extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void __libc_free(void* block);
}

namespace {

// Plain counters: the benchmark runs on one thread and starts none.
int64_t g_allocations = 0;
int64_t g_liveBytes = 0;
int64_t g_peakBytes = 0;

void* Counted(void* block)
{
    if (block != nullptr) {
        ++g_allocations;
        g_liveBytes += int64_t(malloc_usable_size(block));
        g_peakBytes = std::max(g_peakBytes, g_liveBytes);
    }
    return block;
}

void Uncount(void* block)
{
    if (block != nullptr)
        g_liveBytes -= int64_t(malloc_usable_size(block));
}

}  // namespace

// Every heap block of the process, operator new's included, goes through these.
extern "C" {
void* malloc(size_t size)
{
    return Counted(__libc_malloc(size));
}
void* calloc(size_t count, size_t size)
{
    return Counted(__libc_calloc(count, size));
}
void* realloc(void* block, size_t size)
{
    Uncount(block);
    return Counted(__libc_realloc(block, size));
}
void* memalign(size_t alignment, size_t size)
{
    return Counted(__libc_memalign(alignment, size));
}
void* aligned_alloc(size_t alignment, size_t size)
{
    return Counted(__libc_memalign(alignment, size));
}
int posix_memalign(void** out, size_t alignment, size_t size)
{
    void* block = Counted(__libc_memalign(alignment, size));
    if (block == nullptr)
        return ENOMEM;
    *out = block;
    return 0;
}
void free(void* block)
{
    Uncount(block);
    __libc_free(block);
}
}

namespace {

using namespace Zel101;

constexpr int kFrames = 12000;
constexpr int32_t kFirstSecond = 1781600000;  // a June afternoon: daylight saving in force where it applies

struct Mix {
    std::vector<CDataNode> m_records;
    int64_t m_bytes = 0;
};

void Add(Mix& mix, const ProtocolConfig& config, uint8_t control, Zel101Asdu* asdu, const CTimeVal& time)
{
    const std::vector<uint8_t> frame = zel101test::EncodeFrame(config, control, 1, asdu);
    mix.m_records.emplace_back(time, frame.data(), uint32_t(frame.size()), kUplink);
    mix.m_bytes += int64_t(frame.size());
}

// Ten frames per step: three fixed, one answer each of types 1, 9 and 13, three
// spontaneous type 30 and one clock synchronisation; values, addresses and times move
// with the step so that no two frames are alike.
const Mix& GetMix()
{
    static const Mix mix = [] {
        Mix built;
        const ProtocolConfig config;
        for (int step = 0; built.m_records.size() < size_t(kFrames); ++step) {
            const CTimeVal now(kFirstSecond + step * 17 / 10, (step * 7919) % 1000000);
            const uint8_t fcb = uint8_t((step & 1) << 5);
            Add(built, config, uint8_t(0x5B ^ fcb), nullptr, now);
            Add(built, config, 0x00, nullptr, now);

            YXAsdu<TypeId::kSinglePoint> points(&config);
            points.SetCause(Cause::kInterrogated);
            for (uint32_t i = 0; i < 100; ++i)
                points.AddObject(1 + i, ((i + uint32_t(step)) % 3) == 0);
            points.m_vsq = 0x80 | 100;
            Add(built, config, 0x08, &points, now);

            YCAsdu<TypeId::kNormalised> normalised(&config);
            normalised.SetCause(Cause::kInterrogated);
            for (uint32_t i = 0; i < 30; ++i)
                normalised.AddObject(0x4001 + i, double(step % 1000) * 30 + i);
            normalised.m_vsq = 0x80 | 30;
            Add(built, config, 0x08, &normalised, now);

            YCAsdu<TypeId::kShortFloat> floats(&config);
            floats.SetCause(Cause::kSpontaneous);
            for (uint32_t i = 0; i < 12; ++i)
                floats.AddObject(0x4101 + (uint32_t(step) * 5 + i * 7) % 200, 0.25 * (step + i));
            floats.m_vsq = 12;
            Add(built, config, 0x28, &floats, now);

            for (int e = 0; e < 3; ++e) {
                YXAsdu<TypeId::kSinglePointCp56> event(&config);
                event.SetCause(Cause::kSpontaneous);
                for (int k = 0; k < 2 + e; ++k) {
                    YXObject* object = event.AddObject(uint32_t(1 + (step * 3 + e * 11 + k) % 100), (k + e) % 2 == 0);
                    object->m_time.SetTime(CTimeVal(now.m_seconds - k - e, (step * 131 + k) % 1000 * 1000));
                }
                event.m_vsq = uint8_t(2 + e);
                Add(built, config, 0x28, &event, now);
            }
            Add(built, config, 0x09, nullptr, now);

            SynClockAsdu clock(&config);
            clock.m_time.SetTime(now);
            Add(built, config, 0x73, &clock, now);
        }
        return built;
    }();
    return mix;
}

// Reads every name and text of the tree, then releases it.
int64_t ReadTree(IParam* node)
{
    int64_t size = int64_t(std::strlen(node->GetName())) + int64_t(std::strlen(node->GetText()));
    const int32_t count = node->GetChildCount();
    for (int32_t i = 0; i < count; ++i)
        size += ReadTree(node->GetChild(i));
    return size;
}

struct NodeCount {
    int64_t m_nodes = 0;
    int64_t m_textBytes = 0;
};

void CountTree(IParam* node, NodeCount& count)
{
    ++count.m_nodes;
    count.m_textBytes += int64_t(std::strlen(node->GetText()));
    for (int32_t i = 0; i < node->GetChildCount(); ++i)
        CountTree(node->GetChild(i), count);
}

// Runs one pass of the operation over the mix per iteration and reports the counters.
template <class Operation>
void RunMix(benchmark::State& state, Operation operation)
{
    const Mix& mix = GetMix();
    std::vector<CDataNode> records = mix.m_records;
    // A first pass creates what lasts (the points of the fed device), so that only the
    // per-frame cost is counted.
    for (CDataNode& record : records)
        operation(record);
    const int64_t allocationsBefore = g_allocations;
    const int64_t liveBefore = g_liveBytes;
    g_peakBytes = liveBefore;
    for (auto _ : state) {
        for (CDataNode& record : records)
            operation(record);
    }
    const int64_t frames = state.iterations() * int64_t(records.size());
    state.SetItemsProcessed(frames);
    state.SetBytesProcessed(state.iterations() * mix.m_bytes);
    state.counters["allocs/frame"] = double(g_allocations - allocationsBefore) / double(frames);
    state.counters["peakKiB"] = double(g_peakBytes - liveBefore) / 1024.0;
}

void BM_Zel101AnalyseDescribe(benchmark::State& state)
{
    CBenchMaster* master = new CBenchMaster;
    int64_t read = 0;
    RunMix(state, [&](CDataNode& record) {
        IParam* tree = master->AnalyseFrame(kAnalyseDescribe, &record);
        read += ReadTree(tree);
        tree->Release();
    });
    NodeCount count;
    for (CDataNode& record : std::vector<CDataNode>(GetMix().m_records)) {
        IParam* tree = master->AnalyseFrame(kAnalyseDescribe, &record);
        CountTree(tree, count);
        tree->Release();
    }
    state.counters["nodes/frame"] = double(count.m_nodes) / kFrames;
    state.counters["textB/frame"] = double(count.m_textBytes) / kFrames;
    benchmark::DoNotOptimize(read);
    master->Release();
}
BENCHMARK(BM_Zel101AnalyseDescribe)->Unit(benchmark::kMillisecond);

void BM_Zel101AnalyseFeed(benchmark::State& state)
{
    CBenchMaster* master = new CBenchMaster;
    master->NewDevice();
    master->CommitNewDevice();
    RunMix(state, [&](CDataNode& record) { benchmark::DoNotOptimize(master->AnalyseFrame(kAnalyseApply, &record)); });
    master->Release();
}
BENCHMARK(BM_Zel101AnalyseFeed)->Unit(benchmark::kMillisecond);

void BM_Zel101AnalyseBoth(benchmark::State& state)
{
    CBenchMaster* master = new CBenchMaster;
    master->NewDevice();
    master->CommitNewDevice();
    int64_t read = 0;
    RunMix(state, [&](CDataNode& record) {
        IParam* tree = master->AnalyseFrame(kAnalyseDescribe | kAnalyseApply, &record);
        read += ReadTree(tree);
        tree->Release();
    });
    benchmark::DoNotOptimize(read);
    master->Release();
}
BENCHMARK(BM_Zel101AnalyseBoth)->Unit(benchmark::kMillisecond);

void BM_Zel101Extract(benchmark::State& state)
{
    CBenchMaster* master = new CBenchMaster;
    IFilter* asduFilter = master->CreateFilter(0);
    IFilter* infoFilter = master->CreateFilter(1);
    int64_t matched = 0;
    RunMix(state, [&](CDataNode& record) { matched += asduFilter->Extract(&record) + infoFilter->Extract(&record); });
    benchmark::DoNotOptimize(matched);
    asduFilter->Release();
    infoFilter->Release();
    master->Release();
}
BENCHMARK(BM_Zel101Extract)->Unit(benchmark::kMillisecond);

}  // namespace
