// The FT1.2 frame: parser states and errors, summary, builder and description tree.
#include "tests/common/treedump.h"
#include "zel101/frame/zel101frame.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <memory>

using namespace Zel101;
using namespace zel101test;

namespace {

using TreePtr = std::unique_ptr<IParam, TreeDeleter>;

// Pins the process time zone before any test runs, so the parser's text does not depend on the
// host's zone. "CST-8" is a POSIX TZ string with a fixed offset and no daylight saving.
class PinnedZone : public ::testing::Environment {
public:
    void SetUp() override
    {
        // The final argument 1 overwrites any TZ already set. tzset() must follow so the C
        // library's local-time functions pick up the new value.
        setenv("TZ", "CST-8", 1);
        tzset();
    }
};

// gtest takes ownership of the environment. The variable exists only so this call runs during
// static initialisation, before the tests start.
[[maybe_unused]] ::testing::Environment* const g_zone = ::testing::AddGlobalTestEnvironment(new PinnedZone);

// Builds an otherwise default configuration with the given link address width and balanced mode;
// the tests pass widths from 0 to 4.
ProtocolConfig WithLinkAddress(int width, bool balanced = true)
{
    ProtocolConfig config;
    config.m_linkAddressLength = width;
    config.m_balanced = balanced;
    return config;
}

// Encodes a frame of the given control octet, link address and ASDU octets.
std::vector<uint8_t> Build(const ProtocolConfig& config, uint8_t control, uint32_t address, const std::string& asdu)
{
    // The frame keeps a pointer to config, so config must outlive it. Decode splits the control
    // octet into its bit fields, and Encode writes them back out. The encoded octets are copied
    // out before the buffer goes out of scope.
    CZel101Frame frame(&config);
    frame.m_control.Decode(control);
    frame.m_address.m_value = address;
    const std::vector<uint8_t> bytes = Hex(asdu);
    frame.m_asdu.Assign(bytes.data(), uint32_t(bytes.size()));
    ShardBufNode out;
    frame.Encode(out);
    return std::vector<uint8_t>(out.GetData(), out.GetData() + out.GetLength());
}

// Feeds one octet per call, as a stream reader does; returns the octets used.
size_t FeedStream(CZel101Frame& frame, const std::vector<uint8_t>& bytes)
{
    // The count goes up before Parse, so the octet that completes or fails the frame is included.
    // For "E5 10" the result is 1 and the trailing 10 is never offered. If every octet leaves the
    // frame incomplete, the result is the whole size.
    size_t used = 0;
    for (uint8_t b : bytes) {
        ++used;
        if (frame.Parse(&b, 1) != kFrameIncomplete)
            break;
    }
    return used;
}

// Forms the 8-bit modular sum of bytes [from, to), which is how the FT1.2 checksum is formed. For
// example, 49+01+00 gives 4A, the checksum octet of "10 49 01 00 4A 16".
uint8_t Sum(const std::vector<uint8_t>& bytes, size_t from, size_t to)
{
    uint8_t sum = 0;
    for (size_t i = from; i < to; ++i)
        sum = uint8_t(sum + bytes[i]);
    return sum;
}

}  // namespace

// Each row gives the input, the final status, how many octets the stream reader consumed, and the
// expected summary. "used" shows where the parser stops. "68 03 04 68" stops at octet 3, because
// the second length differs from the first. "16 10" stops at octet 1, since 16 is not a start
// character. The bad checksum stops at octet 5 and the bad end character at octet 6.
TEST(Ft12Parser, StatesErrorsAndWhereTheyStop)
{
    struct Case {
        const char* bytes;
        int32_t status;
        size_t used;
        const char* summary;
    };
    // Trailing octets after a complete frame, such as the final 10 in the first two rows, are left
    // unread.
    const std::vector<Case> cases = {
        {"E5 10", kFrameComplete, 1, "单字节回应"},
        {"10 49 01 00 4A 16 10", kFrameComplete, 6, "请求链路状态"},
        {"68 00 03 03 68 0B 01 00 0C 16", kFrameComplete, 10, "响应链路状态"},
        {"68 0B 0B 68 73 01 00 64 01 06 01 00 00 00 14 F4 16", kFrameComplete, 17, "召唤命令(激活)"},
        {"68 0B 0B 68 73 01 00 64 01 47 01 00 00 00 14 35 16", kFrameComplete, 17, "召唤命令(激活确认否定确认)"},
        {"68 03 04 68", kFrameError, 3, "长度不匹配"},
        {"68 03 03 69", kFrameError, 4, "启动字符错"},
        {"16 10", kFrameError, 1, "启动字符错"},
        {"10 49 01 00 4B 16", kFrameError, 5, "校验错"},
        {"10 49 01 00 4A 17", kFrameError, 6, "结束字符错"},
        {"68 0B 0B 68 73 01 00 64 01 06 01 00 00 00 14 F4", kFrameIncomplete, 16, "短帧(缺失:结束字符16H)"},
    };
    // The default configuration uses two link address octets, which matches the "01 00" in every
    // frame here.
    const ProtocolConfig config;
    for (const Case& c : cases) {
        CZel101Frame frame(&config);
        EXPECT_EQ(FeedStream(frame, Hex(c.bytes)), c.used) << c.bytes;
        EXPECT_EQ(frame.GetStatus(), c.status) << c.bytes;
        EXPECT_EQ(frame.GetSummary(), c.summary) << c.bytes;
        // For failures the summary is the error text itself.
        if (c.status == kFrameError) {
            EXPECT_EQ(frame.GetErrorText(), c.summary);
        }
    }
}

// A single Parse over a run stops at the end of the first frame and reports it complete. m_length
// is 3 even though a fixed frame carries no length octet: it is one control octet plus two address
// octets. The later zero-length call reports incomplete.
TEST(Ft12Parser, FixedFrameFieldsAndRunParsing)
{
    const ProtocolConfig config;
    CZel101Frame frame(&config);
    const std::vector<uint8_t> run = Hex("10 49 01 00 4A 16 68 03");
    EXPECT_EQ(frame.Parse(run.data(), uint32_t(run.size())), kFrameComplete);
    EXPECT_EQ(frame.m_length, 3);
    EXPECT_EQ(frame.m_address.m_value, 1u);
    EXPECT_EQ(frame.m_control.m_function, 9);
    EXPECT_EQ(frame.m_control.m_prm, 1);
    EXPECT_EQ(frame.m_asdu.GetLength(), 0u);
    EXPECT_EQ(frame.Parse(run.data(), 0), kFrameIncomplete);
}

// For each prefix length n of the 17-octet frame, awaited[n] names the field that octet n+1 would
// fill. Octets 7 to 14 are the eight ASDU octets.
TEST(Ft12Parser, ShortFrameNamesWhatIsMissing)
{
    const std::vector<uint8_t> whole = Hex("68 0B 0B 68 73 01 00 64 01 06 01 00 00 00 14 F4 16");
    const char* awaited[] = {"启动字符1", "帧长1", "帧长2", "启动字符2", "控制域", "地址域低八位",
                             "地址域低八位", "应用服务数据单元", "应用服务数据单元", "应用服务数据单元",
                             "应用服务数据单元", "应用服务数据单元", "应用服务数据单元", "应用服务数据单元",
                             "应用服务数据单元", "帧校验和", "结束字符16H"};
    const ProtocolConfig config;
    for (size_t n = 0; n < whole.size(); ++n) {
        CZel101Frame frame(&config);
        EXPECT_EQ(frame.Parse(whole.data(), uint32_t(n)), kFrameIncomplete);
        EXPECT_EQ(frame.GetSummary(), std::string("短帧(缺失:") + awaited[n] + ")") << n;
    }
}

// A 1- or 2-octet ASDU still gives the type name, plus an unparsed-field marker. A variable frame
// whose length covers only control and address (3) has no ASDU, so its summary is the link
// function name. GetSummary is called twice, around the length check, to show that summarising
// does not change m_asdu. The checksums follow the sum rule, for example 08+01+00+64 = 6D.
TEST(Ft12Parser, SummaryOfATinyAsduLeavesTheFrameAlone)
{
    const ProtocolConfig config;
    struct Case {
        const char* bytes;
        uint32_t asdu;
        const char* summary;
    };
    for (const Case& c : {Case{"68 04 04 68 08 01 00 64 6D 16", 1, "召唤命令(<未解析字段>?\?\?)"},
                          Case{"68 05 05 68 08 01 00 64 01 6E 16", 2, "召唤命令(<未解析字段>?\?\?)"},
                          Case{"68 03 03 68 08 01 00 09 16", 0, "子站响应用户数据"}}) {
        CZel101Frame frame(&config);
        const std::vector<uint8_t> bytes = Hex(c.bytes);
        ASSERT_EQ(frame.Parse(bytes.data(), uint32_t(bytes.size())), kFrameComplete) << c.bytes;
        EXPECT_EQ(frame.GetSummary(), c.summary);
        EXPECT_EQ(frame.m_asdu.GetLength(), c.asdu);
        EXPECT_EQ(frame.GetSummary(), c.summary);
    }
}

// The expected fields come straight from the octet's bits. ACD and FCB both read bit 5; DFC reads
// bit 4. Encode drops DIR (bit 7) only when not balanced, so F3 becomes 73 and FF becomes 7F,
// while 2B has bit 7 clear and stays 2B.
TEST(LinkControl, DecodeAndEncode)
{
    struct Case {
        uint8_t octet;
        bool balanced;
        uint8_t encoded;
    };
    for (const Case& c : {Case{0x73, true, 0x73}, Case{0xF3, true, 0xF3}, Case{0xF3, false, 0x73},
                          Case{0x8B, true, 0x8B}, Case{0x3B, true, 0x3B}, Case{0x2B, false, 0x2B},
                          Case{0x49, true, 0x49}, Case{0xFF, false, 0x7F}}) {
        LinkControl control(c.balanced);
        control.Decode(c.octet);
        EXPECT_EQ(control.m_function, c.octet & 0x0F);
        EXPECT_EQ(control.m_dir, c.octet >> 7);
        EXPECT_EQ(control.m_prm, (c.octet >> 6) & 1);
        EXPECT_EQ(control.m_acd, (c.octet >> 5) & 1);
        EXPECT_EQ(control.m_fcb, (c.octet >> 5) & 1);
        EXPECT_EQ(control.m_dfc, (c.octet >> 4) & 1);
        EXPECT_EQ(control.Encode(), c.encoded) << int(c.octet);
    }
    // The name depends on both the function code and PRM: 11 differs for PRM 0 and 1. Code 5 with
    // PRM 1 has no name, so the placeholder text is returned.
    EXPECT_STREQ(GetLinkFunctionName(11, 0), "响应链路状态");
    EXPECT_STREQ(GetLinkFunctionName(11, 1), "请求2级用户数据");
    EXPECT_STREQ(GetLinkFunctionName(5, 1), "<未解析字段>???");
}

TEST(Ft12Builder, EncodesBothFormatsAndRoundTripsEveryWidth)
{
    const ProtocolConfig two;
    // With no ASDU the encoder picks the six-octet fixed format; the checksum is 5B+01+00 = 5C.
    EXPECT_EQ(ToHex(Build(two, 0x5B, 1, "").data(), 6), "10 5B 01 00 5C 16");

    for (int width : {0, 1, 2, 3, 4}) {
        const ProtocolConfig config = WithLinkAddress(width);
        for (const char* asdu : {"", "64 01 06 01 00 00 00 14"}) {
            SCOPED_TRACE(testing::Message() << "width " << width << " asdu " << asdu);
            const std::vector<uint8_t> bytes = Build(config, 0x53, 0x04030201, asdu);
            const size_t n = Hex(asdu).size();
            // The body is the control octet, the address octets and the ASDU. The header is 68 L L
            // 68 for variable frames and the single 10 for fixed ones, and a checksum and end
            // octet follow. With width 2 and the 8-octet ASDU: body 11, header 4, total 17, with
            // both length octets equal to 0B.
            const size_t body = 1 + size_t(width) + n;
            const size_t header = n > 0 ? 4 : 1;
            ASSERT_EQ(bytes.size(), header + body + 2);
            if (n > 0) {
                EXPECT_EQ(bytes[1], body);
                EXPECT_EQ(bytes[2], body);
            }
            EXPECT_EQ(bytes[header + body], Sum(bytes, header, header + body));
            EXPECT_EQ(bytes.back(), 0x16);

            CZel101Frame frame(&config);
            ASSERT_EQ(frame.Parse(bytes.data(), uint32_t(bytes.size())), kFrameComplete);
            // Keeps only the low `width` octets of the address. Width 4 is special-cased because
            // shifting 1u by 32 bits is undefined in C++. For width 1, 0x04030201 & 0xFF gives 1;
            // for width 0 the address reads as 0.
            const uint32_t mask = width == 0 ? 0 : (width == 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1);
            EXPECT_EQ(frame.m_address.m_value, 0x04030201u & mask);
            EXPECT_EQ(ToHex(frame.m_asdu), ToHex(Hex(asdu).data(), n));
            // Re-encoding the parsed frame must reproduce the original octets exactly.
            ShardBufNode again;
            frame.Encode(again);
            EXPECT_EQ(ToHex(again), ToHex(bytes.data(), bytes.size()));
        }
    }
}

// A parsed variable frame with no ASDU is re-encoded in the fixed format. The checksum, 0B+01+00 =
// 0C, is unchanged because the body is the same.
TEST(Ft12Builder, VariableFrameWithoutAsduIsSentFixed)
{
    const ProtocolConfig config;
    CZel101Frame frame(&config);
    const std::vector<uint8_t> bytes = Hex("68 03 03 68 0B 01 00 0C 16");
    ASSERT_EQ(frame.Parse(bytes.data(), uint32_t(bytes.size())), kFrameComplete);
    ShardBufNode out;
    frame.Encode(out);
    EXPECT_EQ(ToHex(out), "10 0B 01 00 0C 16");
}

// Octet 1 of a fixed frame is the control octet. D3 keeps DIR only in balanced mode and becomes 53
// otherwise.
TEST(Ft12Builder, DirectionBitOnlyInBalancedMode)
{
    EXPECT_EQ(Build(WithLinkAddress(1, true), 0xD3, 1, "")[1], 0xD3);
    EXPECT_EQ(Build(WithLinkAddress(1, false), 0xD3, 1, "")[1], 0x53);
}

// With one control octet and two address octets, 252 ASDU octets give a length of 255, the largest
// a single octet holds. That frame is 4+255+2 octets long and parses back. A 253-octet ASDU would
// need 256, and for it and for 300 Encode writes nothing.
TEST(Ft12Builder, AsduTooLongForTheLengthOctetIsNotSent)
{
    const ProtocolConfig config;  // link address of two octets
    for (size_t n : {size_t(252), size_t(253), size_t(300)}) {
        CZel101Frame frame(&config);
        const std::vector<uint8_t> asdu(n, 0x01);
        frame.m_asdu.Assign(asdu.data(), uint32_t(n));
        ShardBufNode out;
        frame.Encode(out);
        if (n == 252) {
            ASSERT_EQ(out.GetLength(), 4 + 255 + 2u);
            EXPECT_EQ(out.GetData()[1], 255);
            CZel101Frame back(&config);
            EXPECT_EQ(back.Parse(out.GetData(), out.GetLength()), kFrameComplete);
            EXPECT_EQ(back.m_asdu.GetLength(), 252u);
        } else {
            EXPECT_EQ(out.GetLength(), 0u) << n;
        }
    }
}

// Each dump line reads "name | text | offset+length", indented per level. Beyond the golden text,
// the checks require that the root spans the whole frame, that siblings are contiguous and that no
// span runs past the end.
TEST(Ft12Description, GoldenTreesCoverTheFrameWithoutGaps)
{
    struct Case {
        std::vector<uint8_t> bytes;
        const char* golden;
    };
    const ProtocolConfig config;
    const std::vector<Case> cases = {
        {Hex("10 49 01 00 4A 16"), R"(请求链路状态 |  | 0+6
  10H |  | 0+1
  控制域 | 控制域=49H, 请求链路状态 | 1+1
    传输方向DIR | 传输方向DIR=0, 终端上行报文 | 1+1 *
    启动标志位PRM | 启动标志位PRM=1, 启动站 | 1+1 *
    帧计数位 | 帧计数位FCB=0 | 1+1 *
    帧计数有效位 | 帧计数有效位FCV=0 | 1+1 *
    链路功能码 | 链路功能码=9H, 请求链路状态 | 1+1
  地址域 | 地址域=1 | 2+2 *
  校验码 | 校验码=4AH | 4+1
  16H |  | 5+1
)"},
        {Hex("68 0B 0B 68 73 01 00 64 01 06 01 00 00 00 14 F4 16"), R"(发送、确认用户数据 |  | 0+17
  68H |  | 0+1
  报文长度 | 报文长度=11 | 1+1
  报文长度 | 报文长度=11 | 2+1
  68H |  | 3+1
  控制域 | 控制域=73H, 发送、确认用户数据 | 4+1
    传输方向DIR | 传输方向DIR=0, 终端上行报文 | 4+1 *
    启动标志位PRM | 启动标志位PRM=1, 启动站 | 4+1 *
    帧计数位 | 帧计数位FCB=1 | 4+1 *
    帧计数有效位 | 帧计数有效位FCV=1 | 4+1 *
    链路功能码 | 链路功能码=3H, 发送、确认用户数据 | 4+1
  地址域 | 地址域=1 | 5+2 *
  应用服务数据单元 | 应用服务数据单元(召唤命令) | 7+8 +
    类型标识符 | 类型标识符=64H, 召唤命令 | 7+1
    可变帧长限定词 | 可变帧长限定词=1H, 顺序?=否, 数量=1 | 8+1
    传送原因 | 传送原因=6H, 激活, 肯定确认 | 9+1
      测试位 | 测试位=0 | 9+1 *
      P/N位 | P/N位=0 | 9+1 *
      传送原因 | 传送原因=6 | 9+1 *
    公共地址 | 公共地址=01H | 10+2 *
    信息对象地址 | 信息对象地址=0000H | 12+2 *
    召唤限定词 | 召唤限定词=14H 站召唤(全局) | 14+1 *
  校验码 | 校验码=F4H | 15+1
  16H |  | 16+1
)"},
        // A variable-length frame without ASDU keeps its four header octets in the tree.
        {Hex("68 03 03 68 8B 01 00 8C 16"), R"(响应链路状态 |  | 0+9
  68H |  | 0+1
  报文长度 | 报文长度=3 | 1+1
  报文长度 | 报文长度=3 | 2+1
  68H |  | 3+1
  控制域 | 控制域=8BH, 响应链路状态 | 4+1
    传输方向DIR | 传输方向DIR=1, 主站下行报文 | 4+1 *
    启动标志位PRM | 启动标志位PRM=0, 从动站 | 4+1 *
    请求访问位ACD | 请求访问位ACD=0 | 4+1 *
    数据流控制位DFC | 数据流控制位DFC=0 | 4+1 *
    链路功能码 | 链路功能码=BH, 响应链路状态 | 4+1
  地址域 | 地址域=1 | 5+2 *
  校验码 | 校验码=8CH | 7+1
  16H |  | 8+1
)"},
        // A type without a class: the checksum and end octets keep their true places.
        {Build(config, 0x28, 1, "07 01 03 01 00 01 00 11 22 33 44 00"), R"(子站响应用户数据 |  | 0+21
  68H |  | 0+1
  报文长度 | 报文长度=15 | 1+1
  报文长度 | 报文长度=15 | 2+1
  68H |  | 3+1
  控制域 | 控制域=28H, 子站响应用户数据 | 4+1
    传输方向DIR | 传输方向DIR=0, 终端上行报文 | 4+1 *
    启动标志位PRM | 启动标志位PRM=0, 从动站 | 4+1 *
    请求访问位ACD | 请求访问位ACD=1 | 4+1 *
    数据流控制位DFC | 数据流控制位DFC=0 | 4+1 *
    链路功能码 | 链路功能码=8H, 子站响应用户数据 | 4+1
  地址域 | 地址域=1 | 5+2 *
  应用服务数据单元 | 应用服务数据单元(32比特串) | 7+12
  校验码 | 校验码=E0H | 19+1
  16H |  | 20+1
)"},
    };
    for (const Case& c : cases) {
        CZel101Frame frame(&config);
        ASSERT_EQ(frame.Parse(c.bytes.data(), uint32_t(c.bytes.size())), kFrameComplete);
        TreePtr root(frame.Describe());
        EXPECT_EQ(Dump(root.get()), c.golden);
        EXPECT_EQ(Span(root.get()), std::make_pair(0, int(c.bytes.size())));
        ExpectChildrenContiguous(root.get(), true);
        ExpectSpansWithin(root.get(), int(c.bytes.size()));
    }
}

// The single-character reply parses without a configuration and is described as one root node with
// length 0.
TEST(Ft12Description, SingleCharacterIsOneNodeWithoutSpan)
{
    CZel101Frame frame(nullptr);
    const uint8_t e5 = 0xE5;
    ASSERT_EQ(frame.Parse(&e5, 1), kFrameComplete);
    TreePtr root(frame.Describe());
    EXPECT_EQ(Dump(root.get()), "单字节回应 |  | 0+0\n");
}

// Describe runs here without a Parse. With no ASDU the frame is laid out in fixed form, so child 0
// is the 10H octet and child 1 is the control field. The last child of the control field is the
// function code, which must carry a value once m_editable is set.
TEST(Ft12Description, FunctionCodeIsAValueOnlyWhenEditable)
{
    CZel101Frame frame(nullptr);
    frame.m_control.Decode(0x53);
    frame.m_control.m_editable = 1;
    TreePtr root(frame.Describe());
    IParam* control = root->GetChild(1);
    EXPECT_STREQ(control->GetName(), "控制域");
    EXPECT_TRUE(control->GetChild(control->GetChildCount() - 1)->HasValue());
}
