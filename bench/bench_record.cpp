// The record store: what a frame costs in a run, with its share of the page commits; and
// at its edges: frames appended while the record file nears and reaches its 2 GB size
// limit, frames refused while the unwritten pages are at their memory limit with twelve
// thousand pages listed, the open of a file whose directory of pages is a list, and the
// open of a whole file of 200 MB that a run continues.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <ctime>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "host/store/compoundformat.h"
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

// A version-4 record file whose "PageStore" holds the pages 0 to n-1, each the right
// child of the one before: a tree of names in order, shaped as a list. Every page is one
// record, all of them in the same mini sector. Sectors: the FAT, the directory, the mini
// FAT, the mini stream.
void WriteListShapedFile(const std::string& path, uint32_t pages)
{
    using namespace CompoundFormat;
    constexpr uint32_t kSector = 1u << kShift4;
    constexpr uint32_t kPerSector = kSector / 4;
    constexpr uint32_t kPerDir = kSector / kEntrySize;
    const uint32_t dirSectors = (pages + 2 + kPerDir - 1) / kPerDir;
    uint32_t fatSectors = 1;
    while (fatSectors * kPerSector < fatSectors + dirSectors + 2)
        ++fatSectors;
    const uint32_t firstDir = fatSectors;
    const uint32_t miniFat = firstDir + dirSectors;
    const uint32_t miniStream = miniFat + 1;
    std::string file(size_t(miniStream + 2) * kSector, '\0');
    const auto at = [&file](size_t offset) { return reinterpret_cast<uint8_t*>(file.data() + offset); };
    const auto sector = [](uint32_t index) { return (size_t(index) + 1) * kSector; };

    std::copy(std::begin(kSignature), std::end(kSignature), at(0));
    Put16(at(kOffMinor), kMinorVersion);
    Put16(at(kOffMajor), 4);
    Put16(at(kOffByteOrder), kByteOrder);
    Put16(at(kOffSectorShift), kShift4);
    Put16(at(kOffMiniShift), kMiniSectorShift);
    Put32(at(kOffDirCount), dirSectors);
    Put32(at(kOffFatCount), fatSectors);
    Put32(at(kOffFirstDir), firstDir);
    Put32(at(kOffCutoff), kMiniCutoff);
    Put32(at(kOffFirstMiniFat), miniFat);
    Put32(at(kOffMiniFatCount), 1);
    Put32(at(kOffFirstDifat), kEndOfChain);
    for (uint32_t i = 0; i < kHeaderDifat; ++i)
        Put32(at(kOffDifat + 4 * i), i < fatSectors ? i : kFree);

    std::vector<uint32_t> fat(size_t(fatSectors) * kPerSector, kFree);
    for (uint32_t i = 0; i < fatSectors; ++i)
        fat[i] = kFatSector;
    for (uint32_t i = firstDir; i < miniFat; ++i)
        fat[i] = i + 1 < miniFat ? i + 1 : kEndOfChain;
    fat[miniFat] = kEndOfChain;
    fat[miniStream] = kEndOfChain;
    for (size_t i = 0; i < fat.size(); ++i)
        Put32(at(sector(0) + 4 * i), fat[i]);
    for (uint32_t i = 0; i < kPerSector; ++i)
        Put32(at(sector(miniFat) + 4 * i), i == 0 ? kEndOfChain : kFree);

    // The page: one record of one byte with an empty summary.
    std::string page;
    const auto put32 = [&page](uint32_t value) {
        for (int k = 0; k < 4; ++k)
            page.push_back(char(value >> (8 * k)));
    };
    for (uint32_t value : {CRecordPage::kMagic, 0u, 1u, 1700000000u, 0u, 2u})
        put32(value);
    page.append(2, '\0');
    page.push_back(1);
    put32(0);
    put32(1);
    page.push_back(char(0x68));
    std::copy(page.begin(), page.end(), file.begin() + long(sector(miniStream)));

    const auto entry = [&](uint32_t index, const std::string& name, uint8_t type, uint32_t right, uint32_t child,
                           uint32_t start, uint32_t size) {
        uint8_t* raw = at(sector(firstDir) + size_t(index) * kEntrySize);
        for (size_t k = 0; k < name.size(); ++k)
            Put16(raw + 2 * k, uint16_t(name[k]));
        Put16(raw + kEntNameLength, uint16_t(2 * name.size() + 2));
        raw[kEntType] = type;
        raw[kEntColor] = kBlack;
        Put32(raw + kEntLeft, kFree);
        Put32(raw + kEntRight, right);
        Put32(raw + kEntChild, child);
        Put32(raw + kEntStart, start);
        Put32(raw + kEntSize, size);
    };
    for (uint32_t index = 0; index < dirSectors * kPerDir; ++index) {
        uint8_t* raw = at(sector(firstDir) + size_t(index) * kEntrySize);
        Put32(raw + kEntLeft, kFree);
        Put32(raw + kEntRight, kFree);
        Put32(raw + kEntChild, kFree);
    }
    entry(0, "Root Entry", 5, kFree, 1, miniStream, kMiniSectorSize);
    entry(1, "PageStore", 1, kFree, 2, 0, 0);
    for (uint32_t k = 0; k < pages; ++k)
        entry(2 + k, "Page-" + std::to_string(k), 2, k + 1 < pages ? 3 + k : kFree, kFree, 0, uint32_t(page.size()));
    std::ofstream(path, std::ios::binary | std::ios::trunc) << file;
}

// Opening a file whose directory of pages is a list of 25,000 and of 100,000 entries
// (12.8 MB): the time grows in step with the entries.
void BM_OpenListShapedDirectory(benchmark::State& state)
{
    TsharkTest::CTempDir dir;
    const std::string path = dir.Path() + "/list.data";
    const auto pages = uint32_t(state.range(0));
    WriteListShapedFile(path, pages);
    for (auto _ : state) {
        CPageStore store;
        if (!store.OpenReadOnly(path.c_str()) || store.GetPageCount() != int(pages) || store.HasUncountedLoss()) {
            state.SkipWithError("the pages of the list are not all listed");
            break;
        }
    }
    state.counters["entries"] = pages;
    state.counters["file_mb"] = double(FileSize(path)) / 1e6;
}
BENCHMARK(BM_OpenListShapedDirectory)->Arg(25000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Seconds to read a file's octets from start to end, in blocks of a megabyte.
double ReadSeconds(const std::string& path)
{
    constexpr size_t kBlock = 1 << 20;
    std::vector<char> block(kBlock);
    const auto start = std::chrono::steady_clock::now();
    std::ifstream in(path, std::ios::binary);
    while (in.read(block.data(), std::streamsize(block.size())) || in.gcount() > 0) {
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Continuing a whole record file of 200 MB (link frames of 30 bytes, written by a run):
// the open for writing checks that every page reads whole. Beside it, the time to read
// the file's octets; read_ratio is the open's time over it, the least of each, so that
// other work on the machine weighs on neither.
void BM_ContinueWholeFile(benchmark::State& state)
{
    constexpr uint64_t kFileSize = 200ull << 20;
    TsharkTest::CTempDir dir;
    const std::string path = dir.Path() + "/whole.data";
    {
        CPageStore writer;
        writer.Open(path.c_str());
        const CDataNode frame = Frame(0, kLinkFrame);
        while (FileSize(path) < kFileSize) {
            for (int n = 0; n < CRecordPage::kCapacity; ++n)
                writer.Append(frame, nullptr, nullptr);
        }
    }
    double readSeconds = ReadSeconds(path);
    double openSeconds = std::numeric_limits<double>::max();
    int pages = 0;
    for (auto _ : state) {
        // The least of several reads: the file's octets as the open finds them, cached.
        readSeconds = std::min(readSeconds, ReadSeconds(path));
        const auto start = std::chrono::steady_clock::now();
        CPageStore store;
        if (!store.Open(path.c_str())) {
            state.SkipWithError("the whole file is not continued");
            break;
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        openSeconds = std::min(openSeconds, seconds);
        pages = store.GetPageCount();
    }
    state.counters["pages"] = pages;
    state.counters["file_mb"] = double(FileSize(path)) / (1 << 20);
    state.counters["read_ms"] = readSeconds * 1e3;
    state.counters["open_ms"] = openSeconds * 1e3;
    state.counters["read_ratio"] = openSeconds / readSeconds;
}
BENCHMARK(BM_ContinueWholeFile)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
