// The ASDU filter and the information-object filter: criteria trees and extraction.

#include "tests/common/treedump.h"
#include "tests/common/zel101roles.h"
#include "zel101/protocol/zel101filter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace zel101test;
namespace Cause = Zel101::Cause;
namespace TypeId = Zel101::TypeId;
using Zel101::CZel101AsduFilter;
using Zel101::CZel101InfoFilter;
using Zel101::ProtocolConfig;

namespace {

using TreePtr = std::unique_ptr<IParam, TreeDeleter>;

// Filters are ended through IFilter::Release, not delete, so unique_ptr gets this deleter.
struct ReleaseFilter {
    void operator()(IFilter* filter) const { filter->Release(); }
};

// The filter keeps the config pointer, and config is read at each extraction (see the cause-length
// test), so config must outlive the filter.
template <class Filter>
std::unique_ptr<Filter, ReleaseFilter> Make(const ProtocolConfig* config)
{
    return std::unique_ptr<Filter, ReleaseFilter>(new Filter(config));
}

// Wraps the bytes in a frame node; a nonzero result means the filter took values from it.
int32_t Extract(IFilter* filter, const Bytes& bytes)
{
    ShardBufNode frame;
    frame.Assign(bytes.data(), uint32_t(bytes.size()));
    return filter->Extract(&frame);
}

// Name, text, tag and options of each node.
std::string Shape(IParam* root)
{
    std::string shape = std::string(root->GetName()) + " | " + root->GetText() + "\n";
    for (int32_t i = 0; i < root->GetChildCount(); ++i) {
        IParam* child = root->GetChild(i);
        shape += std::string("  ") + child->GetName() + " | " + child->GetText() + " | " +
                 std::to_string(child->GetValueRef()->m_tag) + (child->GetOptions() != nullptr ? " options" : "") +
                 "\n";
    }
    return shape;
}

// VSQ 0x83 sets the SQ bit with 3 objects, so one address, 0x4001, is followed by three value and
// quality pairs, 100, -200 and 300, under common address 5.
Bytes Type9Sequence()
{
    return Asdu(TypeId::kNormalised, 0x83, Cause::kSpontaneous, 5,
                Cat({Word(0x4001), Word(100), {0}, Word(uint16_t(-200)), {0}, Word(300), {0}}));
}

} // namespace

// Every child has tag 9; only type and cause offer options. The bindings point at the filter's own
// members. Defaults are address 1, and the zero sum checks that the other fields start at zero.
TEST(AsduFilter, CriteriaTreeIsBoundToTheMembers)
{
    ProtocolConfig config;
    auto filter = Make<CZel101AsduFilter>(&config);
    TreePtr tree(filter->CreateParam());
    EXPECT_EQ(Shape(tree.get()), "101asdu | IEC60870-5-101-asdu\n"
                                 "  type | 应用单元数据类型 | 9 options\n"
                                 "  address | 公共地址 | 9\n"
                                 "  cause | 传送原因 | 9 options\n"
                                 "  oa | 源发地址 | 9\n"
                                 "  pn | PN位 | 9\n"
                                 "  test | Test位 | 9\n"
                                 "  sq | SQ顺序位 | 9\n"
                                 "  count | 信息体数量 | 9\n");
    EXPECT_EQ(tree->GetChild(1)->GetValueRef()->m_target, &filter->m_address);
    EXPECT_EQ(tree->GetChild(7)->GetValueRef()->m_target, &filter->m_count);
    EXPECT_EQ(filter->m_address, 1u);
    EXPECT_EQ(filter->m_type + filter->m_cause + filter->m_oa + filter->m_pn + filter->m_test + filter->m_sq +
                  filter->m_count,
              0u);
}

// Cause byte 0xC7 splits into test bit 7, P/N bit 6 and cause 7 in the low six bits, giving m_test
// 1, m_pn 1 and kActivationCon. VSQ 0x01 gives SQ 0.
TEST(AsduFilter, ExtractsTheDataUnitIdentifier)
{
    ProtocolConfig config;
    auto filter = Make<CZel101AsduFilter>(&config);
    EXPECT_TRUE(Extract(filter.get(), Ft12(1, Type9Sequence())));
    EXPECT_EQ(filter->m_type, TypeId::kNormalised);
    EXPECT_EQ(filter->m_address, 5u);
    EXPECT_EQ(filter->m_cause, Cause::kSpontaneous);
    EXPECT_EQ(filter->m_sq, 1u);
    EXPECT_EQ(filter->m_count, 3u);
    // A negative, test-marked command confirmation.
    EXPECT_TRUE(
        Extract(filter.get(), Ft12(1, Asdu(TypeId::kSingleCommand, 0x01, 0xC7, 2, Cat({Word(0x6001), {0x81}})))));
    EXPECT_EQ(filter->m_type, TypeId::kSingleCommand);
    EXPECT_EQ(filter->m_cause, Cause::kActivationCon);
    EXPECT_EQ(filter->m_pn, 1u);
    EXPECT_EQ(filter->m_test, 1u);
    EXPECT_EQ(filter->m_oa, 0u);
    EXPECT_EQ(filter->m_sq, 0u);
}

// A fixed-length frame, half a frame, no bytes, the single byte 0xE5, a frame holding only a
// two-byte header, and null all return false. The fields keep the values of the last good
// extraction.
TEST(AsduFilter, FramesWithoutAnAsduKeepThePreviousValues)
{
    ProtocolConfig config;
    auto filter = Make<CZel101AsduFilter>(&config);
    ASSERT_TRUE(Extract(filter.get(), Ft12(1, Type9Sequence())));
    const Bytes frame = Ft12(1, Type9Sequence());
    const Bytes cases[] = {Fixed(1), Bytes(frame.begin(), frame.begin() + long(frame.size() / 2)), Bytes{}, {0xE5},
                           Ft12(1, {9, 0x01})};
    for (const Bytes& bytes : cases)
        EXPECT_FALSE(Extract(filter.get(), bytes)) << ToHex(bytes.data(), bytes.size());
    EXPECT_FALSE(filter->Extract(nullptr));
    EXPECT_EQ(filter->m_type, TypeId::kNormalised);
    EXPECT_EQ(filter->m_address, 5u);
}

// With a two-octet cause, 0x2A is the originator and the common address is 3. With one octet, 0x2A
// becomes the low byte of the address, giving 0x032A with originator 0. The filter need not be
// rebuilt when the length changes.
TEST(AsduFilter, OriginatorComesWithATwoOctetCauseAndLengthsAreReadAtEachExtraction)
{
    ProtocolConfig config;
    auto filter = Make<CZel101AsduFilter>(&config);
    const Bytes asdu = Cat({{100, 0x01, 0x06, 0x2A}, Word(3), Word(0), {20}});
    config.m_causeLength = 2;
    ASSERT_TRUE(Extract(filter.get(), Ft12(1, asdu)));
    EXPECT_EQ(filter->m_oa, 0x2Au);
    EXPECT_EQ(filter->m_address, 3u);
    config.m_causeLength = 1;
    ASSERT_TRUE(Extract(filter.get(), Ft12(1, asdu)));
    EXPECT_EQ(filter->m_oa, 0u);
    EXPECT_EQ(filter->m_address, 0x032Au);
}

// Two list nodes, tags 73 and 75 with no options, bound straight to m_addresses and m_values.
TEST(InfoFilter, CriteriaTreeBindsTheTwoLists)
{
    ProtocolConfig config;
    auto filter = Make<CZel101InfoFilter>(&config);
    TreePtr tree(filter->CreateParam());
    EXPECT_EQ(Shape(tree.get()), "101asdu_info | IEC60870-5-101-asdu\n"
                                 "  address | 信息体地址 | 73\n"
                                 "  value | 信息体值 | 75\n");
    EXPECT_EQ(tree->GetChild(0)->GetValueRef()->m_target, &filter->m_addresses);
    EXPECT_EQ(tree->GetChild(1)->GetValueRef()->m_target, &filter->m_values);
}

TEST(InfoFilter, RootNamesArePassedIn)
{
    ProtocolConfig config;
    // Passed-in root name and text replace the 101 defaults. The tree is reset before the raw
    // filter is released.
    IFilter* filter = new CZel101InfoFilter(&config, "104asdu_info", "IEC60870-5-104-asdu");
    TreePtr tree(filter->CreateParam());
    EXPECT_STREQ(tree->GetName(), "104asdu_info");
    EXPECT_STREQ(tree->GetText(), "IEC60870-5-104-asdu");
    tree.reset();
    filter->Release();
}

// asdu is the unit to wrap in a frame; addresses and values are the exact lists expected
// afterwards, and both are empty when extraction should fail.
struct InfoCase {
    const char* name;
    Bytes asdu;
    std::vector<uint32_t> addresses;
    std::vector<double> values;
};

void PrintTo(const InfoCase& c, std::ostream* os)
{
    *os << c.name;
}

class InfoFilterTable : public testing::TestWithParam<InfoCase> {};

// Extraction succeeds exactly when addresses are expected. In the packed case the status word
// 0x8001 sets bits 0 and 15, giving 1 at addresses 100 and 115 out of Range(100, 16). In the
// truncated case the second object lacks its quality byte and is dropped.
TEST_P(InfoFilterTable, ExtractsAddressesAndValues)
{
    const InfoCase& c = GetParam();
    ProtocolConfig config;
    auto filter = Make<CZel101InfoFilter>(&config);
    EXPECT_EQ(Extract(filter.get(), Ft12(1, c.asdu)) != 0, !c.addresses.empty());
    EXPECT_EQ(filter->m_addresses, c.addresses);
    EXPECT_EQ(filter->m_values, c.values);
}

namespace {

// Copies the float's four bytes as laid out in memory.
Bytes Float(float value)
{
    Bytes bytes(4);
    std::memcpy(bytes.data(), &value, 4);
    return bytes;
}

// Consecutive addresses, e.g. Range(100, 16) gives 100..115.
std::vector<uint32_t> Range(uint32_t first, uint32_t count)
{
    std::vector<uint32_t> addresses;
    for (uint32_t i = 0; i < count; ++i)
        addresses.push_back(first + i);
    return addresses;
}

} // namespace

// clang-format off
INSTANTIATE_TEST_SUITE_P(Zel101, InfoFilterTable, testing::Values(
    InfoCase{"NormalisedSequence", Type9Sequence(), {0x4001, 0x4002, 0x4003}, {100, -200, 300}},
    InfoCase{"Scaled", Asdu(TypeId::kScaled, 0x01, Cause::kSpontaneous, 1, Cat({Word(0x4010), Word(uint16_t(-5)), {0}})), {0x4010}, {-5}},
    InfoCase{"Float", Asdu(TypeId::kShortFloat, 0x01, Cause::kSpontaneous, 1, Cat({Word(0x4011), Float(1.5f), {0}})), {0x4011}, {1.5}},
    InfoCase{"NormalisedWithoutQuality", Asdu(TypeId::kNormalisedNoQuality, 0x02, Cause::kSpontaneous, 1, Cat({Word(1), Word(7), Word(2), Word(8)})),
             {1, 2}, {7, 8}},
    InfoCase{"DoublePoints", Asdu(TypeId::kDoublePoint, 0x03, Cause::kSpontaneous, 1, Cat({Word(1), {0x01}, Word(2), {0x02}, Word(3), {0x82}})),
             {1, 2, 3}, {0.0, 1.0, 0.0}},
    InfoCase{"SinglePointsWithLongTime",
             Asdu(TypeId::kSinglePointCp56, 0x02, Cause::kSpontaneous, 1, Cat({Word(5), {0x01}, {0, 0, 0, 0, 1, 1, 24}, Word(6), {0x81}, {0, 0, 0, 0, 1, 1, 24}})),
             {5, 6}, {1.0, 0.0}},
    InfoCase{"DoublePointWithShortTime", Asdu(TypeId::kDoublePointTime, 0x01, Cause::kSpontaneous, 1, Cat({Word(9), {0x02}, {0, 0, 0}})), {9}, {1.0}},
    InfoCase{"PackedPointsAreSixteenEachWithTheirStatusBit",
             Asdu(TypeId::kPackedSinglePoints, 0x01, Cause::kInterrogated, 1, Cat({Word(100), Word(0x8001), Word(0x0000), {0}})), Range(100, 16),
             {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
    InfoCase{"OnlyWholeObjects", Asdu(TypeId::kScaled, 0x03, Cause::kSpontaneous, 1, Cat({Word(0x4001), Word(1), {0}, Word(0x4002), Word(2)})),
             {0x4001}, {1}},
    InfoCase{"CommandHasNoPointValues", Asdu(TypeId::kSingleCommand, 0x01, Cause::kActivation, 1, Cat({Word(0x6001), {0x81}})), {}, {}},
    InfoCase{"IntegratedTotalsAreNotExtracted", Asdu(TypeId::kIntegratedTotals, 0x01, Cause::kCounterInterrogated, 1, Cat({Word(0x6401), {1, 0, 0, 0, 0}})), {}, {}},
    InfoCase{"HeaderOnly", {9, 0x01}, {}, {}}));
// clang-format on

TEST(InfoFilter, FailedExtractionEmptiesTheLists)
{
    // A failed extraction, or one given null, clears both lists rather than keeping the last good
    // ones, which the ASDU filter keeps.
    ProtocolConfig config;
    auto filter = Make<CZel101InfoFilter>(&config);
    ASSERT_TRUE(Extract(filter.get(), Ft12(1, Type9Sequence())));
    EXPECT_FALSE(Extract(filter.get(), Fixed(1)));
    EXPECT_TRUE(filter->m_addresses.empty());
    EXPECT_TRUE(filter->m_values.empty());
    ASSERT_TRUE(Extract(filter.get(), Ft12(1, Type9Sequence())));
    EXPECT_FALSE(filter->Extract(nullptr));
    EXPECT_TRUE(filter->m_addresses.empty());
}
