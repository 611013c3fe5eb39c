// The line template: compiling, parsing lines in two time zones, the export line, and the
// decoding and splitting of imported text.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "framework/textcodec.h"
#include "host/filter/filtertexts.h"
#include "host/filter/frametext.h"
#include "tests/filter/filterfakes.h"

namespace {

// Sets the process's time zone for the life of the object.
class CZone {
public:
    // The constructor records TZ, or that it was unset, then sets the zone. tzset makes the C
    // library's local time conversions follow the new TZ at once.
    explicit CZone(const char* zone)
    {
        const char* old = std::getenv("TZ");
        m_had = old != nullptr;
        m_old = old != nullptr ? old : "";
        setenv("TZ", zone, 1);
        tzset();
    }
    // The destructor restores TZ as it was found, unsetting it if it had been unset, then rereads
    // it.
    ~CZone()
    {
        if (m_had)
            setenv("TZ", m_old.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    // m_had tells an unset TZ apart from one set to an empty value, which m_old alone cannot.
    bool m_had;
    std::string m_old;
};

// The copy is made by length, so zero bytes inside frame data such as 68 04 07 00 00 00 are kept.
std::string Bytes(const ShardBufNode& node)
{
    return std::string(node.c_str(), node.GetLength());
}

// The default template compiles into 19 items and "->$(data)" into a literal plus a token. Empty
// or plain text, a trailing literal or an unclosed token fail with kEndOfText. An unknown or
// miscased name, a missing "(" or an empty name fail with kBadToken. A failed compile leaves no
// items.
TEST(FrameTemplate, CompilesTokensAndLiterals)
{
    const struct {
        const char* text;
        size_t items;
        const char* error;
    } cases[] = {
        {kDefaultFrameTemplate, 19, nullptr},
        {"$(dir)", 1, nullptr},
        {"->$(data)", 2, nullptr},
        {"", 0, FilterText::kEndOfText},
        {"abc", 0, FilterText::kEndOfText},
        {"$(dir)abc", 0, FilterText::kEndOfText},
        {"$(dir", 0, FilterText::kEndOfText},
        {"$x", 0, FilterText::kEndOfText},
        {"$(foo)", 0, FilterText::kBadToken},
        {"$(DIR)", 0, FilterText::kBadToken},
        {"$dir)", 0, FilterText::kBadToken},
        {"$()", 0, FilterText::kBadToken},
    };
    for (const auto& c : cases) {
        FrameTextTemplate format;
        EXPECT_EQ(format.Compile(c.text), c.error == nullptr) << c.text;
        EXPECT_EQ(format.GetItemCount(), c.items) << c.text;
        EXPECT_STREQ(format.GetError(), c.error) << c.text;
    }
    FrameTextTemplate format;
    ASSERT_TRUE(format.Compile(kDefaultFrameTemplate));
    TemplateItem item;
    // Items count from 0: item 16 is the summary token, item 15 the tab before it, and index 19 is
    // one past the last.
    ASSERT_TRUE(format.GetItem(16, item));
    EXPECT_EQ(item.kind, kTemplateSummary);
    EXPECT_EQ(item.text, "summary");
    ASSERT_TRUE(format.GetItem(15, item));
    EXPECT_EQ(item.kind, kTemplateLiteral);
    EXPECT_EQ(item.text, "\t");
    EXPECT_FALSE(format.GetItem(19, item));
}

// The same wall clock is read in each zone. Shanghai is UTC+8, so 12:00 is 04:00 UTC, 1301630400.
// Berlin is UTC+2 in July (1688205600 is 10:00 UTC) and UTC+1 in January (1672570800 is 11:00
// UTC).
TEST(FrameTemplate, ParsesTheExportLineInLocalTime)
{
    FrameTextTemplate format;
    ASSERT_TRUE(format.Compile(kDefaultFrameTemplate));
    const struct {
        const char* zone;
        const char* line;
        int32_t seconds;
    } cases[] = {
        {"Asia/Shanghai", "->\t2011-04-01 12:00:00:123\t总召唤\t 68 04 07 00 00 00", 1301630400},
        // Summer time in Berlin: two hours ahead of UTC, not one.
        {"Europe/Berlin", "->\t2023-07-01 12:00:00:123\t总召唤\t 68 04 07 00 00 00", 1688205600},
        {"Europe/Berlin", "->\t2023-01-01 12:00:00:123\t总召唤\t 68 04 07 00 00 00", 1672570800},
    };
    for (const auto& c : cases) {
        CZone zone(c.zone);
        CDataNode record;
        ASSERT_TRUE(ParseFrameLine(c.line, format, record)) << c.line;
        EXPECT_EQ(record.m_direction, kDownlink);
        EXPECT_EQ(record.m_time.m_seconds, c.seconds) << c.zone;
        // Milliseconds 123 are stored as 123000 microseconds.
        EXPECT_EQ(record.m_time.m_microseconds, 123000);
        EXPECT_EQ(Bytes(record.m_summary), "总召唤");
        EXPECT_EQ(Bytes(record), std::string("\x68\x04\x07\x00\x00\x00", 6));
        // Formatting back in the same zone gives the 23 characters after "->\t": date, time and
        // milliseconds exactly as written.
        EXPECT_EQ(record.m_time.Format(), std::string(c.line).substr(3, 23));
    }
}

TEST(FrameTemplate, ParsesEdgeLines)
{
    FrameTextTemplate format;
    ASSERT_TRUE(format.Compile(kDefaultFrameTemplate));
    CDataNode record;
    // An empty summary reads (exported records without summary come back).
    ASSERT_TRUE(ParseFrameLine("<-\t2011-04-01 12:00:00:001\t\t 10 49 01 4A 16", format, record));
    EXPECT_EQ(record.m_direction, kUplink);
    EXPECT_EQ(record.m_summary.GetLength(), 0u);
    EXPECT_EQ(record.GetLength(), 5u);
    // Undetermined direction is exported as "<-" and read back as uplink.
    EXPECT_FALSE(ParseFrameLine("", format, record));
    EXPECT_FALSE(ParseFrameLine("->\t2011-04", format, record));
    EXPECT_FALSE(ParseFrameLine("->\t2011-04-01 12:00:00:001\tno tab after the summary", format, record));

    FrameTextTemplate fixedLast;
    // With a token last, the field must be complete: the summary runs to ";", "->" reads as
    // downlink, and a lone "-" fails.
    ASSERT_TRUE(fixedLast.Compile("$(summary);$(dir)"));
    ASSERT_TRUE(ParseFrameLine("帧;->", fixedLast, record));
    EXPECT_EQ(record.m_direction, kDownlink);
    EXPECT_FALSE(ParseFrameLine("帧;-", fixedLast, record));

    // Without time tokens the line is stamped now.
    FrameTextTemplate noTime;
    ASSERT_TRUE(noTime.Compile("$(dir) $(data)"));
    const CTimeVal before;
    ASSERT_TRUE(ParseFrameLine("-> 68 01", noTime, record));
    // A CTimeVal made just before the parse stands for now; the stamp may differ from it by up to
    // 2 seconds.
    EXPECT_LE(std::abs(record.m_time.m_seconds - before.m_seconds), 2);
    EXPECT_EQ(Bytes(record), std::string("\x68\x01", 2));
}

TEST(FrameTemplate, FormatsTheExportLine)
{
    CZone zone("Asia/Shanghai");
    CDataNode record(CTimeVal(1301630400, 123456), "\x68\x0A\xFF", 3, kUndetermined);
    record.SetText(ShardBufNode("复位"));
    // Undetermined is written "<-" and 123456 µs prints as :123. Each byte becomes a space and two
    // upper-case hex digits, and the line ends in CR LF.
    EXPECT_EQ(FormatFrameLine(record), "<-\t2011-04-01 12:00:00:123\t复位\t 68 0A FF\r\n");
    record.m_direction = kDownlink;
    record.Clear();
    // With no data, the line ends right after the tab that follows the summary.
    EXPECT_EQ(FormatFrameLine(record), "->\t2011-04-01 12:00:00:123\t复位\t\r\n");
}

TEST(FrameText, DecodesAndSplitsImportedText)
{
    std::string gbk;
    ASSERT_TRUE(Utf8ToCp936("->\t总召唤\r\n", gbk));
    // A CP936 copy decodes back to the UTF-8 text, a leading UTF-8 byte order mark is dropped, and
    // plain ASCII passes unchanged.
    EXPECT_EQ(DecodeImportText(gbk), "->\t总召唤\r\n");
    EXPECT_EQ(DecodeImportText("\xEF\xBB\xBF->\t总召唤"), "->\t总召唤");
    EXPECT_EQ(DecodeImportText("plain"), "plain");

    const std::vector<std::string_view> lines = SplitFrameLines("a\r\nb\n\nc\0d"
                                                                "\re");
    // Passed this way, the literal reaches the function only up to its NUL, so "d" and "e" are
    // never seen; the empty line between b and c is dropped.
    EXPECT_EQ(lines, (std::vector<std::string_view>{"a", "b", "c"}));
    const std::string withNul("a\r\nb\0c\re", 8);
    // Given all 8 bytes, a NUL, a CR LF and a lone CR each end a line.
    EXPECT_EQ(SplitFrameLines(withNul), (std::vector<std::string_view>{"a", "b", "c", "e"}));
    EXPECT_TRUE(SplitFrameLines("").empty());

    std::string many;
    for (int i = 0; i < 150; ++i)
        many += "line\r\n";
    const std::string_view preview = PreviewFrameText(many);
    // 101 line ends: 50 CR LF pairs and the CR of the 51st line.
    EXPECT_EQ(preview.size(), 50 * 6 + 5u);
    // Text shorter than the preview limit comes back whole.
    EXPECT_EQ(PreviewFrameText("short"), "short");
}

} // namespace
