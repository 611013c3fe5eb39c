// The APDU: parsing octet by octet, the control-field kinds and sequence numbers, the
// builder, the one-line summaries and the description trees.
#include "framework/param.h"
#include "tests/common/treedump.h"
#include "zel101/asdu/asdunames.h"
#include "zel101/asdu/controlasdu.h"
#include "zel101/asdu/texts.h"
#include "zel104/frame/texts104.h"
#include "zel104/frame/zel104frame.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Zel104;
using zel101test::Dump;
using zel101test::Hex;

namespace {

using Zel101::Cause::kActivation;
using Zel101::Cause::kActivationCon;

// Feeds the whole vector to Parse in one call, so the status is what a single read of the complete
// octets gives: complete, incomplete or error.
int32_t ParseAll(CZel104Frame& frame, const std::vector<uint8_t>& bytes)
{
    return frame.Parse(bytes.data(), uint32_t(bytes.size()));
}

// A general interrogation ASDU with the 104 field lengths: 100, 1, cause, 0, CA 1, IOA 0, QOI 20.
std::vector<uint8_t> GiAsdu(uint8_t cause, bool negative = false)
{
    // The default ProtocolConfig supplies the field lengths. The encoded ASDU is 10 octets: type,
    // qualifier, two cause octets, two common-address octets, three IOA octets and the QOI. That
    // is why the cases below announce length 0E, which is 4 control octets plus 10.
    ProtocolConfig config;
    Zel101::GICallAsdu asdu(&config);
    asdu.SetCause(cause);
    asdu.m_cot.m_negative = negative ? 1 : 0;
    asdu.m_commonAddress.m_value = 1;
    ShardBufNode out;
    asdu.Encode(out);
    return std::vector<uint8_t>(out.GetData(), out.GetData() + out.GetLength());
}

// Spaced hex of the octets, so an encoded ASDU can be spliced into a case's hex string.
std::string ToHex(const std::vector<uint8_t>& bytes)
{
    return zel101test::ToHex(bytes.data(), bytes.size());
}

// Runs the frame's own encoder with no protocol config. An ASDU longer than kMaxAsduOctets encodes
// to nothing, so the vector comes back empty; the encode test relies on this.
std::vector<uint8_t> Apdu(const ApciControl& control, const std::vector<uint8_t>& asdu)
{
    CZel104Frame frame(nullptr);
    frame.m_control = control;
    frame.m_asdu.Assign(asdu.data(), uint32_t(asdu.size()));
    ShardBufNode out;
    frame.Encode(out);
    return std::vector<uint8_t>(out.GetData(), out.GetData() + out.GetLength());
}

// The value packs the first octet in the high byte: 0x01000A00 is C1=01, C2=00, C3=0A, C4=00.
// SetKindWritesOnlyTheOctetsOfItsFormat reads its results in this layout.
ApciControl Control(uint32_t value)
{
    ApciControl control;
    control.SetValue(value);
    return control;
}

}  // namespace

TEST(ApciFrame, ParsesTheEdgeCasesOfTheFormat)
{
    const std::string gi = std::string(Zel101::GetTypeIdName(Zel101::GICallAsdu::kType, true));
    struct Case {
        std::string hex;
        int32_t status;
        ApciFrameKind kind;
        uint32_t asduOctets;
        std::string summary;
    };
    const std::vector<Case> cases = {
        {"68 04 43 00 00 00", kFrameComplete, kApciTestAct, 0, Text::kFrameKindNames[kApciTestAct].m_text},
        {"68 04 01 00 0A 00", kFrameComplete, kApciS, 0, "S格式"},
        {"68 0E 00 00 00 00 " + ToHex(GiAsdu(kActivation)), kFrameComplete, kApciI, 10, gi + "(激活)"},
        {"68 0E 00 00 00 00 " + ToHex(GiAsdu(kActivationCon, true)), kFrameComplete, kApciI, 10,
         gi + "(激活确认否定确认)"},
        // Too short to hold a cause: the type alone.
        {"68 05 00 00 00 00 64", kFrameComplete, kApciI, 1, gi},
        {"68 06 00 00 00 00 64 01", kFrameComplete, kApciI, 2, gi},
        {"68 03", kFrameError, kApciI, 0, Text::kBadLength},
        {"10", kFrameError, kApciI, 0, Text::kBadStart},
        {"68 FD 07 00 00 00", kFrameIncomplete, kApciStartAct, 0, "短帧(缺失:应用服务数据单元)"},
        // IEC 60870-5-104 allows at most 253.
        {"68 FE", kFrameError, kApciI, 0, Text::kBadLength},
        {"68 FF", kFrameError, kApciI, 0, Text::kBadLength},
    };
    // SCOPED_TRACE tags each failure with the case's hex, since one loop checks every case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hex);
        CZel104Frame frame(nullptr);
        EXPECT_EQ(ParseAll(frame, Hex(c.hex)), c.status);
        EXPECT_EQ(frame.GetKind(), c.kind);
        EXPECT_EQ(frame.m_asdu.GetLength(), c.asduOctets);
        EXPECT_EQ(frame.GetSummary(), c.summary);
    }
    // In an S frame the receive sequence number sits above bit 0 of C3, so 0x0A shifted right by
    // one gives 5.
    CZel104Frame s(nullptr);
    ParseAll(s, Hex("68 04 01 00 0A 00"));
    EXPECT_EQ(s.m_control.GetRecvSeq(), 5);
}

TEST(ApciFrame, SummaryNamesTheCauseOfTheThirdOctetWhateverTheLengths)
{
    ProtocolConfig narrow;
    narrow.m_causeLength = 1;
    narrow.m_commonAddressLength = 1;
    CZel104Frame frame(&narrow);
    // A one-octet cause and common address shrink the ASDU to 6 octets (length 0A = 4 + 6). The
    // summary still takes the cause from the ASDU's third octet, 07 here. An unknown type FF with
    // cause 03 gets the unparsed text followed by that cause's name.
    ASSERT_EQ(ParseAll(frame, Hex("68 0A 00 00 00 00 64 01 07 01 00 14")), kFrameComplete);
    EXPECT_EQ(frame.GetSummary(), std::string(Zel101::GetTypeIdName(Zel101::GICallAsdu::kType, true)) + "(激活确认)");
    CZel104Frame unknown(nullptr);
    ASSERT_EQ(ParseAll(unknown, Hex("68 07 00 00 00 00 FF 01 03")), kFrameComplete);
    EXPECT_EQ(unknown.GetSummary(), std::string(Zel101::Text::kUnparsed) + "(突发)");
}

TEST(ApciFrame, CompletesExactlyAtTheLastOctetTheLengthAnnounces)
{
    for (const std::string& hex : {std::string("68 04 83 00 00 00"), std::string("68 0E 02 00 04 00 64 01 06 00 01 00 00 00 00 14")}) {
        const std::vector<uint8_t> bytes = Hex(hex);
        CZel104Frame frame(nullptr);
        // One octet per call: every call before the last must report incomplete and the last must
        // report complete. This shows the parser neither stops early nor waits past the length
        // octet's count.
        for (size_t i = 0; i < bytes.size(); ++i) {
            const int32_t status = frame.Parse(&bytes[i], 1);
            EXPECT_EQ(status, i + 1 == bytes.size() ? kFrameComplete : kFrameIncomplete) << hex << " octet " << i;
        }
        // The frame's total size is the length octet plus 2, for the start octet and the length
        // octet itself.
        EXPECT_EQ(bytes.size(), size_t(bytes[1]) + 2);
    }
}

TEST(ApciFrame, ShortFrameSummaryNamesTheAwaitedFieldInEachState)
{
    const std::vector<uint8_t> bytes = Hex("68 0E 00 00 00 00 64 01 06 00 01 00 00 00 00 14");
    const std::vector<std::string> awaited = {"启动字符", "帧长", "控制域1", "控制域2", "控制域3", "控制域4", "应用服务数据单元"};
    // A cut of n octets leaves the parser in state n, and each state's summary names the next
    // field it awaits. A cut of 6 has the whole control field and waits for the ASDU.
    for (size_t cut = 0; cut < awaited.size(); ++cut) {
        CZel104Frame frame(nullptr);
        EXPECT_EQ(frame.Parse(bytes.data(), uint32_t(cut)), kFrameIncomplete);
        EXPECT_EQ(frame.m_state, int32_t(cut));
        EXPECT_EQ(frame.GetSummary(), "短帧(缺失:" + awaited[cut] + ")");
    }
}

TEST(ApciControl, ClassifiesEveryFirstOctetWithTheThirdOctetsFormatBitClearAndSet)
{
    const std::vector<std::pair<uint8_t, ApciFrameKind>> uCodes = {
        {0x43, kApciTestAct}, {0x83, kApciTestCon},  {0x13, kApciStopAct},
        {0x23, kApciStopCon}, {0x07, kApciStartAct}, {0x0B, kApciStartCon},
    };
    // Every C1 value is paired with C3 bit 0 clear and set. The bits mirror the classifier. C1 bit
    // 0 clear with C3 bit 0 clear is I. Any C3 bit 0 set is unknown. C1 bit 0 set with bit 1 clear
    // is S. Both bits set is U: one of six known codes, otherwise undefined U.
    for (int c1 = 0; c1 < 256; ++c1) {
        for (uint8_t c3 : {uint8_t(0x00), uint8_t(0x01), uint8_t(0xFE), uint8_t(0xFF)}) {
            ApciFrameKind expected = kApciUnknown;
            if ((c1 & 1) == 0)
                expected = (c3 & 1) == 0 ? kApciI : kApciUnknown;
            else if ((c3 & 1) != 0)
                expected = kApciUnknown;
            else if ((c1 & 2) == 0)
                expected = kApciS;
            else {
                expected = kApciUndefinedU;
                for (const auto& [code, kind] : uCodes)
                    if (code == c1)
                        expected = kind;
            }
            ApciControl control;
            control.m_c1 = uint8_t(c1);
            // C2 and C4 hold fixed patterns that must play no part in the kind.
            control.m_c2 = 0xA5;
            control.m_c3 = c3;
            control.m_c4 = 0x5A;
            EXPECT_EQ(control.GetKind(), expected) << "C1 " << c1 << " C3 " << int(c3);
        }
    }
}

TEST(ApciControl, SequenceNumbersRoundTripAndWrapOnTheWire)
{
    struct Case {
        uint32_t n;
        uint8_t low;
        uint8_t high;
        uint16_t back;
    };
    // Each number is written shifted left one bit across two octets. 300 becomes 600 = 0x0258, so
    // the low octet is 58 and the high is 02. 32767 becomes 0xFFFE, FE FF. 32768 wraps to 0, since
    // only 15 bits fit. Bit 0 of C1 and C3 stays clear, so the kind reads as I.
    const std::vector<Case> cases = {
        {0, 0x00, 0x00, 0}, {127, 0xFE, 0x00, 127}, {128, 0x00, 0x01, 128},
        {300, 0x58, 0x02, 300}, {32767, 0xFE, 0xFF, 32767}, {32768, 0x00, 0x00, 0},
    };
    for (const Case& c : cases) {
        ApciControl control;
        control.SetSendSeq(c.n);
        control.SetRecvSeq(c.n);
        EXPECT_EQ(control.m_c1, c.low) << c.n;
        EXPECT_EQ(control.m_c2, c.high) << c.n;
        EXPECT_EQ(control.m_c3, c.low) << c.n;
        EXPECT_EQ(control.m_c4, c.high) << c.n;
        EXPECT_EQ(control.GetSendSeq(), c.back);
        EXPECT_EQ(control.GetRecvSeq(), c.back);
        EXPECT_EQ(control.GetKind(), kApciI);
    }
}

TEST(ApciControl, SetKindWritesOnlyTheOctetsOfItsFormat)
{
    ApciControl control = Control(0x12345678);
    control.SetKind(kApciI);
    EXPECT_EQ(control.GetValue(), 0x12345678u);
    control.SetKind(kApciUndefinedU);
    EXPECT_EQ(control.GetValue(), 0x12345678u);
    control.SetKind(kApciS);
    EXPECT_EQ(control.GetValue(), 0x01005678u);
    control.SetKind(kApciStopCon);
    EXPECT_EQ(control.GetValue(), 0x23000000u);
    // An out-of-range kind number, or a non-U kind asked for its U bit, gets the unparsed text.
    EXPECT_EQ(GetApciFrameKindName(10), std::string(Zel101::Text::kUnparsed));
    EXPECT_EQ(GetApciUBitName(kApciI), std::string(Zel101::Text::kUnparsed));
    EXPECT_EQ(GetApciUBitName(kApciStartCon), std::string("启动确认位=1"));
}

TEST(ApciFrame, EncodesWhatItParsesAndRefusesAnAsduTheLengthCannotAnnounce)
{
    const std::vector<uint8_t> bytes = Hex("68 0E 02 00 04 00 64 01 06 00 01 00 00 00 00 14");
    CZel104Frame frame(nullptr);
    ASSERT_EQ(ParseAll(frame, bytes), kFrameComplete);
    ShardBufNode out;
    frame.Encode(out);
    // Parsing and re-encoding must reproduce the exact octets, the sequence numbers in the control
    // field included.
    EXPECT_EQ(zel101test::ToHex(out), ToHex(bytes));

    const std::vector<uint8_t> longest(CZel104Frame::kMaxAsduOctets, 0x01);
    // The length octet counts the four control octets plus the ASDU, so the largest ASDU brings it
    // to 253. One more octet makes the encoder refuse and write nothing.
    EXPECT_EQ(Apdu(ApciControl(), longest).size(), longest.size() + 6);
    EXPECT_EQ(Apdu(ApciControl(), longest)[1], 253) << "IEC 60870-5-104 allows no more";
    const std::vector<uint8_t> tooLong(CZel104Frame::kMaxAsduOctets + 1, 0x01);
    EXPECT_TRUE(Apdu(ApciControl(), tooLong).empty());
}

TEST(ApciFrame, DescribesEachFormatWithNamesTextsAndSpans)
{
    struct Case {
        std::string hex;
        std::string tree;
    };
    // In "68 04 FE FF 00 01", C1-C2 form 0xFFFE, send number 32767, and C3-C4 form 0x0100, receive
    // number 128. Undefined U and unrecognised formats get an extra node spanning the four control
    // octets (2+4).
    const std::vector<Case> cases = {
        {"68 04 01 00 0A 00",
         "S格式 |  | 0+6\n"
         "  68H |  | 0+1\n"
         "  报文长度 | 报文长度=4 | 1+1\n"
         "  控制域 | 控制域=1000A00H, S格式 | 2+4 +\n"
         "    第一个八位组 | 第一个八位组=01H | 2+1 *\n"
         "    第二个八位组 | 第二个八位组=00H | 3+1 *\n"
         "    第三个八位组 | 第三个八位组=0AH, 接收序号:5 | 4+1 *\n"
         "    第四个八位组 | 第四个八位组=00H | 5+1 *\n"},
        {"68 04 FE FF 00 01",
         "I格式 |  | 0+6\n"
         "  68H |  | 0+1\n"
         "  报文长度 | 报文长度=4 | 1+1\n"
         "  控制域 | 控制域=FEFF0001H, I格式 | 2+4 +\n"
         "    第一个八位组 | 第一个八位组=FEH, 发送序号:32767 | 2+1 *\n"
         "    第二个八位组 | 第二个八位组=FFH | 3+1 *\n"
         "    第三个八位组 | 第三个八位组=00H, 接收序号:128 | 4+1 *\n"
         "    第四个八位组 | 第四个八位组=01H | 5+1 *\n"},
        {"68 04 03 00 00 00",
         "未定义的U格式 |  | 0+6\n"
         "  68H |  | 0+1\n"
         "  报文长度 | 报文长度=4 | 1+1\n"
         "  控制域 | 控制域=3000000H, 未定义的U格式 | 2+4 +\n"
         "    第一个八位组 | 第一个八位组=03H | 2+1 *\n"
         "    第二个八位组 | 第二个八位组=00H | 3+1 *\n"
         "    第三个八位组 | 第三个八位组=00H | 4+1 *\n"
         "    第四个八位组 | 第四个八位组=00H | 5+1 *\n"
         "    无效的格式 |  | 2+4\n"},
        {"68 04 02 00 01 00",
         "无法识别的格式 |  | 0+6\n"
         "  68H |  | 0+1\n"
         "  报文长度 | 报文长度=4 | 1+1\n"
         "  控制域 | 控制域=2000100H, 无法识别的格式 | 2+4 +\n"
         "    第一个八位组 | 第一个八位组=02H | 2+1 *\n"
         "    第二个八位组 | 第二个八位组=00H | 3+1 *\n"
         "    第三个八位组 | 第三个八位组=01H | 4+1 *\n"
         "    第四个八位组 | 第四个八位组=00H | 5+1 *\n"
         "    无效的格式 |  | 2+4\n"},
    };
    for (const Case& c : cases) {
        CZel104Frame frame(nullptr);
        ASSERT_EQ(ParseAll(frame, Hex(c.hex)), kFrameComplete);
        IParam* tree = frame.Describe();
        EXPECT_EQ(Dump(tree), c.tree) << c.hex;
        // Each tree returned by Describe is released once its dump has been compared.
        tree->Release();
    }
}

TEST(ApciFrame, DescribesEveryUFunctionByItsBit)
{
    const std::vector<std::pair<ApciFrameKind, std::string>> kinds = {
        {kApciTestAct, "测试命令"}, {kApciTestCon, "测试确认"}, {kApciStopAct, "停止命令"},
        {kApciStopCon, "停止确认"}, {kApciStartAct, "启动命令"}, {kApciStartCon, "启动确认"},
    };
    for (const auto& [kind, word] : kinds) {
        ApciControl control;
        control.SetKind(kind);
        CZel104Frame frame(nullptr);
        // A U APDU without an ASDU is built through the encoder and then parsed back, so the tree
        // comes from parsed octets. Child 2 is the control-field node, after the start and length
        // nodes.
        ASSERT_EQ(ParseAll(frame, Apdu(control, {})), kFrameComplete);
        IParam* tree = frame.Describe();
        char octet1[64];
        std::snprintf(octet1, sizeof octet1, "第一个八位组=%02XH, %s位=1", control.m_c1, word.c_str());
        char field[64];
        std::snprintf(field, sizeof field, "控制域=%04XH, %s的U格式", control.GetValue(), word.c_str());
        EXPECT_EQ(std::string(tree->GetName()), word + "的U格式");
        IParam* node = tree->GetChild(2);
        EXPECT_EQ(std::string(node->GetText()), field);
        ASSERT_EQ(node->GetChildCount(), 4);
        EXPECT_EQ(std::string(node->GetChild(0)->GetText()), octet1);
        EXPECT_EQ(std::string(node->GetChild(2)->GetText()), "第三个八位组=00H");
        tree->Release();
    }
}

TEST(ApciFrame, DescribesTheAsduExpandedEvenWithAnInvalidControlField)
{
    // The first frame's C1=02 with C3=01 sets C3 bit 0 and so is an unrecognised format. The
    // second frame carries an unknown type FF. In both, the ASDU stays as child 3, expanded,
    // spanning from octet 6 to the end of the frame.
    for (const std::string& hex : {std::string("68 0E 02 00 01 00 64 01 06 00 01 00 00 00 00 14"),
                                   std::string("68 07 00 00 00 00 FF 01 03")}) {
        CZel104Frame frame(nullptr);
        ASSERT_EQ(ParseAll(frame, Hex(hex)), kFrameComplete);
        IParam* tree = frame.Describe();
        ASSERT_EQ(tree->GetChildCount(), 4) << hex;
        IParam* asdu = tree->GetChild(3);
        EXPECT_EQ(std::string(asdu->GetName()), Zel101::Text::kAsdu);
        EXPECT_TRUE(asdu->IsExpanded());
        EXPECT_EQ(zel101test::Span(asdu), std::make_pair(6, int32_t(frame.m_asdu.GetLength())));
        EXPECT_EQ(zel101test::Span(tree), std::make_pair(0, int32_t(Hex(hex).size())));
        zel101test::ExpectSpansWithin(tree, int32_t(Hex(hex).size()));
        tree->Release();
    }
    CZel104Frame unknown(nullptr);
    ParseAll(unknown, Hex("68 07 00 00 00 00 FF 01 03"));
    IParam* tree = unknown.Describe();
    EXPECT_EQ(std::string(tree->GetChild(3)->GetText()), "应用服务数据单元(未识别的类型标识=FFH)");
    tree->Release();
}
