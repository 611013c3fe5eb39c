// Record files when writing fails: frames go through the real callback sink, page store
// and compound-file layer, and the failures come from below the compound-file layer (a
// disk whose room the test sets) or from a lowered size limit; then a real full disk on
// a small tmpfs; last, a run killed, or failing for good, at each of its writes in turn
// (the writes failing for good in parts, so that the program's shards share them).
// Every case ends with olefile and our reader opening the file and the frames in it
// being exactly those the sink says it stored.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <malloc.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "host/sink/callback.h"
#include "host/store/compoundio.h"
#include "host/store/storetexts.h"
#include "tests/host/cfbimage.h"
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
    CompoundFileIo m_io{Write, Truncate, SystemCompoundFileIo().fdatasync, SystemCompoundFileIo().publish,
                        SystemCompoundFileIo().sizeLimit};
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

    void StartRun() { StartRun(m_dir.Path()); }
    void StartRun(const std::string& folder)
    {
        m_sink.Attach(folder + "/");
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

TEST_F(RecordFailureTest, FramesStillWaitingWhenTheRecordFileClosesAreToldAsLost)
{
    CTestDisk::SetRoom(0);
    Report(1500, 20);
    // A new run: the project stays open and an output line tells them.
    StartRun();
    EXPECT_EQ(OutputTexts().back(), FormatString(StoreText::kFramesDropped, 1500ull));
    EXPECT_EQ(m_sink.GetByteCounters().framesNotStored, 1500u);
    // The project closes: the count goes to the one who closes it.
    Report(700, 20);
    EXPECT_EQ(m_sink.CloseRecordFile(), 700u);
    EXPECT_EQ(OutputTexts().back(), FormatString(StoreText::kFramesDropped, 700ull));
    EXPECT_EQ(m_sink.GetByteCounters().framesNotStored, 2200u);
}

// A record file of pages of 1000 frames of 20 bytes, the last of the rest, written by a
// store of its own.
void WritePages(const std::string& path, uint32_t frames)
{
    CPageStore store;
    ASSERT_TRUE(store.Open(path.c_str()));
    for (uint32_t id = 0; id < frames; ++id)
        ASSERT_TRUE(store.Append(NumberedFrame(id, 20), nullptr, nullptr));
}

// A page's stream claims more records than it holds.
void SpoilRecordCount(const std::string& path, std::u16string_view page)
{
    WritePages(path, 2500);
    cfbimage::CFileImage image(path);
    const size_t stream = image.StreamOffset(page);
    ASSERT_NE(stream, std::string::npos);
    image.Put32(stream + 8, 1500);
    image.Save(path);
}

// What stands at a path: the target of a link and the bytes it leads to, or a file's bytes.
std::string Standing(const std::string& path)
{
    std::error_code error;
    const std::filesystem::path target = std::filesystem::read_symlink(path, error);
    return (error ? std::string() : "link to " + target.string() + ": ") + cfbimage::CFileImage(path).Bytes();
}

// The output lines that tell that the run whose file name was taken records elsewhere.
size_t MovedLines(const std::vector<std::string>& outputs, const std::string& taken)
{
    const std::string told = FormatString(StoreText::kRecordFileMoved, taken.c_str(), "");
    return size_t(std::count_if(outputs.begin(), outputs.end(),
                                [&told](const std::string& line) { return line.rfind(told, 0) == 0; }));
}

TEST_F(RecordFailureTest, RunWhoseFileNameIsTakenByAFileItCannotWriteRecordsIntoANewFileAndSaysSo)
{
    struct Case {
        const char* name;
        std::function<void(const std::string&)> take;
    };
    CPageStore holder;
    const std::string elsewhere = m_dir.Path() + "/elsewhere.data";
    const std::vector<Case> cases = {
        {"not a record file", [](const std::string& path) { std::ofstream(path) << "not a record file"; }},
        {"a record file that lost pages it cannot count",
         [](const std::string& path) {
             WritePages(path, 1500);
             cfbimage::CFileImage image(path);
             image.Bytes()[image.FindEntry(u"Page-1") + 2 * 5] = 'r';
             image.Save(path);
         }},
        // As a writer killed while it added a directory sector leaves it.
        {"a record file whose directory chain leads past the listed FAT",
         [](const std::string& path) {
             WritePages(path, 1500);
             cfbimage::CFileImage image(path);
             const uint32_t past = image.FatCovers();
             image.Put32(image.FatEntryOffset(image.DirectoryChain().back()), past);
             image.Bytes().resize(image.SectorOffset(past + 1));
             image.Save(path);
         }},
        // Its pages' chains run through sectors the FAT calls free.
        {"a record file with one FAT sector of 0xFF",
         [](const std::string& path) {
             WritePages(path, 2500);
             cfbimage::CFileImage image(path);
             const size_t fatSector = image.FatEntryOffset(0);
             image.Bytes().replace(fatSector, image.SectorSize(), image.SectorSize(), char(0xFF));
             image.Save(path);
         }},
        {"a record file whose last page is damaged", [](const std::string& path) { SpoilRecordCount(path, u"Page-2"); }},
        {"a record file whose middle page is damaged", [](const std::string& path) { SpoilRecordCount(path, u"Page-1"); }},
        {"a record file without its middle page",
         [](const std::string& path) {
             CCompoundFile file;
             ASSERT_TRUE(file.Create(path));
             const uint32_t storage = file.CreateStorage(file.Root(), u"PageStore");
             for (uint32_t number : {0u, 2u}) {
                 std::vector<CDataNode> records;
                 for (uint32_t id = 0; id < 10; ++id)
                     records.push_back(NumberedFrame(number * 10 + id, 20));
                 std::string stream;
                 CRecordPage::Encode(records, stream);
                 ASSERT_TRUE(file.WriteStream(storage, CRecordPage::StreamName(number), stream));
             }
         }},
        {"a link that points nowhere",
         [](const std::string& path) { ASSERT_EQ(symlink((path + ".gone").c_str(), path.c_str()), 0); }},
        {"a link to a whole record file",
         [&elsewhere](const std::string& path) {
             std::remove(elsewhere.c_str());
             WritePages(elsewhere, 1500);
             ASSERT_EQ(symlink(elsewhere.c_str(), path.c_str()), 0);
         }},
        {"the file of another project's run", [&holder](const std::string& path) { ASSERT_TRUE(holder.Open(path.c_str())); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartRun();
        const std::string taken = m_path;
        ASSERT_NO_FATAL_FAILURE(c.take(taken));
        const std::string before = Standing(taken);
        const size_t invalid = m_poster.Count(kMsgRecordFileInvalid);
        Report(1500, 20);
        m_path = m_sink.GetRecordFilePath();
        EXPECT_NE(m_path, taken);
        EXPECT_EQ(m_path.substr(0, m_path.rfind('/')), taken.substr(0, taken.rfind('/')));
        const std::vector<std::string> outputs = OutputTexts();
        EXPECT_EQ(std::count(outputs.begin(), outputs.end(),
                             FormatString(StoreText::kRecordFileMoved, taken.c_str(), m_path.c_str())),
                  1);
        EXPECT_EQ(std::count(outputs.begin(), outputs.end(), StoreText::kRecordingResumed), 0);
        EXPECT_EQ(m_poster.Count(kMsgRecordFileInvalid), invalid + 1);
        CheckFileHoldsWhatTheSinkStored(c.name);
        EXPECT_EQ(m_sink.GetByteCounters().framesNotStored, 0u);
        EXPECT_TRUE(Standing(taken) == before) << "what stands at the name is left as it is";
    }
}

TEST_F(RecordFailureTest, RunWhoseFileNameIsTakenByAWholeRecordFileContinuesIt)
{
    WritePages(m_path, 1500);
    Report(1500, 20);
    EXPECT_EQ(m_sink.GetRecordFilePath(), m_path);
    EXPECT_EQ(MovedLines(OutputTexts(), m_path), 0u);
    EXPECT_EQ(m_poster.Count(kMsgRecordFileInvalid), 0u);
    m_sink.FlushPages();
    std::vector<uint32_t> numbers;
    ASSERT_TRUE(ReadFrameNumbers(m_path, numbers));
    ASSERT_EQ(numbers.size(), 3000u);
    for (uint32_t id = 0; id < 3000; ++id)
        ASSERT_EQ(numbers[id], id % 1500) << id;
}

// A file at the run's name that opens but is not whole: a link of the FAT that leads out
// of the file cuts its directory or its mini stream short. It is left as it is, and the
// run records into one new file beside it, a run of one frame too.
TEST_F(RecordFailureTest, RunWhoseFileNameIsTakenByAFileNotWholeRecordsIntoOneNewFile)
{
    struct Case {
        const char* name;
        uint32_t framesInFile; // the last page short enough for the mini stream
        bool directory;        // the chain cut: the directory's, else the mini stream's
    };
    const std::vector<Case> cases = {
        {"directory cut short", 1500, true},
        {"mini stream cut short", 1010, false},
    };
    int folders = 0;
    for (const Case& c : cases) {
        for (const uint32_t frames : {1u, 1500u}) {
            SCOPED_TRACE(std::string(c.name) + ", frames of the run: " + std::to_string(frames));
            const std::string folder = m_dir.Path() + "/" + std::to_string(folders++);
            ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
            StartRun(folder);
            const std::string taken = m_path;
            WritePages(taken, c.framesInFile);
            {
                cfbimage::CFileImage image(taken);
                const uint32_t cut = c.directory ? image.DirectoryChain().back()
                                                 : image.Get32(image.FindEntry(u"Root Entry") + cfbimage::kEntryStart);
                image.Put32(image.FatEntryOffset(cut), uint32_t(image.SectorCount() + 1));
                image.Save(taken);
            }
            const std::string before = Standing(taken);
            Report(frames, 20);
            m_path = m_sink.GetRecordFilePath();
            std::vector<std::string> standing;
            for (const auto& entry : std::filesystem::directory_iterator(folder))
                standing.push_back(entry.path().string());
            std::vector<std::string> expected{taken, m_path};
            std::sort(standing.begin(), standing.end());
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(standing, expected) << "the file left and the one recorded into, nothing else";
            const std::vector<std::string> outputs = OutputTexts();
            EXPECT_EQ(std::count(outputs.begin(), outputs.end(),
                                 FormatString(StoreText::kRecordFileMoved, taken.c_str(), m_path.c_str())),
                      1);
            CheckFileHoldsWhatTheSinkStored(c.name);
            EXPECT_EQ(m_sink.GetByteCounters().framesNotStored, m_start.framesNotStored) << "no frame is lost";
            EXPECT_TRUE(Standing(taken) == before) << "what stands at the name is left as it is";
        }
    }
}

// The new name tells only once its file exists: while it cannot be made, the frames wait
// in memory and are told as any frames the run could not write.
TEST_F(RecordFailureTest, RunMovedFromADamagedFileSaysWhereItRecordsOnlyOnceThatFileOpens)
{
    SpoilRecordCount(m_path, u"Page-2");
    const std::string taken = m_path;
    const std::string before = Standing(taken);
    CTestDisk::SetRoom(0);
    Report(1500, 20);
    EXPECT_EQ(MovedLines(OutputTexts(), taken), 0u);
    const std::string moved = m_sink.GetRecordFilePath();
    EXPECT_NE(moved, taken);
    EXPECT_FALSE(Exists(moved));
    EXPECT_EQ(m_poster.Count(kMsgRecordFileInvalid), 1u);
    CTestDisk::SetRoom(kNoLimit);
    Report(1000, 20);
    m_path = m_sink.GetRecordFilePath();
    EXPECT_EQ(m_path, moved);
    const std::vector<std::string> outputs = OutputTexts();
    EXPECT_EQ(MovedLines(outputs, taken), 1u);
    EXPECT_EQ(std::count(outputs.begin(), outputs.end(),
                         FormatString(StoreText::kRecordFileMoved, taken.c_str(), m_path.c_str())),
              1);
    CheckFileHoldsWhatTheSinkStored("moved once the disk has room");
    EXPECT_EQ(m_sink.GetByteCounters().framesNotStored, 0u);
    EXPECT_TRUE(Standing(taken) == before);

    // It never opens: the frames are lost when the run ends, and told so.
    StartRun();
    const std::string takenAgain = m_path;
    SpoilRecordCount(takenAgain, u"Page-2");
    CTestDisk::SetRoom(0);
    Report(700, 20);
    const ByteCounters before2 = m_sink.GetByteCounters();
    StartRun();
    EXPECT_EQ(MovedLines(OutputTexts(), takenAgain), 0u);
    EXPECT_EQ(OutputTexts().back(), FormatString(StoreText::kFramesDropped, 700ull));
    EXPECT_EQ(m_sink.GetByteCounters().framesNotStored, before2.framesNotStored + 700);
}

// A tmpfs of its own in a private folder, unmounted at the end; not mounted where that is
// not permitted.
class CTmpfs {
public:
    explicit CTmpfs(const char* options) : m_path(m_dir.Path() + "/disk")
    {
        m_mounted = mkdir(m_path.c_str(), 0700) == 0 && mount("corvexa-test", m_path.c_str(), "tmpfs", 0, options) == 0;
        m_error = m_mounted ? 0 : errno;
    }
    ~CTmpfs()
    {
        if (m_mounted)
            umount2(m_path.c_str(), MNT_DETACH);
    }
    CTmpfs(const CTmpfs&) = delete;
    CTmpfs& operator=(const CTmpfs&) = delete;

    bool Mounted() const { return m_mounted; }
    const char* Error() const { return std::strerror(m_error); }
    const std::string& Path() const { return m_path; }

private:
    CTempDir m_dir;
    std::string m_path;
    bool m_mounted = false;
    int m_error = 0;
};

// A storage folder that the program cannot write to, for root too: a read-only tmpfs
// holding a damaged record file at the run's name. No file of a new name is made, none is
// named, and the frames are told as not stored.
TEST(RecordReadOnlyFolder, RunMovedFromADamagedFileNamesNoFileItCannotMakeAndTellsItsFrames)
{
    const CTmpfs disk("size=4m");
    if (!disk.Mounted())
        GTEST_SKIP() << "mounting a tmpfs is not permitted here: " << disk.Error();
    const std::string& mountPoint = disk.Path();
    CRecordingPoster poster;
    CallBack sink(&poster);
    sink.Attach(mountPoint + "/");
    const std::string taken = sink.GetRecordFilePath();
    ASSERT_NO_FATAL_FAILURE(SpoilRecordCount(taken, u"Page-2"));
    ASSERT_EQ(mount(nullptr, mountPoint.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0)
        << std::strerror(errno);
    const std::string before = Standing(taken);
    uint32_t next = 0;
    ReportFrames(sink, next, 1500, 20);
    sink.FlushPages();
    std::vector<std::string> outputs;
    OutputRecord line;
    for (int i = 0; sink.GetOutput(i, line); ++i)
        outputs.emplace_back(line.m_text.c_str());
    EXPECT_EQ(MovedLines(outputs, taken), 0u);
    EXPECT_EQ(poster.Count(kMsgRecordFileInvalid), 1u);
    ASSERT_FALSE(outputs.empty());
    EXPECT_EQ(outputs.back(), FormatString(StoreText::kFramesNotStoredCount, 0ull, 1500ull));
    EXPECT_EQ(sink.CloseRecordFile(), 1500u);
    EXPECT_EQ(sink.GetByteCounters().framesNotStored, 1500u);
    size_t entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(mountPoint))
        entries += entry.path() == taken ? 0 : 1;
    EXPECT_EQ(entries, 0u);
    EXPECT_TRUE(Standing(taken) == before);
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
    const CTempDir nextRun;
    const CTmpfs disk("size=4m");
    if (!disk.Mounted())
        GTEST_SKIP() << "mounting a tmpfs is not permitted here: " << disk.Error();
    const std::string& mountPoint = disk.Path();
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
        sink.Attach(nextRun.Path() + "/");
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

// The writes of a run, logged in order through the write seam. While it forks, each write
// first hands the run over to a child process in which that write and every later one
// fails (the device fails for good); the parent waits for the child's report and goes on.
class CWriteLog {
public:
    enum Kind : char {
        kWrite = 'W',
        kTruncate = 'T',
        kPublish = 'P',
    };
    struct Op {
        Kind kind;
        uint64_t offset; // the length for a truncation
        std::string data;
    };

    CWriteLog()
    {
        s_ops.clear();
        s_reports.clear();
        SetForking(0, 0);
        SetCompoundFileIo(&m_io);
    }
    ~CWriteLog() { SetCompoundFileIo(nullptr); }
    CWriteLog(const CWriteLog&) = delete;
    CWriteLog& operator=(const CWriteLog&) = delete;

    // Forks at the writes of one part: those whose index leaves the remainder part when
    // divided by parts (with no parts, at none).
    static void SetForking(size_t part, size_t parts)
    {
        s_part = part;
        s_parts = parts;
    }
    static bool IsChild() { return s_child; }
    static const std::vector<Op>& Ops() { return s_ops; }
    // The report of the child that took over at each write, by the write's index (empty
    // where none did).
    static const std::vector<std::string>& Reports() { return s_reports; }
    // In the child: hands the report to the parent and ends the process.
    [[noreturn]] static void Report(const std::string& text)
    {
        const ssize_t written = ::write(s_reportFd, text.data(), text.size());
        _exit(written == ssize_t(text.size()) ? 0 : 1);
    }
    // Writes the log as recordstates.py reads it.
    static bool Save(const std::string& path)
    {
        std::ofstream out(path, std::ios::binary);
        for (const Op& op : s_ops) {
            const uint64_t fields[2] = {op.offset, op.data.size()};
            out.put(op.kind);
            out.write(reinterpret_cast<const char*>(fields), sizeof fields);
            out.write(op.data.data(), std::streamsize(op.data.size()));
        }
        return bool(out.flush());
    }

private:
    // True when the write is to fail: every write in a child, the first one in the child
    // born for it.
    static bool Fails()
    {
        if (s_child)
            return true;
        if (s_parts == 0 || s_ops.size() % s_parts != s_part)
            return false;
        int ends[2] = {-1, -1};
        if (pipe(ends) != 0)
            return false;
        std::fflush(nullptr);
        const pid_t child = fork();
        if (child == 0) {
            ::close(ends[0]);
            s_reportFd = ends[1];
            s_child = true;
            return true;
        }
        ::close(ends[1]);
        std::string report;
        char buffer[256];
        for (ssize_t got; (got = ::read(ends[0], buffer, sizeof buffer)) != 0;) {
            if (got > 0)
                report.append(buffer, size_t(got));
            else if (errno != EINTR)
                break;
        }
        ::close(ends[0]);
        int status = 0;
        while (child > 0 && waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        s_reports.resize(s_ops.size() + 1);
        s_reports[s_ops.size()] = report;
        return false;
    }
    static ssize_t Write(int fd, const void* data, size_t n, off_t offset)
    {
        if (Fails()) {
            errno = EIO;
            return -1;
        }
        s_ops.push_back({kWrite, uint64_t(offset), std::string(static_cast<const char*>(data), n)});
        return ::pwrite(fd, data, n, offset);
    }
    static int Truncate(int fd, off_t length)
    {
        if (Fails()) {
            errno = EIO;
            return -1;
        }
        s_ops.push_back({kTruncate, uint64_t(length), {}});
        return ::ftruncate(fd, length);
    }
    static int Publish(int fd, const char* path)
    {
        if (Fails()) {
            errno = EIO;
            return -1;
        }
        s_ops.push_back({kPublish, 0, {}});
        return SystemCompoundFileIo().publish(fd, path);
    }
    // The test needs no data on the disk; a failed device fails this too.
    static int Sync(int)
    {
        if (!s_child)
            return 0;
        errno = EIO;
        return -1;
    }

    static inline std::vector<Op> s_ops;
    static inline std::vector<std::string> s_reports;
    static inline size_t s_part = 0;
    static inline size_t s_parts = 0;
    static inline bool s_child = false;
    static inline int s_reportFd = -1;
    CompoundFileIo m_io{Write, Truncate, Sync, Publish, SystemCompoundFileIo().sizeLimit};
};

// Descriptions of pages by the bytes of their streams: a stream decoded before is not
// decoded again.
using PageDescriptions = std::map<std::pair<size_t, size_t>, std::string>;

// A record file as our reader finds it, in the form recordstates.py prints:
// "<page>:<count>:<first>:<last>" per page ("<page>:bad" for a page whose frame numbers
// do not rise by one), "refused" when it refuses the file, " failure" appended when it
// reports something it could not read.
std::string DescribeRecordFile(const std::string& path, PageDescriptions& known)
{
    CPageStore store;
    if (!store.OpenReadOnly(path.c_str()))
        return "refused";
    // The page streams' bytes, to know a page decoded before.
    CCompoundFile file;
    const uint32_t storage =
        file.Open(path, false) ? file.FindChild(file.Root(), u"PageStore") : CCompoundFile::kNoEntry;
    std::string text;
    for (int page = 0; page < store.GetPageCount(); ++page) {
        std::string bytes;
        const uint32_t entry = file.FindChild(storage, CRecordPage::StreamName(uint32_t(page)));
        const bool read =
            entry != CCompoundFile::kNoEntry && file.ReadStream(entry, 0, file.GetStreamSize(entry), bytes);
        const auto key = std::make_pair(bytes.size(), std::hash<std::string>()(bytes));
        auto found = read ? known.find(key) : known.end();
        if (found == known.end()) {
            std::vector<uint32_t> numbers;
            CDataNode record;
            for (int i = 0; store.GetRecord(page, i, record); ++i)
                numbers.push_back(FrameNumber(record));
            bool rising = !numbers.empty();
            for (size_t i = 1; i < numbers.size(); ++i)
                rising = rising && numbers[i] == numbers[i - 1] + 1;
            const std::string description = rising ? std::to_string(numbers.size()) + ":" +
                                                         std::to_string(numbers.front()) + ":" +
                                                         std::to_string(numbers.back())
                                                   : "bad";
            found = known.emplace(read ? key : std::make_pair(size_t(0), size_t(page)), description).first;
        }
        text += (text.empty() ? "" : " ") + std::to_string(page) + ":" + found->second;
    }
    if (store.TakeFailure() || store.GetUnreadablePages() > 0)
        text += " failure";
    return text;
}

// The frames of a described file when it holds pages 0 to n-1, each full but the last,
// each with the frames that belong to it; -1 otherwise.
int64_t FramesOfWholePages(const std::string& description)
{
    if (description == "nofile")
        return 0;
    std::istringstream in(description);
    std::string page;
    int64_t frames = 0;
    uint32_t expected = 0;
    bool lastWasFull = true;
    const uint32_t capacity = CRecordPage::kCapacity;
    while (in >> page) {
        uint32_t number = 0;
        uint32_t count = 0;
        uint32_t first = 0;
        uint32_t last = 0;
        if (!lastWasFull || std::sscanf(page.c_str(), "%u:%u:%u:%u", &number, &count, &first, &last) != 4 ||
            number != expected || count == 0 || count > capacity || first != number * capacity ||
            last != first + count - 1)
            return -1;
        lastWasFull = count == capacity;
        frames += count;
        ++expected;
    }
    return frames;
}

// Every page of the earlier state is in the later one with at least its frames.
bool KeepsEveryPage(const std::string& earlier, const std::string& later)
{
    std::istringstream before(earlier == "nofile" ? "" : earlier);
    std::istringstream after(later == "nofile" ? "" : later);
    std::string a;
    std::string b;
    while (before >> a) {
        uint32_t number[2] = {};
        uint32_t count[2] = {};
        if (!(after >> b) || std::sscanf(a.c_str(), "%u:%u", &number[0], &count[0]) != 2 ||
            std::sscanf(b.c_str(), "%u:%u", &number[1], &count[1]) != 2 || number[0] != number[1] ||
            count[1] < count[0])
            return false;
    }
    return true;
}

// A file that our reader finds whole opens for writing too, so a run whose file name a
// killed run's file takes continues it: the sectors that a kill leaves in use but
// unreached are no damage. An open changes nothing.
bool OpensForWriting(const std::string& path)
{
    CCompoundFile file;
    return file.Open(path, true);
}

// The states of the logged run, as a kill right after each write leaves the file: the
// file before the run (none when start is empty) and after each write, rebuilt in the
// folder. Those that wanted takes (by their index) are read by our reader; a file that it
// finds whole must open for writing too. The others stay empty.
void DescribeKillStates(const std::string& folder, const std::string& start,
                        const std::function<bool(size_t)>& wanted, std::vector<std::string>& ours)
{
    const std::vector<CWriteLog::Op>& ops = CWriteLog::Ops();
    const std::string statePath = folder + "/state.data";
    {
        std::ofstream(statePath, std::ios::binary | std::ios::trunc) << std::ifstream(start, std::ios::binary).rdbuf();
    }
    const int fd = ::open(statePath.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    bool named = !start.empty();
    PageDescriptions known;
    const auto describe = [&](size_t state) {
        ours.push_back(!wanted(state) ? "" : named ? DescribeRecordFile(statePath, known) : "nofile");
        if (named && wanted(state) && FramesOfWholePages(ours.back()) >= 0) {
            ASSERT_TRUE(OpensForWriting(statePath)) << "killed after write " << state;
        }
    };
    ours.clear();
    ASSERT_NO_FATAL_FAILURE(describe(0));
    for (const CWriteLog::Op& op : ops) {
        if (op.kind == CWriteLog::kWrite) {
            ASSERT_EQ(::pwrite(fd, op.data.data(), op.data.size(), off_t(op.offset)), ssize_t(op.data.size()));
        } else if (op.kind == CWriteLog::kTruncate) {
            ASSERT_EQ(::ftruncate(fd, off_t(op.offset)), 0);
        } else {
            named = true;
        }
        ASSERT_NO_FATAL_FAILURE(describe(ours.size()));
    }
    ::close(fd);
}

// Every state of the logged run, read by our reader and, all in one run, by olefile. In
// each, both readers find the same pages, whole and in order, and every page of the state
// before, and a run would continue it.
void CheckKillStates(const std::string& folder, const std::string& start, std::vector<std::string>& ours)
{
    const std::vector<CWriteLog::Op>& ops = CWriteLog::Ops();
    ASSERT_NO_FATAL_FAILURE(DescribeKillStates(folder, start, [](size_t) { return true; }, ours));

    const std::string logPath = folder + "/writes.log";
    ASSERT_TRUE(CWriteLog::Save(logPath));
    std::vector<std::string> olefile(ops.size() + 1);
    const std::string output = RunCommand("/usr/bin/python3 " + TestPathArg(CORVEXA_RECORDSTATES_PY) + " '" +
                                          logPath + "' " + (start.empty() ? "" : "'" + start + "'") + " 2>&1");
    for (const std::string& line : SplitText(output, '\n')) {
        size_t state = 0;
        int used = 0;
        if (std::sscanf(line.c_str(), "state %zu %n", &state, &used) >= 1 && state < olefile.size())
            olefile[state] = line.substr(size_t(used));
    }
    for (size_t k = 0; k < ours.size(); ++k) {
        ASSERT_GE(FramesOfWholePages(ours[k]), 0) << "killed after write " << k << ": " << ours[k];
        ASSERT_EQ(olefile[k], ours[k]) << "killed after write " << k;
        ASSERT_TRUE(k == 0 || KeepsEveryPage(ours[k - 1], ours[k]))
            << "killed after write " << k << ", a page is lost:\n" << ours[k - 1] << "\n" << ours[k];
    }
}

// 41 pages: the directory grows and the tree of pages rebalances. A stop every 1,500
// frames writes the newest page, which the next page's start writes again.
constexpr uint32_t kKillRunFrames = 40500;
constexpr uint32_t kKillRunStopEvery = 1500;
// The writes whose failing for good is tried are split into parts, each a test of its
// own, so that its children (most of the time it takes) spread over the program's shards.
constexpr size_t kKillRunParts = 8;

// The logged run, in the folder, up to the close of its file. With parts, each write of
// the part first hands the run over to a child in which that write and every later one
// fails; the child runs on as far as a page's start (which tries the write again) and
// stops, and reports the frames reported, those told as not stored and as waiting at the
// stop, and whether a failure was told.
void LogKillRun(const std::string& folder, size_t part, size_t parts)
{
    // A child whose writes fail runs on this far before it stops.
    constexpr uint32_t kFramesAfterFailure = CRecordPage::kCapacity;
    CRecordingPoster poster;
    CallBack sink(&poster);
    sink.Attach(folder + "/");
    uint32_t next = 0;
    uint32_t childEnd = 0;

    CWriteLog::SetForking(part, parts);
    while (next < kKillRunFrames) {
        CDataNode frame = NumberedFrame(next++, 4);
        sink.OnCommData(&frame);
        if (next % kKillRunStopEvery == 0)
            sink.FlushPages();
        if (CWriteLog::IsChild()) {
            childEnd = childEnd == 0 ? next + kFramesAfterFailure : childEnd;
            if (next >= childEnd)
                break;
        }
    }
    if (!CWriteLog::IsChild()) {
        sink.FlushPages();
        sink.Attach(folder + "/closed/");
    }
    if (CWriteLog::IsChild()) {
        // The stop: its line tells the frames that the file lacks.
        sink.FlushPages();
        unsigned long long notStored = 0;
        unsigned long long waiting = 0;
        OutputRecord line;
        for (int i = 0; sink.GetOutput(i, line); ++i)
            std::sscanf(line.m_text.c_str(), StoreText::kFramesNotStoredCount, &notStored, &waiting);
        std::ostringstream report;
        report << next << ' ' << notStored << ' ' << waiting << ' ' << (poster.Count(kMsgRecordFileInvalid) > 0);
        CWriteLog::Report(report.str());
    }
    CWriteLog::SetForking(0, 0);
}

TEST(RecordKillPoints, EveryWriteOfARunLeavesAFileHoldingEveryPageCommittedBeforeIt)
{
    CTempDir dir;
    CWriteLog log;
    LogKillRun(dir.Path(), 0, 0);
    std::vector<std::string> ours;
    CheckKillStates(dir.Path(), "", ours);
    if (testing::Test::HasFatalFailure())
        return;
    EXPECT_EQ(FramesOfWholePages(ours.back()), int64_t(kKillRunFrames));
}

// A device failing for good from a write on: a child's writes all fail from its write on,
// so its file is the state that a kill at that write leaves; its stop line must tell every
// frame the file lacks.
class RecordKillPointParts : public testing::TestWithParam<size_t> {};

TEST_P(RecordKillPointParts, AWriteFailingForGoodAtEachWriteLeavesEveryFrameTheFileLacksTold)
{
    const size_t part = GetParam();
    CTempDir dir;
    CWriteLog log;
    LogKillRun(dir.Path(), part, kKillRunParts);
    const auto ofPart = [part](size_t write) { return write % kKillRunParts == part; };
    std::vector<std::string> ours;
    ASSERT_NO_FATAL_FAILURE(DescribeKillStates(dir.Path(), "", ofPart, ours));
    const std::vector<std::string>& reports = CWriteLog::Reports();
    size_t children = 0;
    for (size_t k = 0; k < CWriteLog::Ops().size(); ++k) {
        if (!ofPart(k))
            continue;
        ++children;
        uint64_t reported = 0;
        uint64_t notStored = 0;
        uint64_t waiting = 0;
        int told = 0;
        std::istringstream in(k < reports.size() ? reports[k] : std::string());
        ASSERT_TRUE(in >> reported >> notStored >> waiting >> told) << "write " << k << " failing: " << reports[k];
        const int64_t held = FramesOfWholePages(ours[k]);
        ASSERT_GE(held, 0) << "write " << k << ": " << ours[k];
        EXPECT_EQ(uint64_t(held) + notStored + waiting, reported)
            << "write " << k << " failing for good: " << reports[k] << "\n" << ours[k];
        EXPECT_TRUE(told != 0 || notStored + waiting == 0) << "write " << k << " failing for good";
    }
    EXPECT_GT(children, 0u);
}

INSTANTIATE_TEST_SUITE_P(Parts, RecordKillPointParts, testing::Range(size_t(0), kKillRunParts));

TEST(RecordKillPoints, AFileWhoseMetadataLiesPastTheFirstSevenMegabytesStaysWholeAtEveryWrite)
{
    // Written by hand: its directory, mini FAT and mini stream lie in its last sectors,
    // whose FAT sector the header does not list itself but its DIFAT sector does.
    CTempDir dir;
    const std::string start = dir.Path() + "/start.data";
    ASSERT_EQ(std::system(("/usr/bin/python3 " + TestPathArg(CORVEXA_CFBHIGH_PY) + " '" + start + "'").c_str()), 0);
    const std::string path = dir.Path() + "/run.data";
    std::ofstream(path, std::ios::binary) << std::ifstream(start, std::ios::binary).rdbuf();
    uint32_t firstDifat = 0;
    {
        std::ifstream in(start, std::ios::binary);
        in.seekg(0x44);
        in.read(reinterpret_cast<char*>(&firstDifat), 4);
    }

    // Page-1 goes on from its two records: small stops let the mini stream grow, then
    // pages follow until the directory takes a sector more.
    CWriteLog log;
    uint32_t next = 1002;
    {
        CPageStore store;
        ASSERT_TRUE(store.Open(path.c_str()));
        for (uint32_t stop : {1005u, 1020u, 1040u, 1700u, 2500u, 4300u, 6200u, 7100u}) {
            while (next < stop) {
                ASSERT_TRUE(store.Append(NumberedFrame(next++, 4), nullptr, nullptr));
            }
            store.Flush(false);
        }
        EXPECT_FALSE(store.TakeFailure());
    }
    std::vector<std::string> ours;
    CheckKillStates(dir.Path(), start, ours);
    if (testing::Test::HasFatalFailure())
        return;
    EXPECT_EQ(FramesOfWholePages(ours.back()), int64_t(next));

    // The changes reached the DIFAT: some header lists another first DIFAT sector.
    bool moved = false;
    for (const CWriteLog::Op& op : CWriteLog::Ops()) {
        uint32_t listed = firstDifat;
        if (op.kind == CWriteLog::kWrite && op.offset == 0 && op.data.size() >= 0x48)
            std::memcpy(&listed, op.data.data() + 0x44, 4);
        moved = moved || listed != firstDifat;
    }
    EXPECT_TRUE(moved);
}

} // namespace
