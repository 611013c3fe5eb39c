// Record files when writing fails: frames go through the real callback sink, page store
// and compound-file layer, and the failures come from below the compound-file layer (a
// disk whose room the test sets) or from a lowered size limit; last, a real full disk on
// a small tmpfs. Every case ends with olefile and our reader opening the file and the
// frames in it being exactly those the sink says it stored.
#include <gtest/gtest.h>

#include <malloc.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "host/sink/callback.h"
#include "host/store/compoundio.h"
#include "host/store/storetexts.h"
#include "tests/host/sinktest.h"
#include "tests/host/storetest.h"

namespace {

using namespace sinktest;
using namespace storetest;

constexpr uint64_t kNoLimit = std::numeric_limits<uint64_t>::max();

// A disk below the compound-file layer: writes and extensions that would end past the
// room fill what room there is and then fail with ENOSPC, as on a full file system.
class CTestDisk {
public:
    CTestDisk() { SetCompoundFileIo(&m_io); }
    ~CTestDisk() { SetCompoundFileIo(nullptr); }
    CTestDisk(const CTestDisk&) = delete;
    CTestDisk& operator=(const CTestDisk&) = delete;

    static void SetRoom(uint64_t end) { s_room = end; }
    void SetSizeLimit(uint64_t bytes) { m_io.sizeLimit = bytes; }

private:
    static ssize_t Write(int fd, const void* data, size_t n, off_t offset)
    {
        const uint64_t room = s_room;
        if (uint64_t(offset) >= room) {
            errno = ENOSPC;
            return -1;
        }
        return ::pwrite(fd, data, size_t(std::min<uint64_t>(n, room - uint64_t(offset))), offset);
    }
    static int Truncate(int fd, off_t length)
    {
        if (uint64_t(length) > s_room) {
            errno = ENOSPC;
            return -1;
        }
        return ::ftruncate(fd, length);
    }

    static inline std::atomic<uint64_t> s_room{kNoLimit};
    CompoundFileIo m_io{Write, Truncate, SystemCompoundFileIo().sizeLimit};
};

uint64_t FileSize(const std::string& path)
{
    struct stat info = {};
    return stat(path.c_str(), &info) == 0 ? uint64_t(info.st_size) : 0;
}

bool Exists(const std::string& path)
{
    struct stat info = {};
    return stat(path.c_str(), &info) == 0;
}

// Frame `id`: its number in the first four bytes, `length` bytes in all.
CDataNode NumberedFrame(uint32_t id, uint32_t length)
{
    std::vector<uint8_t> data(std::max<uint32_t>(length, 4), uint8_t(id));
    std::memcpy(data.data(), &id, 4);
    CDataNode frame(CTimeVal(int32_t(1700000000 + id / 1000), int32_t(id % 1000 * 1000)), data.data(),
                    uint32_t(data.size()), 1);
    frame.SetText(ShardBufNode("I帧"));
    return frame;
}

uint32_t FrameNumber(const CDataNode& frame)
{
    uint32_t id = 0;
    std::memcpy(&id, frame.GetData(), std::min<uint32_t>(4, frame.GetLength()));
    return id;
}

// What our reader finds in a record file: the frame numbers in page order; false when it
// refuses the file. The file is read from a copy, as the run's store holds the original.
bool ReadFrameNumbers(const std::string& path, std::vector<uint32_t>& numbers)
{
    numbers.clear();
    CTempDir folder;
    const std::string copy = folder.Path() + "/copy.data";
    {
        std::ifstream in(path, std::ios::binary);
        std::ofstream out(copy, std::ios::binary | std::ios::trunc);
        out << in.rdbuf();
    }
    CPageStore store;
    const bool opened = store.OpenReadOnly(copy.c_str()) && !store.TakeFailure();
    CDataNode record;
    for (int page = 0; opened && page < store.GetPageCount(); ++page) {
        for (int i = 0; store.GetRecord(page, i, record); ++i)
            numbers.push_back(FrameNumber(record));
    }
    return opened;
}

int OlefileFrames(const OleView& view)
{
    int frames = 0;
    for (const auto& [name, count] : view.pageCounts)
        frames += count;
    return frames;
}

// The numbers a file holds must rise: each stored frame once, in the order reported.
bool Rising(const std::vector<uint32_t>& numbers)
{
    for (size_t i = 1; i < numbers.size(); ++i) {
        if (numbers[i] <= numbers[i - 1])
            return false;
    }
    return true;
}

// Reports numbered frames. As the GUI thread does, the record-file messages are taken,
// so each is posted anew.
void ReportFrames(CallBack& sink, uint32_t& next, uint32_t count, uint32_t length)
{
    for (uint32_t i = 0; i < count; ++i) {
        CDataNode frame = NumberedFrame(next++, length);
        sink.OnCommData(&frame);
        for (uint32_t message : {kMsgRecordFileInvalid, kMsgFramesNotStored, kMsgRecordFileFull})
            sink.TakeMessage(message);
    }
}

class RecordFailureTest : public testing::Test {
protected:
    void SetUp() override
    {
        CTestDisk::SetRoom(kNoLimit);
        CPageStore::Limits limits;
        limits.retryInterval = std::chrono::milliseconds(0);
        m_sink.SetStoreLimits(limits);
        StartRun();
    }
    void TearDown() override { CTestDisk::SetRoom(kNoLimit); }

    void StartRun()
    {
        m_sink.Attach(m_dir.Path() + "/");
        m_path = m_sink.GetRecordFilePath();
        m_next = 0;
        m_start = m_sink.GetByteCounters();
    }

    void Report(uint32_t count, uint32_t length) { ReportFrames(m_sink, m_next, count, length); }

    std::vector<std::string> OutputTexts()
    {
        std::vector<std::string> texts;
        OutputRecord line;
        for (int i = 0; m_sink.GetOutput(i, line); ++i)
            texts.emplace_back(line.m_text.c_str());
        return texts;
    }

    // Ends the run (the store closes its file) and checks the file with olefile and our
    // reader against what the sink says it stored.
    void CheckFileHoldsWhatTheSinkStored(const char* name)
    {
        m_sink.FlushPages();
        m_sink.Attach(m_dir.Path() + "/next/");
        const ByteCounters counters = m_sink.GetByteCounters();
        ASSERT_EQ(counters.frames - m_start.frames, m_next) << name;
        const uint64_t stored = m_next - (counters.framesNotStored - m_start.framesNotStored);
        const OleView view = ReadWithOlefile(m_path);
        ASSERT_TRUE(view.ok) << name << "\n" << view.output.substr(0, 2000);
        EXPECT_EQ(uint64_t(OlefileFrames(view)), stored) << name;
        std::vector<uint32_t> numbers;
        ASSERT_TRUE(ReadFrameNumbers(m_path, numbers)) << name;
        EXPECT_EQ(numbers.size(), stored) << name;
        EXPECT_TRUE(Rising(numbers)) << name;
    }

    // While the run holds the file: it opens as it is, with every page up to the first
    // one missing, whose frames start at 0 and follow each other.
    void CheckFileOpensMidRun(const char* name, size_t atLeast)
    {
        const OleView view = ReadWithOlefile(m_path);
        ASSERT_TRUE(view.ok) << name << "\n" << view.output.substr(0, 2000);
        std::vector<uint32_t> numbers;
        ASSERT_TRUE(ReadFrameNumbers(m_path, numbers)) << name;
        EXPECT_EQ(numbers.size(), size_t(OlefileFrames(view))) << name;
        EXPECT_GE(numbers.size(), atLeast) << name;
        for (size_t i = 0; i < numbers.size(); ++i)
            ASSERT_EQ(numbers[i], i) << name;
    }

    CTempDir m_dir;
    CTestDisk m_disk;
    CRecordingPoster m_poster;
    CallBack m_sink{&m_poster};
    std::string m_path;
    uint32_t m_next = 0;
    ByteCounters m_start;
};

TEST_F(RecordFailureTest, RunStartingOnAFullDiskLeavesNoFileAndKeepsItsFramesUntilSpaceIsBack)
{
    CTestDisk::SetRoom(0);
    Report(2500, 20);
    EXPECT_FALSE(Exists(m_path)) << "a file that could not be made is not left behind";
    EXPECT_EQ(m_poster.Count(kMsgRecordFileInvalid), 1u);
    EXPECT_EQ(m_sink.GetByteCounters().framesNotStored, 0u);
    EXPECT_EQ(m_sink.GetPageCount(), 3);
    CTestDisk::SetRoom(kNoLimit);
    Report(1000, 20);
    const std::vector<std::string> outputs = OutputTexts();
    EXPECT_EQ(std::count(outputs.begin(), outputs.end(), StoreText::kRecordingResumed), 1);
    CheckFileHoldsWhatTheSinkStored("full at the start");
    EXPECT_EQ(m_sink.GetByteCounters().framesNotStored, 0u);
}

TEST_F(RecordFailureTest, FailedPagesAreWrittenInOrderOnceSpaceIsBack)
{
    struct Case {
        const char* name;
        uint32_t bigLength; // the frames of the page that fails
        uint64_t room;      // beyond the file's size when that page is due
    };
    const std::vector<Case> cases = {
        {"no room at all", 20, 0},
        // A page of small frames after it would fit: it must wait for the big one.
        {"room for a smaller page only", 400, 64 << 10},
    };
    for (const Case& c : cases) {
        StartRun();
        Report(3000, 20);
        Report(1000, c.bigLength);
        CTestDisk::SetRoom(FileSize(m_path) + c.room);
        Report(1, 4);
        EXPECT_EQ(m_poster.Count(kMsgRecordFileInvalid), size_t(&c - cases.data() + 1)) << c.name;
        Report(2000, 4);
        CheckFileOpensMidRun(c.name, 3000);
        CTestDisk::SetRoom(kNoLimit);
        Report(1000, 20);
        CheckFileHoldsWhatTheSinkStored(c.name);
        EXPECT_EQ(m_sink.GetByteCounters().framesNotStored, m_start.framesNotStored) << c.name;
    }
}

TEST_F(RecordFailureTest, CapReachedThenSpaceBackStoresFramesAgainAndSaysSoOnce)
{
    CPageStore::Limits limits;
    limits.unwrittenBytes = 256 << 10;
    limits.retryInterval = std::chrono::milliseconds(0);
    m_sink.SetStoreLimits(limits);
    Report(2000, 20);
    CTestDisk::SetRoom(FileSize(m_path));
    Report(5000, 20);
    ByteCounters counters = m_sink.GetByteCounters();
    EXPECT_GT(counters.framesNotStored, 0u);
    EXPECT_EQ(m_poster.Count(kMsgFramesNotStored), 1u);
    CheckFileOpensMidRun("cap reached", 1000);
    CTestDisk::SetRoom(kNoLimit);
    const uint64_t refused = counters.framesNotStored;
    Report(3000, 20);
    counters = m_sink.GetByteCounters();
    EXPECT_EQ(counters.framesNotStored, refused) << "frames are stored again as soon as the file can be written";
    const std::vector<std::string> outputs = OutputTexts();
    EXPECT_EQ(std::count(outputs.begin(), outputs.end(), StoreText::kRecordingResumed), 1);
    CheckFileHoldsWhatTheSinkStored("cap then space back");
    EXPECT_EQ(m_sink.GetByteCounters().framesNotStored, refused);
}

TEST_F(RecordFailureTest, SizeLimitCompletesTheFileAndCountsLaterFramesAtOnce)
{
    m_disk.SetSizeLimit(1 << 20);
    uint32_t reported = 0;
    while (m_poster.Count(kMsgRecordFileFull) == 0 && reported < 100000) {
        Report(1, 60);
        ++reported;
    }
    ASSERT_EQ(m_poster.Count(kMsgRecordFileFull), 1u);
    EXPECT_EQ(m_poster.Count(kMsgRecordFileInvalid), 0u) << "the limit is not a damaged file";
    EXPECT_EQ(m_poster.Count(kMsgFramesNotStored), 0u) << "nor a full memory";
    const uint64_t given = m_sink.GetByteCounters().framesNotStored;
    EXPECT_GT(given, 0u) << "the page that did not fit is counted";
    for (int i = 0; i < 3; ++i) {
        Report(1, 60);
        EXPECT_EQ(m_sink.GetByteCounters().framesNotStored, given + uint64_t(i) + 1);
    }
    CheckFileOpensMidRun("at the limit", 1000);
    EXPECT_LE(FileSize(m_path), uint64_t(1 << 20));
    m_sink.FlushPages();
    const std::vector<std::string> outputs = OutputTexts();
    ASSERT_FALSE(outputs.empty());
    EXPECT_EQ(outputs.back(), FormatString(StoreText::kFramesNotStoredCount, static_cast<unsigned long long>(given + 3),
                                           0ull));
    CheckFileHoldsWhatTheSinkStored("size limit");
}

TEST(RecordStoreMemory, CapCountsWhatTheKeptFramesTakeOfTheHeap)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's heap is not the one the count describes";
#else
    struct Case {
        uint32_t length;
        const char* summary;
    };
    for (const Case& c : std::vector<Case>{{6, "S"}, {60, "I帧 总召唤"}, {600, ""}}) {
        CTempDir dir;
        CPageStore store;
        EXPECT_FALSE(store.Open((dir.Path() + "/missing/run.data").c_str()));
        const CDataNode frame = MakeRecord(1, c.length, c.summary);
        const size_t before = mallinfo2().uordblks;
        for (int i = 0; i < 20 * CRecordPage::kCapacity; ++i)
            ASSERT_TRUE(store.Append(frame, nullptr, nullptr));
        const double used = double(mallinfo2().uordblks - before);
        const double counted = double(store.GetUnwrittenBytes());
        EXPECT_NEAR(counted / used, 1.0, 0.05) << c.length << " bytes: counted " << counted << ", used " << used;
        EXPECT_EQ(store.GetUnwrittenFrames(), 20u * CRecordPage::kCapacity);
    }
#endif
}

// A real full disk: a tmpfs of 4 MB filled by another file, then freed.
TEST(RecordFullDisk, SmallTmpfsFillsAndFreesAndTheFileHoldsWhatTheSinkStored)
{
    CTempDir dir;
    const std::string mountPoint = dir.Path() + "/disk";
    ASSERT_EQ(mkdir(mountPoint.c_str(), 0700), 0);
    if (mount("corvexa-test", mountPoint.c_str(), "tmpfs", 0, "size=4m") != 0)
        GTEST_SKIP() << "mounting a tmpfs is not permitted here: " << std::strerror(errno);
    struct Unmount {
        std::string path;
        ~Unmount() { umount2(path.c_str(), MNT_DETACH); }
    } unmount{mountPoint};
    const std::string filler = mountPoint + "/filler";
    const auto fill = [&filler] {
        std::ofstream out(filler, std::ios::binary | std::ios::app);
        const std::string block(4096, 'x');
        while (out.write(block.data(), std::streamsize(block.size())) && out.flush()) {
        }
    };
    CRecordingPoster poster;
    uint64_t stored = 0;
    std::string path;
    {
        CallBack sink(&poster);
        CPageStore::Limits limits;
        limits.retryInterval = std::chrono::milliseconds(0);
        sink.SetStoreLimits(limits);
        sink.Attach(mountPoint + "/");
        path = sink.GetRecordFilePath();
        fill();
        uint32_t next = 0;
        const auto report = [&](uint32_t count) { ReportFrames(sink, next, count, 40); };
        report(1500);
        EXPECT_EQ(poster.Count(kMsgRecordFileInvalid), 1u);
        EXPECT_TRUE(!Exists(path) || FileSize(path) == 0 || ReadWithOlefile(path).ok);
        unlink(filler.c_str());
        report(1500);
        ASSERT_TRUE(Exists(path));
        // Fill the disk again with the file open: the pages then wait in memory.
        fill();
        report(30000);
        EXPECT_GE(poster.Count(kMsgRecordFileInvalid), 2u);
        const OleView midRun = ReadWithOlefile(path);
        EXPECT_TRUE(midRun.ok) << midRun.output.substr(0, 2000);
        unlink(filler.c_str());
        report(1000);
        sink.FlushPages();
        sink.Attach(dir.Path() + "/");
        const ByteCounters counters = sink.GetByteCounters();
        EXPECT_EQ(counters.frames, next);
        stored = counters.frames - counters.framesNotStored;
        EXPECT_EQ(counters.framesNotStored, 0u);
    }
    const OleView view = ReadWithOlefile(path);
    ASSERT_TRUE(view.ok) << view.output.substr(0, 2000);
    EXPECT_EQ(uint64_t(OlefileFrames(view)), stored);
    std::vector<uint32_t> numbers;
    ASSERT_TRUE(ReadFrameNumbers(path, numbers));
    EXPECT_EQ(numbers.size(), stored);
    EXPECT_TRUE(Rising(numbers));
}

} // namespace
