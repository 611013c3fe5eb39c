// The record store: what a frame costs in a run, with its share of the page commits; and
// at its edges: frames appended while the record file nears and reaches its 2 GB size
// limit, and frames refused while the unwritten pages are at their memory limit with
// twelve thousand pages listed.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <ctime>
#include <string>
#include <vector>

#include "host/store/pagestore.h"
#include "tests/common/tshark.h"

namespace {

constexpr uint32_t kBigFrame = 2000;
constexpr uint32_t kLinkFrame = 30;
constexpr uint64_t kSizeLimit = 0x7FFFFFFF;
// Where the timed part begins: this far below the limit.
constexpr uint64_t kNearLimit = 24ull << 20;
constexpr int kPagesListed = 12000;

CDataNode Frame(uint32_t i, uint32_t length)
{
    std::vector<uint8_t> data(length, uint8_t(i));
    CDataNode frame(CTimeVal(int32_t(1700000000 + i / 1000), int32_t(i % 1000 * 1000)), data.data(), length, 1);
    frame.SetText(ShardBufNode("I帧"));
    return frame;
}

double ThreadCpuSeconds()
{
    timespec now = {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

uint64_t FileSize(const std::string& path)
{
    struct stat info = {};
    return stat(path.c_str(), &info) == 0 ? uint64_t(info.st_size) : 0;
}

// Frames of 30 bytes with a summary, as a link reports them, appended to a new record
// file: a page is committed every 1000 frames.
void BM_AppendFrames(benchmark::State& state)
{
    TsharkTest::CTempDir dir;
    const std::string path = dir.Path() + "/frames.data";
    CPageStore store;
    store.Open(path.c_str());
    const CDataNode frame = Frame(0, kLinkFrame);
    for (auto _ : state)
        store.Append(frame, nullptr, nullptr);
    store.Flush(false);
    state.counters["pages"] = store.GetPageCount();
    state.counters["file_mb"] = double(FileSize(path)) / (1 << 20);
}
BENCHMARK(BM_AppendFrames)->Iterations(500000)->Unit(benchmark::kMicrosecond);

// Frames of 2000 bytes appended from 24 MB below the 2 GB limit to well past it: what a
// frame costs while the file nears the limit and once it is there.
void BM_AppendNearTheSizeLimit(benchmark::State& state)
{
    TsharkTest::CTempDir dir;
    const std::string path = dir.Path() + "/limit.data";
    CPageStore store;
    store.Open(path.c_str());
    const CDataNode big = Frame(0, kBigFrame);
    while (FileSize(path) + kNearLimit < kSizeLimit)
        store.Append(big, nullptr, nullptr);
    store.Flush(false);
    uint64_t refused = 0;
    // Wall and thread CPU seconds, and frames, while nearing the limit [0] and past it [1].
    double wall[2] = {};
    double cpu[2] = {};
    uint64_t frames[2] = {};
    for (auto _ : state) {
        const int past = FileSize(path) + 2 * CRecordPage::kCapacity * kBigFrame < kSizeLimit ? 0 : 1;
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = ThreadCpuSeconds();
        refused += store.Append(big, nullptr, nullptr) ? 0 : 1;
        cpu[past] += ThreadCpuSeconds() - cpuStart;
        wall[past] += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ++frames[past];
    }
    for (int past = 0; past < 2; ++past) {
        const std::string when = past ? "past" : "near";
        state.counters["us_wall_" + when] = frames[past] ? wall[past] * 1e6 / double(frames[past]) : 0;
        state.counters["us_cpu_" + when] = frames[past] ? cpu[past] * 1e6 / double(frames[past]) : 0;
    }
    state.counters["frames_refused"] = double(refused);
    state.counters["file_mb"] = double(FileSize(path)) / (1 << 20);
    rusage usage = {};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["max_rss_mb"] = double(usage.ru_maxrss) / 1024;
}
// 24 MB below the limit at 2 KB a frame, then 40,000 frames past it.
BENCHMARK(BM_AppendNearTheSizeLimit)->Iterations(52000)->Unit(benchmark::kMicrosecond);

// A file of 12,000 pages whose writing then fails (the file size limit of the process),
// with the unwritten pages at their memory limit: every further frame is refused.
void BM_RefuseWithTwelveThousandPages(benchmark::State& state)
{
    TsharkTest::CTempDir dir;
    const std::string path = dir.Path() + "/refuse.data";
    CPageStore store;
    store.Open(path.c_str());
    const CDataNode small = Frame(0, 2);
    for (int n = 0; n < kPagesListed * CRecordPage::kCapacity; ++n)
        store.Append(small, nullptr, nullptr);
    store.Flush(false);
    struct rlimit saved = {};
    getrlimit(RLIMIT_FSIZE, &saved);
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = saved;
    limited.rlim_cur = FileSize(path);
    setrlimit(RLIMIT_FSIZE, &limited);
    store.SetUnwrittenLimit(1);
    // The page begun here cannot be written; the next one is refused.
    for (int n = 0; n < 2 * CRecordPage::kCapacity; ++n)
        store.Append(small, nullptr, nullptr);
    uint64_t refused = 0;
    for (auto _ : state)
        refused += store.Append(small, nullptr, nullptr) ? 0 : 1;
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    state.counters["pages"] = store.GetPageCount();
    state.counters["refused"] = double(refused);
}
BENCHMARK(BM_RefuseWithTwelveThousandPages)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
