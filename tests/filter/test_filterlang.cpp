// The frame filter language over a fake protocol's criteria trees and over the real IEC
// 101 plug-in's filters, whose type and cause tshark's dissector confirms.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdio>
#include <string>
#include <vector>

#include "host/filter/filterlang.h"
#include "host/filter/filtertexts.h"
#include "tests/common/testpath.h"
#include "tests/common/tshark.h"
#include "tests/filter/filterfakes.h"

using namespace filtertest;

namespace {

// SetUp collects the fake protocol's filters. TearDown releases them and then reads the protocol's
// count of live filters, which each CFakeFilter raises when built and lowers in Release. A filter
// kept by the list or a context therefore fails the test.
class FilterLanguage : public testing::Test {
protected:
    void SetUp() override { CollectFilters(&m_protocol, m_filters); }
    void TearDown() override
    {
        ReleaseFilters(m_filters);
        EXPECT_EQ(m_protocol.m_aliveFilters.load(), 0);
    }

    CFilterProtocol m_protocol;
    FilterList m_filters;
};

// error is the expected FilterText constant, or nullptr when evaluation must report none.
struct Case {
    const char* expression;
    Variant value;
    const char* error;
};

// Gives the variant's type tag and text, for the failure messages.
std::string Describe(const Variant& v)
{
    std::string text;
    v.ToText(text);
    return "type " + std::to_string(v.GetType()) + " '" + text + "'";
}

// Record {100, 5, 7} gives the fake filter type 100, addresses 5 and 7, values 2.5 and 3.5, name
// "n100" and level 100.5. List names match when any element does: "addr == 7" and "addr != 5" both
// hold through 7, while "addr <= 4" fails for both elements.
TEST_F(FilterLanguage, EvaluatesTheTable)
{
    const Variant yes = Variant::FromBool(true);
    const Variant no = Variant::FromBool(false);
    const Variant type100 = Variant::FromUI4(100);
    // A case can expect a value and an error together: evaluation that stops at a fault keeps what
    // it had reached, as "fake.type = 100" gives the type with kSyntax. Text after a complete
    // expression ends it without error, so the third && term and "xyz" go unread. Inside
    // parentheses that same stop leaves ")" unmatched.
    const Case cases[] = {
        {"", Variant(), nullptr},
        {"   ", Variant(), FilterText::kEmpty},
        {"fake.type==100", yes, nullptr},
        {"fake.type == 100", yes, nullptr},
        {"fake.type != 100", no, nullptr},
        {"fake.type = 100", type100, FilterText::kSyntax},
        {"fake.type ! 100", type100, FilterText::kSyntax},
        {"fake.type == 100 & 1", type100, FilterText::kSyntax},
        {"fake.type == 100 | 1", type100, FilterText::kSyntax},
        {"fake.type == 100 xyz", yes, nullptr},
        {"fake.type == 100 && fake.type == 100 && fake.type == 1", yes, nullptr},
        {"(fake.type == 100 && fake.type == 100 && fake.type == 1)", yes, FilterText::kMissingParen},
        {"(fake.type == 1 || fake.addr == 5) && fake.name == 'n100'", yes, nullptr},
        {"fake.type == 1 || fake.type == 2", no, nullptr},
        {"fake.type == 100 && nosuch == 1", yes, FilterText::kUnknownName},
        {"fake.addr == 7", yes, nullptr},
        {"fake.addr == 9", no, nullptr},
        {"fake.addr > 6", yes, nullptr},
        {"fake.addr > 7", no, nullptr},
        {"fake.addr != 5", yes, nullptr},
        {"fake.addr < 6", yes, nullptr},
        {"fake.addr >= 8", no, nullptr},
        {"fake.addr <= 4", no, nullptr},
        {"fake.value == '3.5'", yes, nullptr},
        {"fake.value > 3", yes, nullptr},
        {"fake.value < 2", no, nullptr},
        {"fake.value != 2", yes, nullptr},
        {"fake.type > 99", yes, nullptr},
        {"fake.type < 99", no, nullptr},
        {"fake.type >= 100", yes, nullptr},
        {"fake.type <= 99", no, nullptr},
        {"fake.level > 100", yes, nullptr},
        {"fake.level == '100.5'", yes, nullptr},
        {"fake.name > 'n0'", yes, nullptr},
        {"fake.name < 'n0'", no, nullptr},
        {"'abc'", Variant::FromText("abc"), nullptr},
        {"''", Variant::FromText(""), nullptr},
        {"'abc", Variant(), FilterText::kMissingQuote},
        {"12", Variant::FromI4(12), nullptr},
        {"99999999999", Variant::FromI4(2147483647), nullptr},
        {"-12", Variant(), FilterText::kUnknownName},
        {"1.5", Variant(), FilterText::kUnknownName},
        {"fake.type == 'x'", type100, FilterText::kConversion},
        {"fake", type100, nullptr},
        {"fake.type ==\t100", type100, FilterText::kEmpty},
        {"fake.name == 'n100' 包含 3", yes, nullptr},
        {"fake.name == '名称'", no, nullptr},
        {"fake.type包含 == 100", type100, nullptr},
        {"包含", Variant(), FilterText::kEmpty},
        {"fake.type == 100 && fake.type == 'x'", yes, FilterText::kConversion},
    };
    // The expected errors show that each Evaluate sets the error anew: cases without an error
    // follow ones with an error.
    FilterContext context(&m_filters);
    const CDataNode record = Frame({100, 5, 7});
    for (const Case& c : cases) {
        const Variant result = context.Evaluate(c.expression, record);
        EXPECT_EQ(result, c.value) << c.expression << ": " << Describe(result);
        EXPECT_STREQ(context.GetError(), c.error) << c.expression;
    }
}

// Frame {100} gives empty address and value lists, so comparisons with them are false.
TEST_F(FilterLanguage, ListsAndRejectingFilters)
{
    FilterContext context(&m_filters);
    EXPECT_EQ(context.Evaluate("fake.addr == 7", Frame({100})), Variant::FromBool(false));
    EXPECT_EQ(context.Evaluate("fake.value == '0'", Frame({100})), Variant::FromBool(false));
    // A bare list is no truth value.
    EXPECT_EQ(context.Evaluate("fake.addr", Frame({1, 2})).GetType(), kTagDwordList);
    // "other" rejects frames of type 0: its names are unknown for them.
    EXPECT_EQ(context.Evaluate("other.flag == 0", Frame({0, 1})), Variant());
    EXPECT_STREQ(context.GetError(), FilterText::kUnknownName);
    // "other" binds flag to the frame's first byte, so {4, 1} gives flag 4.
    EXPECT_EQ(context.Evaluate("other.flag == 4", Frame({4, 1})), Variant::FromBool(true));
}

// Each occurrence of a filter's name in the expression runs that filter's Extract on the frame.
// Here there are two names, so m_extracts reaches 2 in this test's fresh fixture.
TEST_F(FilterLanguage, ExtractsForEveryNameOccurrence)
{
    auto* fake = static_cast<CFakeFilter*>(m_filters[0].filter);
    FilterContext context(&m_filters);
    context.Evaluate("fake.type == 100 && fake.addr == 5", Frame({100, 5}));
    EXPECT_EQ(fake->m_extracts, 2);
}

// Check validates without a frame. It refuses what Evaluate would silently cut short: trailing
// text, a third && term, and 包含 after a comparison. "fake.type == 'x'" passes because the
// conversion fails only against a decoded value. "101asdu" is unknown because only the fake
// filters are listed.
TEST_F(FilterLanguage, CheckRefusesWhatEvaluationWouldCutShort)
{
    const struct {
        const char* expression;
        const char* error;
    } cases[] = {
        {"fake.type == 100", nullptr},
        {"(fake.type == 1 || fake.addr == 5) && other.flag == 2", nullptr},
        {"fake", nullptr},
        {"fake.type == 'x'", nullptr},
        {"", FilterText::kEmpty},
        {"   ", FilterText::kEmpty},
        {"fake.type = 100", FilterText::kSyntax},
        {"fake.type == 100 xyz", FilterText::kSyntax},
        {"fake.type == 1 && fake.type == 2 && fake.type == 3", FilterText::kSyntax},
        {"fake.type == 100 包含 3", FilterText::kSyntax},
        {"fake.type ==\t100", FilterText::kEmpty},
        {"(fake.type == 1", FilterText::kMissingParen},
        {"fake.name == 'abc", FilterText::kMissingQuote},
        {"nosuch.type == 1", FilterText::kUnknownName},
        {"fake.nosuch == 1", FilterText::kUnknownName},
        {"fake.type == 100 && 101asdu.type == 1", FilterText::kUnknownName},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(FilterContext::Check(c.expression, m_filters), c.error) << c.expression;
    // The check decodes no frame.
    EXPECT_EQ(static_cast<CFakeFilter*>(m_filters[0].filter)->m_extracts, 0);
}

// What the live filter counts as a match.
bool Matches(const Variant& result)
{
    // Only a result that converts to true counts. A failed conversion counts as no match, just
    // like false.
    bool truth = false;
    return result.ToBool(truth) == VarResult::Ok && truth;
}

// Lower-case octets, each followed by a space. This is the text ReadTcpPayloadFields writes after
// its "0000 " offset for text2pcap.
std::string Hex(const std::vector<uint8_t>& bytes)
{
    std::string text;
    char pair[4];
    for (uint8_t b : bytes) {
        std::snprintf(pair, sizeof pair, "%02x ", b);
        text += pair;
    }
    return text;
}

// Loads the built plug-in from beside the test program and asks its entry point for a monitor-kind
// protocol. The expressions use its two filters, "101asdu" and "101asdu_info".
TEST(FilterLanguage101, SelectsByTypeAndCause)
{
    void* module = dlopen(TestPath(CORVEXA_ZEL101_PATH).c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    auto entry = reinterpret_cast<GetProtocolInstanceFunc>(dlsym(module, kProtocolEntryName));
    IProtocol* protocol = nullptr;
    ASSERT_TRUE(entry(&protocol, kProtocolMonitor));
    FilterList filters;
    CollectFilters(protocol, filters);
    ASSERT_EQ(filters.size(), 2u);

    // Only the first frame has type 1 with cause 3. Its bytes are 68 0B 0B 68, then the user
    // octets 08 01 00 01 01 03 01 00 E9 03 01 (object 1001 is 0x03E9), then checksum FC and 16.
    const struct {
        std::vector<uint8_t> frame;
        long type;
        long cause;
        bool typeAndCause;
    } frames[] = {
        {Ft12(1, 3, 1001, {0x01}), 1, 3, true},
        {Ft12(1, 6, 1002, {0x00}), 1, 6, false},
        {Ft12(13, 3, 2001, {0x00, 0x00, 0x80, 0x3F, 0x00}), 13, 3, false},
        {Ft12(100, 6, 0, {0x14}), 100, 6, false},
    };
    FilterContext context(&filters);
    std::vector<std::string> hex;
    for (const auto& f : frames) {
        const CDataNode record = Frame(f.frame, kUplink);
        EXPECT_EQ(context.Evaluate("101asdu.type == 1 && 101asdu.cause == 3", record),
                  Variant::FromBool(f.typeAndCause));
        EXPECT_EQ(context.Evaluate("101asdu.type", record), Variant::FromUI4(uint32_t(f.type)));
        EXPECT_EQ(context.Evaluate("(101asdu.type == 13 || 101asdu.type == 100) && 101asdu.cause != 3", record),
                  Variant::FromBool(f.type == 100));
        // A frame without information objects is refused by the information filter.
        EXPECT_EQ(Matches(context.Evaluate("101asdu_info.address == 1001", record)), f.typeAndCause);
        // Only the third frame's object, 2001, lies above 2000. The fourth frame has object
        // address 0.
        EXPECT_EQ(Matches(context.Evaluate("101asdu_info.address > 2000", record)), f.type == 13);
        hex.push_back(Hex(f.frame));
    }
    EXPECT_STREQ(FilterContext::Check("101asdu.type == 1 && 101asdu.cause == 3", filters), nullptr);
    ReleaseFilters(filters);
    protocol->Release();

    // The plug-in checks above have already run and the plug-in is released. Without the tools,
    // only the cross-check with tshark is skipped.
    if (!TsharkTest::HaveTshark())
        GTEST_SKIP() << "tshark and text2pcap are needed";
    // The options give the dissector the frames' layout: two-octet link, common and object
    // addresses and a one-octet cause. Port 2404 is decoded as 101 because text2pcap carries each
    // payload in TCP between ports 2404.
    const TsharkTest::FieldRows rows = TsharkTest::ReadTcpPayloadFields(
        hex,
        "-d tcp.port==2404,iec60870_101 -o iec60870_101.linkaddr_len:2 -o iec60870_101.cot_len:1 "
        "-o iec60870_101.asdu_addr_len:2 -o iec60870_101.asdu_ioa_len:2",
        {"iec60870_asdu.typeid", "iec60870_asdu.causetx"});
    // tshark numbers frames from 1 in the order the payloads were written, so row n belongs to
    // frames[n - 1].
    ASSERT_EQ(rows.size(), std::size(frames));
    int number = 1;
    for (const auto& f : frames) {
        const std::vector<std::string>& row = rows.at(number++);
        // Base 0 accepts the field in decimal or with a 0x prefix.
        EXPECT_EQ(std::strtol(row[0].c_str(), nullptr, 0), f.type);
        EXPECT_EQ(std::strtol(row[1].c_str(), nullptr, 0), f.cause);
    }
}

} // namespace
