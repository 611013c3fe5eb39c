/*
 * Unit tests, using GoogleTest, of the ShardBufNode byte buffer, the CDataNode frame record and
 * the CTimeVal time value. The buffer tests fix the growth rule, the exception texts, the zero
 * bytes kept after the content, the handling of sources that lie inside the buffer itself, the
 * 32-bit size limits and printf-style formatting. The CTimeValLocal fixture saves TZ before each
 * test and restores it afterwards, so tests can switch zones. Under the switched zones, local
 * conversions are compared with the C library's localtime_r and mktime.
 */
#include "Tool/Buffer/datanode.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <tuple>

namespace {

// Reads exactly GetLength bytes, so embedded zero bytes are kept and the terminator is left out.
std::string Bytes(const ShardBufNode& node)
{
    return std::string(reinterpret_cast<const char*>(node.GetData()), node.GetLength());
}

// Gives the what() text of a std::exception thrown by f, or an empty string when f returns
// normally; other exception types pass through.
template <typename F>
std::string ThrownText(F&& f)
{
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

// The content is always followed by zero bytes up to and beyond the capacity.
void ExpectZeroTail(const ShardBufNode& node)
{
    // The loop runs up to and including the capacity, so it also reads the byte just beyond the
    // block. A failing ASSERT_EQ returns only from this helper.
    for (uint32_t i = node.GetLength(); i <= node.GetCapacity(); ++i)
        ASSERT_EQ(node.GetData()[i], 0) << "byte " << i;
}

}  // namespace

TEST(ShardBufNode, GrowthGivesAThirdPlusTenBytes)
{
    struct Case {
        uint32_t reserve;
        uint32_t capacity;
    };
    // Each case expects a capacity of reserve + reserve/3 + 10 in integer arithmetic: 1 gives
    // 1+0+10=11, 5 gives 5+1+10=16, 15 gives 15+5+10=30, and 100 gives 100+33+10=143.
    for (const Case& c : {Case{1, 11}, Case{5, 16}, Case{15, 30}, Case{100, 143}}) {
        ShardBufNode node;
        node.Reserve(c.reserve);
        EXPECT_EQ(node.GetCapacity(), c.capacity) << c.reserve;
        EXPECT_EQ(node.GetLength(), 0u);
    }
    ShardBufNode appended;
    // Appending five bytes to an empty node expects capacity 30, the rule's value for 15 rather
    // than for 5.
    appended.Append("12345", 5);
    EXPECT_EQ(appended.GetCapacity(), 30u);
    EXPECT_EQ(appended.GetLength(), 5u);
}

TEST(ShardBufNode, ConstructionFromTextAndDefault)
{
    // The cast picks the text constructor; a null text still allocates a block of 11 with length
    // 0.
    ShardBufNode fromNull(static_cast<const char*>(nullptr));
    EXPECT_EQ(fromNull.GetCapacity(), 11u);
    EXPECT_EQ(fromNull.GetLength(), 0u);

    // A default node has no block at all, so its data and c_str are null and even index 0 is out
    // of range.
    ShardBufNode empty;
    EXPECT_EQ(empty.GetData(), nullptr);
    EXPECT_EQ(empty.c_str(), nullptr);
    EXPECT_EQ(ThrownText([&] { empty.GetAt(0); }), "Exception Range");

    ShardBufNode text("hello");
    EXPECT_EQ(Bytes(text), "hello");
    EXPECT_STREQ(text.c_str(), "hello");
}

TEST(ShardBufNode, InsertOfNothingCreatesNoStorage)
{
    ShardBufNode node;
    // A null source or a zero length returns without allocating.
    node.Insert(0, nullptr, 4);
    node.Insert(0, "abc", 0);
    EXPECT_EQ(node.GetData(), nullptr);
}

TEST(ShardBufNode, InsertPastTheEndThrowsAndKeepsTheBytes)
{
    ShardBufNode node("abc");
    // Position 4 lies past the end of the three bytes; the throw leaves the content unchanged.
    EXPECT_EQ(ThrownText([&] { node.Insert(4, "x", 1); }), "Insert Exception Position");
    EXPECT_EQ(Bytes(node), "abc");
    node.Insert(1, "XY", 2);
    EXPECT_EQ(Bytes(node), "aXYbc");
}

TEST(ShardBufNode, AtLengthensWhileGetAtThrows)
{
    ShardBufNode node("abc");
    // GetAt checks against the length, so index 3 throws even though a zero byte is stored there.
    EXPECT_EQ(ThrownText([&] { node.GetAt(3); }), "Exception Range");
    EXPECT_EQ(node.GetAt(2), 'c');
    // At(5) lengthens "abc" to 6 and fills the gap with zeros. Writing through [] at index 7
    // lengthens it to 8 the same way.
    node.At(5);
    EXPECT_EQ(node.GetLength(), 6u);
    EXPECT_EQ(node[3], 0);
    EXPECT_EQ(node[4], 0);
    EXPECT_EQ(node[5], 0);
    node[7] = 'z';
    EXPECT_EQ(node.GetLength(), 8u);
    EXPECT_EQ(node.GetAt(7), 'z');
}

TEST(ShardBufNode, EraseCutsAndZeroesTheFreedBytes)
{
    ShardBufNode node("ABCDE");
    // A count reaching past the end cuts to the end. Erasing at the end (2 on length 2) or beyond
    // it (7) changes nothing and does not throw.
    node.Erase(2, 100);
    EXPECT_EQ(Bytes(node), "AB");
    ExpectZeroTail(node);
    node.Erase(2, 1);
    node.Erase(7, 1);
    EXPECT_EQ(Bytes(node), "AB");
    node.Assign("ABCDE", 5);
    // Erase(1, 2) on "ABCDE" removes B and C, giving "ADE"; the two freed bytes become zeros.
    node.Erase(1, 2);
    EXPECT_EQ(Bytes(node), "ADE");
    ExpectZeroTail(node);
}

TEST(ShardBufNode, ContentStaysTerminatedWhenFullOrShrunk)
{
    ShardBufNode node("ABCDEF");
    // SetSize returns the previous length, 6, and truncates to "AB".
    EXPECT_EQ(node.SetSize(2), 6u);
    EXPECT_STREQ(node.c_str(), "AB");
    ExpectZeroTail(node);

    // With length equal to capacity, the terminator must lie past the block, so strlen sees
    // exactly capacity bytes.
    node.SetSize(node.GetCapacity());  // content fills the whole block
    std::memset(node.GetData(), 'x', node.GetLength());
    EXPECT_EQ(std::strlen(node.c_str()), node.GetCapacity());
    ExpectZeroTail(node);
}

TEST(ShardBufNode, SelfAliasingSourcesAreCopiedFirst)
{
    ShardBufNode node("abc");
    // The buffer is appended to itself, so the source must be copied before any reallocation.
    node += node;
    EXPECT_EQ(Bytes(node), "abcabc");
    // Inserting "abcabc" at 1 into "abcabc" gives a + abcabc + bcabc, twelve bytes.
    node.Insert(1, node.GetData(), node.GetLength());  // grows the block under the source
    EXPECT_EQ(Bytes(node), "aabcabcbcabc");
    // Bytes 3 to 5 of "aabcabcbcabc" are "cab"; the source lies inside the block being replaced.
    node.Assign(node.GetData() + 3, 3);
    EXPECT_EQ(Bytes(node), "cab");
    node = node;
    EXPECT_EQ(Bytes(node), "cab");

    ShardBufNode filled("0123456789");  // capacity 11: the append must grow
    filled.Append(filled.GetData(), filled.GetLength());
    EXPECT_EQ(Bytes(filled), "01234567890123456789");
}

TEST(ShardBufNode, SizesBeyondThe32BitRangeThrow)
{
    ShardBufNode node("abc");
    // Each requested size is near UINT32_MAX, so adding a third of it no longer fits in 32 bits.
    // For Append, 3 existing bytes plus UINT32_MAX-8 is UINT32_MAX-5. After every failure "abc" is
    // still intact.
    EXPECT_EQ(ThrownText([&] { node.Reserve(UINT32_MAX); }), "Memory alloc failed");
    EXPECT_EQ(ThrownText([&] { node.SetSize(UINT32_MAX - 5); }), "Memory alloc failed");
    EXPECT_EQ(ThrownText([&] { node.Append("x", UINT32_MAX - 8); }), "Memory alloc failed");
    EXPECT_EQ(Bytes(node), "abc");
}

TEST(ShardBufNode, FormatStoresLongTexts)
{
    const std::string longText(5000, 'q');
    ShardBufNode node("old");
    // The output is 5002 bytes and replaces the old content.
    node.Format("%s-%d", longText.c_str(), 7);
    EXPECT_EQ(Bytes(node), longText + "-7");
    node.Format("%s", "");
    EXPECT_EQ(node.GetLength(), 0u);
    // FormatString returns a std::string: 5000 + 1 + 5000 = 10001 characters.
    EXPECT_EQ(FormatString("%s|%s", longText.c_str(), longText.c_str()).size(), 10001u);
    // %0X prints 10 as upper-case hex "A" with no width, then the literal H follows.
    EXPECT_EQ(FormatString("%0XH", 10), "AH");
}

TEST(CDataNode, DefaultsAndCopy)
{
    // before is taken first, so the record's time may not be earlier.
    CTimeVal before;
    CDataNode record;
    // Unlike a default ShardBufNode, the empty summary of a default record already has a block of
    // capacity 11.
    EXPECT_EQ(record.m_direction, 2);
    EXPECT_EQ(record.GetFlags(), 0);
    EXPECT_EQ(record.GetText().GetLength(), 0u);
    EXPECT_EQ(record.GetText().GetCapacity(), 11u);
    EXPECT_GE(record.GetTime().Diff(before).GetTotalSeconds(), 0);

    // The constructor argument becomes the flags; kDownlink compares as 1.
    CDataNode flagged(512);
    flagged.Append("\x10\x49\x01\x4a\x16", 5);
    flagged.m_direction = kDownlink;
    flagged.SetText(ShardBufNode("summary"));
    // A copy carries flags, direction, frame bytes and summary; assignment at the next step does
    // the same.
    CDataNode copy(flagged);
    EXPECT_EQ(copy.GetFlags(), 512);
    EXPECT_EQ(copy.m_direction, 1);
    EXPECT_EQ(Bytes(copy), Bytes(flagged));
    EXPECT_EQ(Bytes(copy.GetText()), "summary");

    CDataNode assigned;
    assigned = flagged;
    EXPECT_EQ(assigned.GetFlags(), 512);
    EXPECT_EQ(Bytes(assigned), Bytes(flagged));

    CTimeVal stamp(100, 5);
    // The stamp, bytes, length and direction constructor leaves the flags at 0; kUplink compares
    // as 0.
    CDataNode set(stamp, "ab", 2, kUplink);
    EXPECT_EQ(set.GetTime().m_seconds, 100);
    EXPECT_EQ(set.m_direction, 0);
    EXPECT_EQ(set.GetFlags(), 0);
}

TEST(CDataNode, SelfAssignmentAndOwnSummaryKeepTheRecord)
{
    CDataNode record(3);
    record.Append("frame", 5);
    record.SetText(ShardBufNode("text"));
    // Self-assignment must keep the bytes, summary and flags.
    record = record;
    EXPECT_EQ(Bytes(record), "frame");
    EXPECT_EQ(Bytes(record.GetText()), "text");
    EXPECT_EQ(record.GetFlags(), 3);
    record.SetText(record.GetText());
    EXPECT_EQ(Bytes(record.GetText()), "text");
    // Passing the record itself stores its frame bytes as the summary.
    record.SetText(record);
    EXPECT_EQ(Bytes(record.GetText()), "frame");
}

TEST(CTimeVal, DiffCarriesTheSignIntoEveryField)
{
    // a is 10.2 s and b is 8.9 s, a difference of 1.3 s. The reverse gives -1 s and -300000 µs,
    // not -2 s and +700000 µs.
    const CTimeVal a(10, 200000), b(8, 900000);
    CTimeSpan forward = a.Diff(b);
    EXPECT_EQ(forward.seconds, 1);
    EXPECT_EQ(forward.microseconds, 300000);
    CTimeSpan backward = b.Diff(a);
    EXPECT_EQ(backward.seconds, -1);
    EXPECT_EQ(backward.microseconds, -300000);

    // 90061 = 86400 + 3600 + 60 + 1, so each field is 1, or -1 the other way round.
    CTimeSpan day = CTimeVal(90061, 0).Diff(CTimeVal(0, 0));
    EXPECT_EQ(day.days, 1);
    EXPECT_EQ(day.hours, 1);
    EXPECT_EQ(day.minutes, 1);
    EXPECT_EQ(day.seconds, 1);
    EXPECT_EQ(day.GetTotalSeconds(), 90061);
    CTimeSpan negative = CTimeVal(0, 0).Diff(CTimeVal(90061, 0));
    EXPECT_EQ(negative.days, -1);
    EXPECT_EQ(negative.hours, -1);
    EXPECT_EQ(negative.GetTotalSeconds(), -90061);
}

class CTimeValLocal : public ::testing::Test {
protected:
    // Whether TZ existed is kept apart from its value, since an absent TZ and an empty one are not
    // the same to tzset.
    void SetUp() override
    {
        const char* tz = std::getenv("TZ");
        m_savedTz = tz != nullptr ? tz : "";
        m_hadTz = tz != nullptr;
    }
    void TearDown() override
    {
        if (m_hadTz)
            setenv("TZ", m_savedTz.c_str(), 1);
        else
            unsetenv("TZ");
        // tzset runs again after restoring, so later tests see the restored zone.
        tzset();
    }
    static void UseZone(const char* zone)
    {
        setenv("TZ", zone, 1);
        // setenv alone does not take effect until tzset makes the C library re-read TZ.
        tzset();
    }

private:
    std::string m_savedTz;
    bool m_hadTz = false;
};

TEST_F(CTimeValLocal, FormatIsLocalTimeWithMilliseconds)
{
    // The POSIX zone is fixed at 8 hours ahead of UTC with no daylight saving. 22:13:20 UTC
    // becomes 06:13:20 the next day, and 999999 µs shows as 999 ms, truncated.
    UseZone("CST-8");
    const CTimeVal t(1700000000, 999999);  // 2023-11-14 22:13:20 UTC
    EXPECT_EQ(t.Format(), "2023-11-15 06:13:20:999");
    EXPECT_EQ(t.GetMillisecond(), 999);
    EXPECT_EQ(t.GetSecond(), 20);
    // The epoch plus 8 hours, with 5000 µs shown as 005 ms.
    EXPECT_EQ(CTimeVal(0, 5000).Format(), "1970-01-01 08:00:00:005");
}

TEST_F(CTimeValLocal, FromLocalTimeFollowsDaylightSaving)
{
    // The POSIX rule is one hour ahead in winter and two in summer, between the last Sundays of
    // March and October; the October change is at 03:00.
    UseZone("CET-1CEST,M3.5.0,M10.5.0/3");
    CTimeVal summer(0, 0), winter(0, 0);
    tm local{};
    local.tm_year = 2024 - 1900;
    local.tm_mon = 6;
    local.tm_mday = 1;
    local.tm_hour = 12;
    local.tm_isdst = 0;  // ignored: the zone's rules decide
    summer.FromLocalTime(local);
    EXPECT_EQ(summer.m_seconds, 1719828000);  // 10:00 UTC
    // Only the month changes; tm_isdst stays 0 for the winter date as well.
    local.tm_mon = 0;
    winter.FromLocalTime(local);
    EXPECT_EQ(winter.m_seconds, 1704106800);  // 11:00 UTC
    EXPECT_EQ(summer.ToLocalTime().tm_hour, 12);
}

// Local conversions must give what the C library gives, second by second, across both
// daylight-saving changes of a year and every hour boundary around them, whichever hours
// were converted before.
TEST_F(CTimeValLocal, LocalConversionsMatchTheCLibraryAcrossDaylightSavingChanges)
{
    UseZone("CET-1CEST,M3.5.0,M10.5.0/3");
    // Five hours from local midnight of the last Sunday of March and of October 2024.
    for (const int32_t midnight : {1711839600, 1729980000}) {
        // The second pass repeats every conversion after the first has run, and it supplies
        // tm_isdst 1 instead of 0.
        for (int pass = 0; pass < 2; ++pass) {
            // A 37-second step does not divide an hour, so the samples fall at different offsets
            // in each hour: 487 per five-hour window.
            for (int32_t step = 0; step < 5 * 3600; step += 37) {
                // A second forty days on between, so that other hours are converted too.
                for (const int32_t seconds : {midnight + step, midnight + 40 * 86400 + step}) {
                    const time_t t = seconds;
                    tm expected{};
                    // The C library's fields are the reference, including tm_gmtoff, tm_wday and
                    // tm_yday.
                    ASSERT_NE(localtime_r(&t, &expected), nullptr);
                    const tm local = CTimeVal(seconds, 0).ToLocalTime();
                    EXPECT_EQ(std::make_tuple(local.tm_year, local.tm_mon, local.tm_mday, local.tm_hour, local.tm_min,
                                              local.tm_sec, local.tm_wday, local.tm_yday, local.tm_isdst, local.tm_gmtoff),
                              std::make_tuple(expected.tm_year, expected.tm_mon, expected.tm_mday, expected.tm_hour,
                                              expected.tm_min, expected.tm_sec, expected.tm_wday, expected.tm_yday,
                                              expected.tm_isdst, expected.tm_gmtoff))
                        << seconds;

                    // The same fields read back as local time, in the skipped hour of March
                    // too (the fields of the second an hour earlier) and normalised.
                    for (const int hourShift : {0, -1}) {
                        tm fields{};
                        fields.tm_year = expected.tm_year;
                        fields.tm_mon = expected.tm_mon;
                        fields.tm_mday = expected.tm_mday;
                        fields.tm_hour = expected.tm_hour + hourShift;
                        fields.tm_min = expected.tm_min;
                        // Every third step adds 60 to the seconds, a field out of range that must
                        // be carried into the minutes: 12:30:15 becomes 12:31:15.
                        fields.tm_sec = expected.tm_sec + (step % 3 == 0 ? 60 : 0);
                        fields.tm_isdst = pass;
                        tm reference = fields;
                        // The reference always passes -1, while CTimeVal gets 0 or 1, so its
                        // result must not depend on that hint.
                        reference.tm_isdst = -1;
                        const int32_t wanted = int32_t(mktime(&reference));
                        CTimeVal back(0, 0);
                        back.FromLocalTime(fields);
                        EXPECT_EQ(back.m_seconds, wanted) << seconds << " " << hourShift;
                    }
                }
            }
        }
    }
}
