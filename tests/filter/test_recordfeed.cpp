// Export, import and playback through a real callback sink and record store: the
// exported file read by an independent parser, re-imported in two time zones and from
// code page 936, page ranges, and a record file played into a run.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <future>
#include <sstream>

#include "host/filter/filtertexts.h"
#include "host/filter/frametext.h"
#include "host/filter/livefilter.h"
#include "host/filter/recordfeed.h"
#include "host/sink/callback.h"
#include "host/store/compoundfile.h"
#include "host/store/pagestore.h"
#include "host/store/storetexts.h"
#include "tests/common/testpath.h"
#include "tests/common/tshark.h"
#include "tests/filter/filterfakes.h"
#include "tests/host/cfbimage.h"

using namespace filtertest;

namespace {

// TZ is set for the object's life and unset afterwards, whatever it held before.
class CZone {
public:
    explicit CZone(const char* zone)
    {
        setenv("TZ", zone, 1);
        tzset();
    }
    ~CZone()
    {
        unsetenv("TZ");
        tzset();
    }
};

// Each byte becomes two lower-case hex digits. An empty buffer gives "-", so every field of the
// space-separated line keeps its place.
std::string Hex(const void* data, size_t n)
{
    std::string text;
    char pair[3];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(pair, sizeof pair, "%02x", static_cast<const uint8_t*>(data)[i]);
        text += pair;
    }
    return text.empty() ? "-" : text;
}

// The whole file is read as raw bytes.
std::string Slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Each test has a sink attached to its own temporary folder, plus the fake protocol that receives
// fed frames.
class RecordFeed : public testing::Test {
protected:
    void SetUp() override { m_sink.Attach(m_dir.Path() + "/"); }

    void Feed(int32_t seconds, int32_t micros, int32_t direction, const char* summary, std::vector<uint8_t> bytes)
    {
        CDataNode record(CTimeVal(seconds, micros), bytes.data(), uint32_t(bytes.size()), direction);
        record.SetText(ShardBufNode(summary));
        m_sink.OnCommData(&record);
    }
    // The records of the sink as lines of the independent parser's form.
    std::vector<std::string> Lines(CallBack& sink, int firstPage = 0)
    {
        std::vector<std::string> lines;
        CDataNode r;
        for (int p = firstPage; p < sink.GetPageCount(); ++p) {
            for (int i = 0; sink.GetFrame(p, i, r); ++i) {
                lines.push_back("line " + std::to_string(r.m_direction == kDownlink ? 1 : 0) + " " +
                                std::to_string(r.m_time.m_seconds) + " " + std::to_string(r.m_time.GetMillisecond()) +
                                " " + Hex(r.GetData(), r.GetLength()) + " " +
                                Hex(r.m_summary.c_str(), r.m_summary.GetLength()));
            }
        }
        return lines;
    }

    TsharkTest::CTempDir m_dir;
    CallBack m_sink;
    CFilterProtocol m_protocol;
};

// In each zone, three frames one second apart are exported and checked by an outside parser. They
// are then imported again from UTF-8 and from CP936 and must come back unchanged.
TEST_F(RecordFeed, ExportAndImportRoundTripInSummer)
{
    for (const char* zone : {"Asia/Shanghai", "Europe/Berlin"}) {
        CZone tz(zone);
        CallBack source;
        TsharkTest::CTempDir dir;
        source.Attach(dir.Path() + "/");
        const int32_t summer = 1688205600; // 2023-07-01 10:00:00 UTC
        const struct {
            int32_t direction;
            int32_t micros;
            const char* summary;
            std::vector<uint8_t> bytes;
        } records[] = {
            {kDownlink, 123456, "总召唤", {0x68, 0x04, 0x07, 0x00, 0x00, 0x00}},
            {kUplink, 999000, "", {0x10, 0x49, 0x01, 0x4A, 0x16}},
            {kUndetermined, 1000, "未知 帧", {0xE5}},
        };
        int offset = 0;
        for (const auto& r : records) {
            // Microseconds 123456, 999000 and 1000 are exported as milliseconds 123, 999 and 1,
            // which Lines reports too.
            CDataNode record(CTimeVal(summer + offset++, r.micros), r.bytes.data(), uint32_t(r.bytes.size()),
                             r.direction);
            record.SetText(ShardBufNode(r.summary));
            source.OnCommData(&record);
        }
        const std::string path = dir.Path() + "/frames.txt";
        std::string error;
        ASSERT_TRUE(ExportFrames(source, ExportRange(), path, error)) << error;

        // The independent parser reads what the run holds (undetermined becomes uplink).
        std::vector<std::string> expected = Lines(source);
        // The script's output must equal the sink's own lines, each followed by a newline.
        const std::string parsed = TsharkTest::RunCommand("python3 " + TestPathArg(CORVEXA_EXPORTLINES_PY) + " " + path);
        std::string joined;
        for (const std::string& line : expected)
            joined += line + "\n";
        EXPECT_EQ(parsed, joined) << zone;

        // Re-imported, from UTF-8 and from code page 936, into a run.
        const std::string gbk = dir.Path() + "/frames-gbk.txt";
        // iconv writes a CP936 copy of the exported file.
        ASSERT_EQ(std::system(("iconv -f UTF-8 -t CP936 " + path + " > " + gbk).c_str()), 0);
        for (const std::string& file : {path, gbk}) {
            CallBack target;
            TsharkTest::CTempDir targetDir;
            target.Attach(targetDir.Path() + "/");
            std::string bytes;
            ASSERT_TRUE(ReadWholeFile(file, bytes, error));
            // Each file gives back 3 frames whose lines equal the source's, so local times written
            // in the zone read back to the same seconds.
            EXPECT_EQ(ImportFrameText(DecodeImportText(bytes), kDefaultFrameTemplate, target, m_protocol, error), 3);
            EXPECT_EQ(Lines(target), expected) << zone << " " << file;
        }
    }
    // Two zones times two files times three frames: 12 frames reach the protocol.
    EXPECT_EQ(m_protocol.m_applied.size(), 12u);
}

// Of four pasted lines with CR LF and bare LF ends, one is unreadable. The other three are fed and
// seen by the filter on the sink, and two of them match.
TEST_F(RecordFeed, ImportsPastedLinesAndRefusesWhatDoesNotRead)
{
    CLiveFilter filter;
    filter.Attach(&m_sink, &m_protocol);
    const std::string expression = "fake.type == 104";
    filter.SetExpression(&expression);
    const std::string pasted = "->\t2011-04-01 12:00:00:123\t一\t 68 04 07 00 00 00\r\n"
                               "garbage\r\n"
                               "<-\t2011-04-01 12:00:01:000\t\t 10 49 01 4A 16\n"
                               "->\t2011-04-01 12:00:02:000\t\t 68 04 43 00 00 00";
    std::string error;
    EXPECT_EQ(ImportFrameText(pasted, kDefaultFrameTemplate, m_sink, m_protocol, error), 3);
    EXPECT_EQ(m_sink.GetPageFrameCount(0), 3u);
    EXPECT_EQ(filter.GetCounts().total, 3u);
    EXPECT_EQ(filter.GetCounts().matched, 2);
    ASSERT_EQ(m_protocol.m_applied.size(), 3u);
    // The third fed frame keeps its six bytes.
    EXPECT_EQ(m_protocol.m_applied[2].GetLength(), 6u);

    error.clear();
    // When no line reads, nothing is fed and the error is kBadFormat; a template that does not
    // compile gives the same.
    EXPECT_EQ(ImportFrameText("nothing that reads\r\n", kDefaultFrameTemplate, m_sink, m_protocol, error), 0);
    EXPECT_EQ(error, FilterText::kBadFormat);
    error.clear();
    EXPECT_EQ(ImportFrameText(pasted, "$(dir)abc", m_sink, m_protocol, error), 0);
    EXPECT_EQ(error, FilterText::kBadFormat);
    // A line without bytes is not fed.
    EXPECT_EQ(ImportFrameText("->\t2011-04-01 12:00:02:000\tx\t", kDefaultFrameTemplate, m_sink, m_protocol, error), 0);
    // The page still holds only the three frames from before.
    EXPECT_EQ(m_sink.GetPageFrameCount(0), 3u);
    filter.Detach();
}

TEST_F(RecordFeed, ExportsPageRangesOverALongerFile)
{
    // 4500 frames one second apart, each holding i/1000 as its single byte, fill four pages of
    // 1000 and a fifth of 500.
    for (int i = 0; i < 4500; ++i)
        Feed(1301630400 + i, 0, kUplink, "", {uint8_t(i / 1000)});
    ASSERT_EQ(m_sink.GetPageCount(), 5);
    const std::string path = m_dir.Path() + "/pages.txt";
    // After getline each line ends "XX\r", so the two characters before the CR are the frame's
    // byte, which is its page number counted from 0.
    const auto exported = [&](ExportRange range) {
        std::string error;
        EXPECT_TRUE(ExportFrames(m_sink, range, path, error)) << error;
        std::vector<int> pages;
        std::istringstream in(Slurp(path));
        std::string line;
        while (std::getline(in, line))
            pages.push_back(std::stoi(line.substr(line.size() - 3, 2), nullptr, 16));
        return pages;
    };
    std::vector<int> pages = exported(ExportRange());
    EXPECT_EQ(pages.size(), 4500u);
    ExportRange range;
    // Pages count from 1 in the range, so starting at 2 with 3 pages exports pages 2 to 4. Their
    // bytes are 1 to 3, giving 3000 lines.
    range.scope = ExportScope::kPageCount;
    range.firstPage = 2;
    range.pageCount = 3;
    pages = exported(range);
    ASSERT_EQ(pages.size(), 3000u);
    EXPECT_EQ(pages.front(), 1);
    EXPECT_EQ(pages.back(), 3);
    range.scope = ExportScope::kPageSpan;
    range.firstPage = 2;
    range.lastPage = 2;
    pages = exported(range);
    ASSERT_EQ(pages.size(), 1000u);
    EXPECT_EQ(pages.front(), 1);
    // A span of 0 to 1 exports only page 1's 1000 frames, and 5 to 9 only the 500 of page 5, the
    // last page.
    range.firstPage = 0;
    range.lastPage = 1;
    EXPECT_EQ(exported(range).size(), 1000u);
    range.firstPage = 5;
    range.lastPage = 9;
    EXPECT_EQ(exported(range).size(), 500u);
    range.scope = ExportScope::kTime;
    // Seconds 10 to 19 inclusive hold ten frames, one per second.
    range.time = {true, CTimeVal(1301630400 + 10, 0), CTimeVal(1301630400 + 19, 0)};
    EXPECT_EQ(exported(range).size(), 10u);
    // The longer file of before is gone.
    range.scope = ExportScope::kPageSpan;
    range.firstPage = 9;
    range.lastPage = 9;
    // A span past the last page writes nothing and leaves the file empty instead of keeping the
    // earlier contents.
    EXPECT_EQ(exported(range).size(), 0u);
    EXPECT_EQ(Slurp(path).size(), 0u);

    std::string error;
    EXPECT_FALSE(ExportFrames(m_sink, ExportRange(), m_dir.Path() + "/no/such/folder.txt", error));
    // The error names the path and the system's reason; /dev/full gives "No space".
    EXPECT_NE(error.find("no/such/folder.txt"), std::string::npos);
    EXPECT_NE(error.find("No such file"), std::string::npos);
    EXPECT_FALSE(ExportFrames(m_sink, ExportRange(), "/dev/full", error));
    EXPECT_NE(error.find("No space"), std::string::npos);
}

// 1010 frames are written to a record file, which an outside reader checks where olefile exists.
// They are played behind one frame already in the run and must arrive in order with time and
// direction kept.
TEST_F(RecordFeed, PlaysARecordFileIntoTheRun)
{
    const std::string played = m_dir.Path() + "/earlier.data";
    {
        CPageStore store;
        ASSERT_TRUE(store.Open(played.c_str()));
        for (int i = 0; i < 1010; ++i) {
            const uint8_t bytes[] = {uint8_t(i % 3), uint8_t(i), uint8_t(i >> 8)};
            CDataNode record(CTimeVal(1301630400 + i, i), bytes, 3, i % 2);
            int page = 0;
            int index = 0;
            ASSERT_TRUE(store.Append(record, &page, &index));
        }
        store.Close();
    }
    if (std::system("python3 -c 'import olefile' 2>/dev/null") == 0) {
        const std::string listing = TsharkTest::RunCommand("python3 " + TestPathArg(CORVEXA_RECORDFILE_PY) + " " + played);
        EXPECT_NE(listing.find("streams 2\n"), std::string::npos) << listing;
        EXPECT_NE(listing.find("page Page-1 "), std::string::npos) << listing;
    }

    // The frame fed first holds position 0, and the filter attached after it never counts it.
    Feed(1, 0, kUplink, "已有", {0x01});
    CLiveFilter filter;
    filter.Attach(&m_sink, &m_protocol);
    const std::string expression = "fake.type == 1";
    filter.SetExpression(&expression);
    std::string error;
    EXPECT_EQ(PlayRecordFile(played, m_sink, m_protocol, FrameTimeRange(), error), 1010);
    EXPECT_EQ(error, "") << "every page was read";
    EXPECT_EQ(filter.GetCounts().total, 1010u);
    // The first byte is i%3, which is 1 for i = 1, 4, …, 1009: 337 frames.
    EXPECT_EQ(filter.GetCounts().matched, 337);
    ASSERT_EQ(m_sink.GetPageCount(), 2);
    CDataNode r;
    ASSERT_TRUE(m_sink.GetFrame(0, 0, r));
    EXPECT_EQ(r.m_time.m_seconds, 1);
    for (int k = 0; k < 1010; ++k) {
        // Played frame k sits one place after its number, so k = 999 lands at page 1, index 0.
        ASSERT_TRUE(m_sink.GetFrame((k + 1) / 1000, (k + 1) % 1000, r)) << k;
        ASSERT_EQ(r.m_time.m_seconds, 1301630400 + k);
        ASSERT_EQ(r.m_time.m_microseconds, k);
        ASSERT_EQ(r.m_direction, k % 2);
    }
    ASSERT_EQ(m_protocol.m_applied.size(), 1010u);
    filter.Detach();

    FrameTimeRange range{true, CTimeVal(1301630400 + 5, 0), CTimeVal(1301630400 + 9, 999999)};
    // Times from 5 s to 9.999999 s past the start take frames 5 to 9, five in all.
    EXPECT_EQ(PlayRecordFile(played, m_sink, m_protocol, range, error), 5);

    // A missing file is not created; the run's own file, held by the run, is named as such,
    // also through another spelling of its path.
    const std::string missing = m_dir.Path() + "/missing.data";
    EXPECT_EQ(PlayRecordFile(missing, m_sink, m_protocol, FrameTimeRange(), error), -1);
    EXPECT_EQ(error, FilterText::kBadRecordFile);
    EXPECT_FALSE(std::ifstream(missing).good());
    error.clear();
    const std::string own = m_sink.GetRecordFilePath();
    const size_t slash = own.rfind('/');
    // The same file named through "/./" is still recognised as the run's own.
    for (const std::string& spelling : {own, own.substr(0, slash) + "/./" + own.substr(slash + 1)}) {
        SCOPED_TRACE(spelling);
        error.clear();
        EXPECT_EQ(PlayRecordFile(spelling, m_sink, m_protocol, FrameTimeRange(), error), -1);
        EXPECT_EQ(error, FilterText::kOwnRecordFile);
    }
}

TEST_F(RecordFeed, PlaybackTellsThePagesItCouldNotReadAndAFileThatAnotherRunHolds)
{
    // Pages 0, 2 and 3, page 2 damaged: pages 0 and 3 are played, two pages are told.
    const std::string gapped = m_dir.Path() + "/gapped.data";
    {
        // A compound file is built by hand: a PageStore storage holds page streams 0, 2 and 3 with
        // four frames each. Zeroing the first byte of page 2's stream damages that page.
        CCompoundFile file;
        ASSERT_TRUE(file.Create(gapped));
        const uint32_t storage = file.CreateStorage(file.Root(), u"PageStore");
        for (uint32_t number : {0u, 2u, 3u}) {
            std::vector<CDataNode> records;
            for (int32_t i = 0; i < 4; ++i) {
                const uint8_t bytes[] = {uint8_t(number), uint8_t(i)};
                records.emplace_back(CTimeVal(1301630400 + int32_t(number) * 10 + i, 0), bytes, 2, kUplink);
            }
            std::string stream;
            CRecordPage::Encode(records, stream);
            if (number == 2)
                stream[0] = 0;
            ASSERT_TRUE(file.WriteStream(storage, CRecordPage::StreamName(number), stream));
        }
    }
    std::string error;
    // Pages 0 and 3 give 8 frames.
    EXPECT_EQ(PlayRecordFile(gapped, m_sink, m_protocol, FrameTimeRange(), error), 8);
    EXPECT_EQ(error, FormatString(StoreText::kPagesUnreadable, 2ull));
    CDataNode r;
    ASSERT_TRUE(m_sink.GetFrame(0, 7, r));
    // Index 7 is the last frame of page 3, and its first byte is that page number.
    EXPECT_EQ(r.GetData()[0], 3);

    // Another project's run keeps its record file until that project closes, running or
    // stopped.
    CallBack other;
    TsharkTest::CTempDir otherFolder;
    other.Attach(otherFolder.Path() + "/");
    CDataNode frame(CTimeVal(1301630400, 0), reinterpret_cast<const uint8_t*>("\x68"), 1, kUplink);
    other.OnCommData(&frame);
    // After a frame and FlushPages, the other run holds its record file, so playing it is refused
    // with kHeldRecordFile.
    other.FlushPages();
    const std::string held = other.GetRecordFilePath();
    error.clear();
    EXPECT_EQ(PlayRecordFile(held, m_sink, m_protocol, FrameTimeRange(), error), -1);
    EXPECT_EQ(error, FilterText::kHeldRecordFile);
    // Its next run lets the file go.
    other.Attach(otherFolder.Path() + "/");
    // Attaching again gives the old file up, and its single frame plays.
    EXPECT_EQ(PlayRecordFile(held, m_sink, m_protocol, FrameTimeRange(), error), 1);
    EXPECT_EQ(error, "");
}

// What is not a regular file is refused at once: a FIFO too, which a blocking open would
// wait on until something writes into it.
TEST_F(RecordFeed, PlaybackRefusesWhatIsNoRegularFileWithoutWaiting)
{
    // A FIFO, a folder and /dev/null must each fail at once with kBadRecordFile.
    const std::string fifo = m_dir.Path() + "/fifo.data";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string folder = m_dir.Path() + "/folder.data";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    // A playback still waiting after this long waits for a writer.
    constexpr auto kHung = std::chrono::seconds(60);
    for (const std::string& path : {fifo, folder, std::string("/dev/null")}) {
        SCOPED_TRACE(path);
        std::string error;
        // Playback runs on its own thread, so a blocking open shows up as a timeout rather than a
        // hung test.
        auto played = std::async(std::launch::async,
                                 [&] { return PlayRecordFile(path, m_sink, m_protocol, FrameTimeRange(), error); });
        if (played.wait_for(kHung) != std::future_status::ready) {
            ADD_FAILURE() << "the playback waits on the open";
            // A writer lets the open return, so that the test can end.
            const int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            played.wait();
            ::close(writer);
        }
        EXPECT_EQ(played.get(), -1);
        EXPECT_EQ(error, FilterText::kBadRecordFile);
    }
    // None of the refused paths fed a frame.
    EXPECT_EQ(m_sink.GetPageCount(), 0);
}

// A record file of pages of the sizes given, frame i holding its number in its first two
// bytes.
void WritePages(const std::string& path, const std::vector<int>& pages)
{
    // Flush(true) after each page's frames closes that page, so each listed size becomes its own
    // page. Frame numbers run on across pages and are stored low byte first.
    CPageStore store;
    ASSERT_TRUE(store.Open(path.c_str()));
    int number = 0;
    for (int count : pages) {
        for (int i = 0; i < count; ++i, ++number) {
            const uint8_t bytes[] = {uint8_t(number), uint8_t(number >> 8)};
            CDataNode record(CTimeVal(1301630400 + number, 0), bytes, 2, kUplink);
            ASSERT_TRUE(store.Append(record, nullptr, nullptr));
        }
        store.Flush(true);
    }
}

TEST_F(RecordFeed, PlaybackOfAFileThatLostPagesItCannotCountSaysItIsDamaged)
{
    using cfbimage::CFileImage;
    struct Case {
        const char* name;
        std::vector<int> pages;
        std::function<void(CFileImage&)> spoil;
        int fed;
        unsigned long long pagesRead;
    };
    // A name damaged in place keeps its entry where the tree had it, so the tree's order
    // no longer leads to the entries around it.
    const auto rename = [](const char16_t* name, char16_t last) {
        // FindEntry gives the byte offset of the name within its directory entry. Names take two
        // bytes per character, so the low byte of the last character sits at 2*(length-1).
        return [name, last](CFileImage& image) {
            image.Bytes()[image.FindEntry(name) + 2 * (std::char_traits<char16_t>::length(name) - 1)] = char(last);
        };
    };
    // Each case gives pages, damage, frames expected and pages read. With Page-2 of three renamed,
    // pages 0 and 1 play, 2000 frames. With the middle page renamed, pages 0 and 2 play, 1500
    // frames.
    const std::vector<Case> cases = {
        {"the last page's name damaged", {1000, 1000, 1000}, rename(u"Page-2", u'r'), 2000, 2},
        {"a middle page's name damaged", {1000, 1000, 500}, rename(u"Page-1", u'r'), 1500, 2},
        // One bit of "Page-39" changed: two pages are named "Page-38".
        {"the last page named as the one before it", std::vector<int>(40, 1000), rename(u"Page-39", u'8'), 40000,
         40},
        {"a directory sector overwritten", std::vector<int>(10, 1),
         [](CFileImage& image) {
             // The last sector of the directory chain is filled with zeros.
             const size_t at = image.SectorOffset(image.DirectoryChain().back());
             image.Bytes().replace(at, image.SectorSize(), image.SectorSize(), '\0');
         },
         6, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = m_dir.Path() + "/damaged.data";
        std::remove(path.c_str());
        WritePages(path, c.pages);
        CFileImage image(path);
        c.spoil(image);
        image.Save(path);
        CallBack sink;
        TsharkTest::CTempDir run;
        sink.Attach(run.Path() + "/");
        std::string error;
        EXPECT_EQ(PlayRecordFile(path, sink, m_protocol, FrameTimeRange(), error), c.fed);
        EXPECT_EQ(error, FormatString(StoreText::kPagesReadOfDamaged, c.pagesRead));
        // The pages played go in the order of their numbers.
        int previous = -1;
        CDataNode r;
        for (int page = 0; page < sink.GetPageCount(); ++page) {
            for (int i = 0; sink.GetFrame(page, i, r); ++i) {
                const int number = r.GetData()[0] | r.GetData()[1] << 8;
                ASSERT_GT(number, previous) << "page " << page << " record " << i;
                previous = number;
            }
        }
    }
}

TEST_F(RecordFeed, PlaybackOfAFileWithAnySectorDamagedTellsEveryFrameItLeftOut)
{
    // Two full pages and a small one in the mini stream.
    const std::string good = m_dir.Path() + "/good.data";
    WritePages(good, {1000, 1000, 10});
    // The undamaged image is kept, and each damaged version is a fresh copy of it.
    const cfbimage::CFileImage image(good);
    const int frames = 2010;
    const std::string path = m_dir.Path() + "/damaged.data";
    uint32_t noise = 1;
    // Pattern 0 writes zeros. Pattern 1 writes the high bits of a linear congruential sequence
    // that runs on across every sector and both passes.
    for (int pattern = 0; pattern < 2; ++pattern) {
        // The header first, then every sector.
        for (size_t at = 0; at < image.SectorOffset(uint32_t(image.SectorCount())); at += image.SectorSize()) {
            cfbimage::CFileImage damaged = image;
            for (size_t k = at; k < at + image.SectorSize(); ++k) {
                noise = noise * 1103515245 + 12345;
                damaged.Bytes()[k] = pattern == 0 ? '\0' : char(noise >> 16);
            }
            damaged.Save(path);
            CallBack sink;
            m_protocol.m_applied.clear();
            std::string error;
            // A damaged copy may play fewer than the 2010 frames written, never more, and any
            // shortfall must come with an error message.
            const int fed = PlayRecordFile(path, sink, m_protocol, FrameTimeRange(), error);
            ASSERT_LE(fed, frames) << at;
            if (fed < frames) {
                ASSERT_FALSE(error.empty()) << "pattern " << pattern << " at " << at << ": " << fed << " frames";
            }
        }
    }
}

} // namespace
