// The live filter: counting and keeping matches of frames the sink stores, its bounded
// list, its binding to the sink and the release of the protocol's filters.
#include <gtest/gtest.h>

#include "host/filter/livefilter.h"
#include "host/sink/callback.h"
#include "tests/common/tshark.h"
#include "tests/filter/filterfakes.h"

using namespace filtertest;

namespace {

// Each test attaches the sink to a temporary folder, then the filter to the sink and the fake
// protocol. The filter is declared last, so it is destroyed first.
class LiveFilter : public testing::Test {
protected:
    void SetUp() override
    {
        m_sink.Attach(m_dir.Path() + "/");
        m_filter.Attach(&m_sink, &m_protocol);
    }
    void Feed(std::vector<uint8_t> bytes, const char* summary = "")
    {
        CDataNode record = Frame(std::move(bytes), kDownlink, summary);
        m_sink.OnCommData(&record);
    }

    TsharkTest::CTempDir m_dir;
    CFilterProtocol m_protocol;
    CallBack m_sink;
    CLiveFilter m_filter;
};

TEST_F(LiveFilter, CountsOnlyWhileAnExpressionIsInForce)
{
    // With no expression set, fed frames are not counted at all.
    Feed({1});
    EXPECT_EQ(m_filter.GetCounts().total, 0u);
    const std::string first = "fake.type == 1";
    m_filter.SetExpression(&first);
    EXPECT_TRUE(m_filter.IsFiltering());
    Feed({1, 9}, "一");
    Feed({2});
    Feed({1}, "二");
    LiveFilterCounts counts = m_filter.GetCounts();
    EXPECT_EQ(counts.total, 3u);
    EXPECT_EQ(counts.matched, 2);
    EXPECT_EQ(counts.held, 2);
    LiveFilterMatch match;
    ASSERT_TRUE(m_filter.GetMatch(1, match));
    EXPECT_EQ(match.page, 0);
    // The frame fed before the expression took index 0, so the second match, "二", sits at page 0,
    // index 3.
    EXPECT_EQ(match.index, 3);
    EXPECT_EQ(match.summary, "二");
    EXPECT_EQ(match.direction, kDownlink);
    EXPECT_FALSE(m_filter.GetMatch(2, match));
    // Any index outside 0 to held-1 returns false.
    EXPECT_FALSE(m_filter.GetMatch(-1, match));

    // Stopping and a second expression keep the matches and counts.
    m_filter.SetExpression(nullptr);
    // While stopped nothing is counted. The second expression adds to the same totals (4 seen, 3
    // matched), and Clear brings them back to zero.
    Feed({1});
    EXPECT_EQ(m_filter.GetCounts().total, 3u);
    const std::string second = "fake.type == 2";
    m_filter.SetExpression(&second);
    Feed({2});
    counts = m_filter.GetCounts();
    EXPECT_EQ(counts.total, 4u);
    EXPECT_EQ(counts.matched, 3);
    m_filter.Clear();
    counts = m_filter.GetCounts();
    EXPECT_EQ(counts.total, 0u);
    EXPECT_EQ(counts.held, 0);
}

// OnCommData is called directly with made-up positions: page i/1000, index i%1000. The list holds
// kMaxMatches+1 entries, and one more match drops the oldest while matched keeps counting.
TEST_F(LiveFilter, KeepsAtMostOneMoreThanTheLimit)
{
    const std::string expression = "fake.type == 1";
    m_filter.SetExpression(&expression);
    const CDataNode record = Frame({1});
    const int limit = int(CLiveFilter::kMaxMatches);
    for (int i = 0; i <= limit; ++i)
        m_filter.OnCommData(record, i / 1000, i % 1000);
    EXPECT_EQ(m_filter.GetCounts().held, limit + 1);
    LiveFilterMatch oldest;
    ASSERT_TRUE(m_filter.GetMatch(0, oldest));
    EXPECT_EQ(oldest.index, 0);
    m_filter.OnCommData(record, 99, 7);
    const LiveFilterCounts counts = m_filter.GetCounts();
    EXPECT_EQ(counts.held, limit + 1);
    EXPECT_EQ(counts.matched, limit + 2);
    ASSERT_TRUE(m_filter.GetMatch(0, oldest));
    EXPECT_EQ(oldest.index, 1);
    LiveFilterMatch newest;
    ASSERT_TRUE(m_filter.GetMatch(limit, newest));
    EXPECT_EQ(newest.page, 99);
}

TEST_F(LiveFilter, DetachReleasesTheFiltersAndLeavesTheSink)
{
    // Once the live filter is attached, the fake protocol has two filters alive.
    EXPECT_EQ(m_protocol.m_aliveFilters.load(), 2);
    const std::string expression = "fake.type == 1";
    m_filter.SetExpression(&expression);
    m_filter.Detach();
    // Detach releases both filters, stops filtering and leaves the sink, so later frames go
    // uncounted.
    EXPECT_EQ(m_protocol.m_aliveFilters.load(), 0);
    EXPECT_FALSE(m_filter.IsFiltering());
    Feed({1});
    EXPECT_EQ(m_filter.GetCounts().total, 0u);
    // Attaching again rebuilds the list.
    m_filter.Attach(&m_sink, &m_protocol);
    EXPECT_EQ(m_protocol.m_aliveFilters.load(), 2);
    // CheckExpression returns the message text for a bad expression and nullptr for a good one.
    EXPECT_STREQ(m_filter.CheckExpression("fake.type == 1 2"), "语法错误");
    EXPECT_EQ(m_filter.CheckExpression("fake.type == 1"), nullptr);
}

TEST_F(LiveFilter, AnOldPositionAfterAClearIsNoLongerTheMatch)
{
    const std::string expression = "fake.type == 1";
    m_filter.SetExpression(&expression);
    Feed({2}, "其他");
    Feed({1}, "匹配");
    LiveFilterMatch match;
    ASSERT_TRUE(m_filter.GetMatch(0, match));
    // IsSameRecord checks the stored frame at the match's position against its time and summary.
    // It is true before the clear, false once the position is empty, and false again when a frame
    // with summary 其他 fills it.
    EXPECT_TRUE(IsSameRecord(m_sink, match.page, match.index, match.time, match.summary));
    m_sink.ClearFrames();
    EXPECT_FALSE(IsSameRecord(m_sink, match.page, match.index, match.time, match.summary));
    Feed({2}, "其他");
    Feed({3}, "其他");
    EXPECT_FALSE(IsSameRecord(m_sink, match.page, match.index, match.time, match.summary));
}

} // namespace
