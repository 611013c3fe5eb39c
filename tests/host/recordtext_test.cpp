// The frame record text forms: hexadecimal text of a frame's bytes, its reverse parse,
// and the order of frame times.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/store/recordtext.h"

namespace {

// Copies the node's bytes into a vector so that EXPECT_EQ can compare a parse result with the
// expected bytes and print both when they differ.
std::vector<uint8_t> BytesOf(const ShardBufNode& node)
{
    return std::vector<uint8_t>(node.GetData(), node.GetData() + node.GetLength());
}

// Each byte becomes a blank and two upper-case digits, so {0x68, 0x0B, 0xFF} gives " 68 0B FF",
// three characters per byte. An empty record gives empty text, and a default record has no summary
// text.
TEST(RecordText, HexTextHasABlankAndTwoUpperCaseDigitsPerByte)
{
    const uint8_t bytes[] = {0x68, 0x0B, 0xFF};
    const CDataNode record(CTimeVal(0, 0), bytes, sizeof bytes, 0);
    const ShardBufNode text = ToHexText(record);
    EXPECT_EQ(std::string(text.c_str(), text.GetLength()), " 68 0B FF");
    EXPECT_EQ(ToHexText(CDataNode()).GetLength(), 0u);
    EXPECT_EQ(CDataNode().GetText().GetLength(), 0u);
}

TEST(RecordText, ParseTakesTheLastTwoDigitsOfEachBlankSeparatedToken)
{
    struct Case {
        std::string text;
        std::vector<uint8_t> bytes;
    };
    // These cases expect each character to add its offset from '0' to value * 16, with hex letters
    // of either case giving 10 to 15, and only the low byte to be kept. So "1234" gives 0x34, and
    // a tab does not split a token.
    const std::vector<Case> cases = {
        {" 68  0b FF", {0x68, 0x0B, 0xFF}},
        {"1234", {0x34}},
        {"", {}},
        {"    ", {}},
        {"ZZ", {uint8_t(('Z' - '0') * 16 + ('Z' - '0'))}},
        {"0A\t0B", {uint8_t(((0x0A * 16 + ('\t' - '0')) * 16 + 0) * 16 + 0x0B)}},
        {"f", {0x0F}},
        {" 68 0B FF ", {0x68, 0x0B, 0xFF}},
    };
    for (const Case& c : cases) {
        // The node starts with content so that each case also shows the parse replaces what was
        // there instead of appending to it.
        ShardBufNode node("stale");
        FromHexText(node, c.text);
        EXPECT_EQ(BytesOf(node), c.bytes) << '"' << c.text << '"';
    }
}

// Seconds decide first, so (10, 501) < (11, 0) even though 501 > 0. Microseconds only break a tie
// in seconds.
TEST(RecordText, TimesOrderBySecondsThenMicroseconds)
{
    const CTimeVal a(10, 500);
    const CTimeVal b(10, 501);
    const CTimeVal c(11, 0);
    EXPECT_TRUE(a < b);
    EXPECT_TRUE(b < c);
    EXPECT_TRUE(c > a);
    EXPECT_FALSE(a > a);
    EXPECT_FALSE(a < a);
    EXPECT_TRUE(a == CTimeVal(10, 500));
    EXPECT_FALSE(a == b);
}

} // namespace
