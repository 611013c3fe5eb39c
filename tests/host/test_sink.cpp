// The callback sink: counting, recording and announcing frames, time and text searches,
// point changes, events, outputs and listeners; record files read back with olefile.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "host/sink/callback.h"
#include "host/store/storetexts.h"
#include "tests/host/sinktest.h"
#include "tests/host/storetest.h"

namespace {

using namespace sinktest;
using namespace storetest;

constexpr int32_t kT = 1700000000;

// Builds a record stamped at kT plus half a second plus offsetMs, so offsets from -500 to +499 ms
// keep second kT. For example, 12345 ms gives second kT+12 and 845000 µs, and -999 gives second
// kT-1 and 501000 µs.
CDataNode FrameAt(int64_t offsetMs, std::vector<uint8_t> bytes = {0x68, 0x0B, 0xFF}, int32_t direction = 0)
{
    // The sum is kept in 64-bit microseconds because kT times a million overflows int32. Splitting
    // a positive total with / and % always gives a microsecond part from 0 to 999999.
    const int64_t micros = int64_t(kT) * 1000000 + 500000 + offsetMs * 1000;
    return CDataNode(CTimeVal(int32_t(micros / 1000000), int32_t(micros % 1000000)), bytes.data(),
                     uint32_t(bytes.size()), direction);
}

// Every test starts with m_sink attached to a fresh temporary folder. Every message m_sink posts
// is collected by m_poster.
class SinkTest : public testing::Test {
protected:
    // The trailing slash is part of the folder string that is passed in. Frames reported before
    // any Attach are dropped, as a later test shows.
    void SetUp() override { m_sink.Attach(m_dir.Path() + "/"); }

    void Report(CDataNode record) { m_sink.OnCommData(&record); }

    CTempDir m_dir;
    CRecordingPoster m_poster;
    // m_poster is declared before m_sink, so it already exists when m_sink is handed its address.
    CallBack m_sink{&m_poster};
};

TEST_F(SinkTest, FirstFrameCreatesTheRecordFileNamedAfterTheAttachTime)
{
    const std::string path = m_sink.GetRecordFilePath();
    const std::string name = path.substr(path.rfind('/') + 1);
    // cxYYYYMMDD-hhmmssmmm.data
    ASSERT_EQ(name.size(), 25u) << name;
    EXPECT_EQ(name.substr(0, 2), "cx");
    EXPECT_EQ(name[10], '-');
    EXPECT_EQ(name.substr(20), ".data");
    EXPECT_EQ(name.find_first_not_of("0123456789", 2), 10u) << name;
    EXPECT_EQ(name.find_first_not_of("0123456789", 11), 20u) << name;
    struct stat info = {};
    // Attach only chooses the name. The file appears on disk only with the first frame.
    EXPECT_NE(stat(path.c_str(), &info), 0);
    Report(FrameAt(0));
    EXPECT_EQ(stat(path.c_str(), &info), 0);
    // A second sink attached to the same folder must choose a different file name.
    CallBack other;
    other.Attach(m_dir.Path() + "/");
    EXPECT_NE(other.GetRecordFilePath(), path);
}

TEST_F(SinkTest, FrameBeforeAnAttachIsDropped)
{
    CallBack sink(&m_poster);
    CDataNode record = FrameAt(0);
    sink.OnCommData(&record);
    EXPECT_EQ(sink.GetPageCount(), 0);
    EXPECT_EQ(sink.GetByteCounters().bytes, 0u);
    EXPECT_TRUE(m_poster.TakePosted().empty());
}

// A frame in direction 0 adds to bytes, and one in direction 1 or 2 adds to otherBytes. Flag 0x01
// or 0x80 also adds the same count to the matching error total, while 0x100 and 0x200 do not.
TEST_F(SinkTest, BytesCountPerDirectionAndErrorFlagsCountTwice)
{
    struct Case {
        int32_t direction;
        int32_t flags;
        ByteCounters expected; // after this frame of three bytes
    };
    // Trace of the third row: direction 0 with flag 0x100 only raises bytes from 3 to 6. The
    // fourth row's flag 0x01 raises bytes to 9 and errorBytes to 3.
    const std::vector<Case> cases = {
        {0, 0, {3, 0, 0, 0, 0}},
        {1, 0, {3, 3, 0, 0, 0}},
        {0, 0x100, {6, 3, 0, 0, 0}},
        {0, 0x01, {9, 3, 3, 0, 0}},
        {2, 0x80, {9, 6, 3, 3, 0}},
        {1, 0x200, {9, 9, 3, 3, 0}},
    };
    for (const Case& c : cases) {
        CDataNode record = FrameAt(0, {1, 2, 3}, c.direction);
        record.SetFlags(c.flags);
        m_sink.OnCommData(&record);
        const ByteCounters counters = m_sink.GetByteCounters();
        EXPECT_EQ(counters.bytes, c.expected.bytes) << c.direction << " " << c.flags;
        EXPECT_EQ(counters.otherBytes, c.expected.otherBytes) << c.direction << " " << c.flags;
        EXPECT_EQ(counters.errorBytes, c.expected.errorBytes) << c.direction << " " << c.flags;
        EXPECT_EQ(counters.otherErrorBytes, c.expected.otherErrorBytes) << c.direction << " " << c.flags;
    }
}

TEST_F(SinkTest, FramesArePostedOnceUntilTheReceiverTakesTheMessage)
{
    Report(FrameAt(0));
    // The second frame posts nothing, because kMsgCommData is still pending.
    Report(FrameAt(1));
    EXPECT_EQ(m_poster.TakePosted(), std::vector<uint32_t>{kMsgCommData});
    m_sink.TakeMessage(kMsgCommData);
    Report(FrameAt(2));
    EXPECT_EQ(m_poster.TakePosted(), std::vector<uint32_t>{kMsgCommData});
    EXPECT_EQ(m_sink.GetPageFrameCount(0), 3u);
    // Page 1 does not exist yet, so its frame count is kNoIndex.
    EXPECT_EQ(m_sink.GetPageFrameCount(1), CallBack::kNoIndex);
}

TEST_F(SinkTest, LocateFrameFindsWithinTheToleranceOnly)
{
    struct Case {
        std::vector<int64_t> offsets; // of the records, in ms from t
        int32_t tolerance;
        int expected; // record index, -1 for none
    };
    // All targets are FrameAt(0). A positive tolerance matches records strictly less than that far
    // after the target, so 999 matches and 1000 does not. A negative tolerance does the same
    // before the target, and 0 matches only the exact time. The last row expects no match with no
    // record before the target, even though +1 ms is within the tolerance.
    const std::vector<Case> cases = {
        {{-5000, 999, 5000}, 1000, 1},   {{-5000, 1000, 5000}, 1000, -1}, {{-5000, -999, 5000}, -1000, 1},
        {{-5000, -1000, 5000}, -1000, -1}, {{-5000, 0, 5000}, 0, 1},      {{-5000, 1, 5000}, 0, -1},
        {{-5000, 1, 5000}, -1000, -1},   {{-5000, 0, 5000}, 1000, 1},     {{1, 2}, 1000, -1},
    };
    for (const Case& c : cases) {
        CallBack sink(&m_poster);
        sink.Attach(m_dir.Path() + "/");
        for (int64_t offset : c.offsets) {
            CDataNode record = FrameAt(offset);
            sink.OnCommData(&record);
        }
        // The -7 sentinels show that a failed search leaves page and index untouched.
        int page = -7;
        int index = -7;
        const bool found = sink.LocateFrame(FrameAt(0).GetTime(), c.tolerance, &page, &index);
        EXPECT_EQ(found, c.expected >= 0) << c.tolerance << " " << c.offsets[1];
        EXPECT_EQ(index, c.expected >= 0 ? c.expected : -7) << c.tolerance << " " << c.offsets[1];
    }
}

TEST_F(SinkTest, LocateFrameSearchesPagesWrittenOut)
{
    // Frames arrive every 10 ms, so with 1000 frames per page the target at 12345 ms falls after
    // frame 1234 at 12340 ms. That frame is page 1, index 234.
    for (int i = 0; i < 2500; ++i)
        Report(FrameAt(i * 10));
    m_sink.FlushPages();
    int page = -1;
    int index = -1;
    ASSERT_TRUE(m_sink.LocateFrame(FrameAt(12345).GetTime(), -1000, &page, &index));
    EXPECT_EQ(page, 1);
    EXPECT_EQ(index, 234);
}

TEST_F(SinkTest, FindFramesMatchesUpperCaseHexWithBlanksAndStopsAfter101Hits)
{
    // Every frame reads " 68 0B xx" except the last, so all 150 match " 0B" and only record 150
    // matches " 10 20".
    for (int i = 0; i < 150; ++i)
        Report(FrameAt(i, {0x68, 0x0B, uint8_t(i)}));
    Report(FrameAt(200, {0x10, 0x20}));
    std::vector<FrameSearchHit> hits;
    // The search stops at 101 hits in record order and tells the poster once.
    EXPECT_TRUE(m_sink.FindFrames(nullptr, nullptr, nullptr, " 0B", hits));
    EXPECT_EQ(hits.size(), 101u);
    EXPECT_EQ(m_poster.Told(), std::vector<std::string>{"匹配项太多"});
    EXPECT_EQ(hits[100].index, 100);

    // Lowercase hex and hex without the separating blanks find nothing, and a failed search
    // empties hits.
    EXPECT_FALSE(m_sink.FindFrames(nullptr, nullptr, nullptr, "0b", hits));
    EXPECT_TRUE(hits.empty());
    EXPECT_FALSE(m_sink.FindFrames(nullptr, nullptr, nullptr, "680B", hits));
    EXPECT_TRUE(m_sink.FindFrames(nullptr, nullptr, nullptr, " 10 20", hits));
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].index, 150);
    // The extra entry shows that a search with no criteria still clears the list before it returns
    // false.
    hits.push_back(hits[0]);
    EXPECT_FALSE(m_sink.FindFrames(nullptr, nullptr, nullptr, nullptr, hits));
    EXPECT_TRUE(hits.empty());
}

TEST_F(SinkTest, FindFramesMatchesSummariesAndSearchesOnlyThePagesOfTheTimes)
{
    // Page 1 holds frames 1000 to 1999, at 10000 to 19990 ms. Odd frames carry the "S帧" summary.
    for (int i = 0; i < 3000; ++i) {
        CDataNode record = FrameAt(i * 10);
        record.SetText(ShardBufNode(i % 2 == 0 ? "I帧" : "S帧"));
        m_sink.OnCommData(&record);
    }
    std::vector<FrameSearchHit> hits;
    const CTimeVal start = FrameAt(10005).GetTime();
    const CTimeVal end = FrameAt(19995).GetTime();
    // The start lies on page 1, the end between pages 1 and 2, so pages 1 to 2 are searched.
    EXPECT_TRUE(m_sink.FindFrames(&start, &end, "S帧", nullptr, hits));
    ASSERT_EQ(hits.size(), 101u);
    EXPECT_EQ(hits.front().page, 1);
    EXPECT_EQ(hits.front().index, 1);
    EXPECT_EQ(std::string(hits.front().record.GetText().c_str()), "S帧");
}

TEST_F(SinkTest, ClearFramesRestartsAtPageZeroAndKeepsEverythingElse)
{
    // 1200 frames fill page 0 and put 200 on page 1 before the clear.
    for (int i = 0; i < 1200; ++i)
        Report(FrameAt(i));
    EventRecord event(7, kEventSoe);
    m_sink.OnEvent(&event);
    const ByteCounters before = m_sink.GetByteCounters();
    m_sink.TakeMessage(kMsgCommData);
    m_poster.TakePosted();
    m_sink.ClearFrames();
    // The clear posts kMsgCommData again only because the earlier message was taken first.
    EXPECT_EQ(m_poster.TakePosted(), std::vector<uint32_t>{kMsgCommData});
    EXPECT_EQ(m_sink.GetClearCount(), 1u);
    EXPECT_EQ(m_sink.GetPageCount(), 0);
    EXPECT_EQ(m_sink.GetByteCounters().bytes, before.bytes);
    EXPECT_EQ(m_sink.GetEventCount(), 1);
    m_sink.TakeMessage(kMsgCommData);
    Report(FrameAt(5000, {0x77}));
    CDataNode first;
    // After the clear, the next frame is read back as page 0, index 0.
    ASSERT_TRUE(m_sink.GetFrame(0, 0, first));
    EXPECT_EQ(first.GetData()[0], 0x77);
    m_sink.FlushPages();
    OleView view = ReadWithOlefile(m_sink.GetRecordFilePath());
    ASSERT_TRUE(view.ok) << view.output.substr(0, 1000);
    // The record file keeps both pages written before the clear. The new frame lands in Page-2
    // rather than overwriting Page-0.
    EXPECT_EQ(view.pageCounts["Page-0"], 1000);
    EXPECT_EQ(view.pageCounts["Page-1"], 200);
    EXPECT_EQ(view.pageCounts["Page-2"], 1);
}

TEST_F(SinkTest, MissingStorageFolderKeepsTheFramesReportsOnceAndWritesThemWhenItAppears)
{
    const std::string folder = m_dir.Path() + "/later/";
    CallBack sink(&m_poster);
    // The folder does not exist yet, so writes fail while frames keep arriving.
    sink.Attach(folder);
    for (int i = 0; i < 1500; ++i) {
        CDataNode record = FrameAt(i);
        sink.OnCommData(&record);
    }
    // The invalid file is reported once across 1500 frames, while both pages stay in memory.
    EXPECT_EQ(m_poster.Count(kMsgRecordFileInvalid), 1u);
    EXPECT_EQ(sink.GetPageCount(), 2);
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    CDataNode record = FrameAt(1500);
    // Once the folder exists, the next frame lets the kept pages reach the file with all 1501
    // frames.
    sink.OnCommData(&record);
    sink.FlushPages();
    OleView view = ReadWithOlefile(sink.GetRecordFilePath());
    ASSERT_TRUE(view.ok) << view.output.substr(0, 1000);
    EXPECT_EQ(view.pageCounts["Page-0"], 1000);
    EXPECT_EQ(view.pageCounts["Page-1"], 501);
}

TEST_F(SinkTest, SummaryListHoldsEachTextOnceTheEmptyOneIncluded)
{
    // Five texts hold three distinct values, the empty one included. They are listed in the order
    // they first appear, so index 2 is "S帧" and index 3 is past the end.
    for (const char* text : {"", "I帧", "", "S帧", "I帧"}) {
        CDataNode record = FrameAt(0);
        record.SetText(ShardBufNode(text));
        m_sink.OnCommData(&record);
    }
    ASSERT_EQ(m_sink.GetSummaryNameCount(), 3);
    std::string text;
    ASSERT_TRUE(m_sink.GetSummaryName(0, text));
    EXPECT_EQ(text, "");
    ASSERT_TRUE(m_sink.GetSummaryName(2, text));
    EXPECT_EQ(text, "S帧");
    EXPECT_FALSE(m_sink.GetSummaryName(3, text));
}

TEST_F(SinkTest, ListenerSubscribedTwiceReceivesOnceAndNothingAfterRemoval)
{
    CCountingListener listener;
    CCountingListener other;
    // A second subscription of the same listener to the same message is ignored. RemoveListener
    // drops it without affecting other.
    m_sink.AddListener(kMsgOutput, &listener);
    m_sink.AddListener(kMsgOutput, &listener);
    m_sink.AddListener(kMsgOutput, &other);
    m_sink.Dispatch(kMsgOutput);
    EXPECT_EQ(listener.m_received.size(), 1u);
    m_sink.RemoveListener(&listener);
    m_sink.Dispatch(kMsgOutput);
    EXPECT_EQ(listener.m_received.size(), 1u);
    EXPECT_EQ(other.m_received.size(), 2u);
}

TEST_F(SinkTest, PointChangesQueuePerKindOncePerPoint)
{
    CNumberInfo five(5);
    CNumberInfo six(6);
    // A point is queued once per kind while it waits to be popped. The same number under another
    // kind has its own queue, and all four calls post kMsgInfoChg once.
    m_sink.OnInfoChg(nullptr, &five, kInfoYc);
    m_sink.OnInfoChg(nullptr, &six, kInfoYc);
    m_sink.OnInfoChg(nullptr, &five, kInfoYc);
    m_sink.OnInfoChg(nullptr, &five, kInfoYx);
    EXPECT_EQ(m_poster.TakePosted(), std::vector<uint32_t>{kMsgInfoChg});
    InfoChangeRecord change;
    ASSERT_TRUE(m_sink.PopInfoChange(kInfoYc, change));
    EXPECT_EQ(change.number, 5);
    ASSERT_TRUE(m_sink.PopInfoChange(kInfoYc, change));
    EXPECT_EQ(change.number, 6);
    EXPECT_FALSE(m_sink.PopInfoChange(kInfoYc, change));
    ASSERT_TRUE(m_sink.PopInfoChange(kInfoYx, change));
    EXPECT_EQ(change.kind, kInfoYx);
    // After being popped, point 5 can be queued again.
    m_sink.OnInfoChg(nullptr, &five, kInfoYc);
    EXPECT_TRUE(m_sink.PopInfoChange(kInfoYc, change));
}

TEST_F(SinkTest, EventsOutputsAndConfigurationChangesAreKeptUntilTaken)
{
    OutputRecord output;
    output.m_text = ShardBufNode("打开端口");
    m_sink.OnOutput(&output);
    EventRecord event(3, kEventYxChange);
    m_sink.OnEvent(&event);
    m_sink.OnConfigChg();
    m_sink.OnConfigChg();
    // TakeConfigChanges returns the count since the last take and resets it to zero.
    EXPECT_EQ(m_sink.TakeConfigChanges(), 2);
    EXPECT_EQ(m_sink.TakeConfigChanges(), 0);
    OutputRecord read;
    ASSERT_TRUE(m_sink.GetOutput(0, read));
    EXPECT_STREQ(read.m_text.c_str(), "打开端口");
    EXPECT_FALSE(m_sink.GetOutput(1, read));
    // Negative indexes are rejected, as are indexes past the end.
    EXPECT_FALSE(m_sink.GetEvent(-1, event));
    m_sink.ClearOutputs();
    m_sink.ClearEvents();
    EXPECT_EQ(m_sink.GetOutputCount(), 0);
    EXPECT_EQ(m_sink.GetEventCount(), 0);
}

} // namespace
