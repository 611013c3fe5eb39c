// The IEC 101 application layer: header, field codec, name tables, monitor- and
// control-direction ASDUs and the ASDU factory.
#include "tests/zel101/asdu/asdufill.h"
#include "tests/common/treedump.h"
#include "zel101/asdu/asduholder.h"
#include "zel101/asdu/controlasdu.h"
#include "zel101/asdu/monitorasdu.h"


#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <memory>

using namespace Zel101;
using namespace zel101test;

namespace {

// Time tags are local time: every test runs in a fixed zone unless it sets another.
constexpr char kPinnedZone[] = "CST-8";
// Unlike kPinnedZone, this POSIX TZ rule has a daylight-saving period, so the tests that loop over
// both zones check that time conversions follow the offset in force on the given date.
constexpr char kSummerZone[] = "CET-1CEST,M3.5.0,M10.5.0/3";

// setenv with overwrite 1 replaces any earlier TZ, and tzset makes the C library's local-time
// conversions use it at once. The tests that switch zone call SetZone(kPinnedZone) at their end,
// so later tests see the pinned zone again.
void SetZone(const char* zone)
{
    setenv("TZ", zone, 1);
    tzset();
}

// It is registered as a global environment, so gtest runs SetUp once before the first test and the
// tests start in kPinnedZone.
class PinnedZone : public ::testing::Environment {
public:
    void SetUp() override { SetZone(kPinnedZone); }
};

// The variable exists only so that the registration runs during static initialisation; gtest takes
// ownership of the environment object.
[[maybe_unused]] ::testing::Environment* const g_zone = ::testing::AddGlobalTestEnvironment(new PinnedZone);

// Builds a CTimeVal for a wall-clock time in the current zone. tm counts years from 1900 and
// months from 0, and the milliseconds go into the microsecond part, so 250 ms becomes 250000; the
// seconds are left to FromLocalTime.
CTimeVal LocalTime(int year, int month, int day, int hour, int minute, int second, int millisecond)
{
    // It is value-initialised, so tm_isdst and the other unset fields start at zero.
    tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    CTimeVal time(0, millisecond * 1000);
    time.FromLocalTime(local);
    return time;
}

using TreePtr = std::unique_ptr<IParam, TreeDeleter>;

TreePtr NewRoot()
{
    // Each Describe call in these tests hangs its nodes under this node, and Dump prints it as the
    // line "root |  | 0+0".
    return TreePtr(new CParam("root"));
}

// Finds the first node with that name, depth first.
IParam* Find(IParam* node, const std::string& name)
{
    // The node is tested before its children, so among nodes with the same name an ancestor is
    // returned ahead of its descendants. nullptr means no node in the subtree matches.
    if (name == node->GetName())
        return node;
    for (int32_t i = 0; i < node->GetChildCount(); ++i) {
        if (IParam* found = Find(node->GetChild(i), name))
            return found;
    }
    return nullptr;
}

int CountNamed(IParam* node, const std::string& name)
{
    // The count includes the node itself as well as every descendant, so a call on the root counts
    // the root too.
    int n = name == node->GetName() ? 1 : 0;
    for (int32_t i = 0; i < node->GetChildCount(); ++i)
        n += CountNamed(node->GetChild(i), name);
    return n;
}

std::unique_ptr<Zel101Asdu> DecodeAsdu(const std::vector<uint8_t>& bytes, const ProtocolConfig* config,
                                       bool* result = nullptr, const CTimeVal& stamp = CTimeVal())
{
    // CreateAsdu picks the class from the type identifier in the first octet; bytes.at(0) throws
    // std::out_of_range on an empty vector.
    std::unique_ptr<Zel101Asdu> asdu = CreateAsdu(bytes.at(0), config);
    // The stamp goes into the record as the reception time, which short time tags use for their
    // hour and date.
    CDataNode record = Record(bytes, stamp);
    const bool ok = asdu->Decode(record);
    // The decode result is reported only when the caller passes a pointer.
    if (result != nullptr)
        *result = ok;
    return asdu;
}

std::string Encoded(Asdu& asdu)
{
    // Encoding into a fresh buffer and returning hex text lets the tests state expected frames as
    // strings such as "00 01 00 00 00".
    ShardBufNode out;
    asdu.Encode(out);
    return ToHex(out);
}

}  // namespace

// Header, codec and names.

TEST(AsduHeader, DecodesDataUnitIdentifierAndConsumesIt)
{
    // A null configuration decodes one cause octet and two common-address octets. Here the five
    // octets give type 1, VSQ 0x81 (the sequence bit with a count of one), cause 0x14 and common
    // address 1, read low octet first.
    Zel101Asdu header(nullptr);
    CDataNode record = Record(Hex("01 81 14 01 00"));
    ASSERT_TRUE(header.Decode(record));
    EXPECT_EQ(header.m_type, TypeId::kSinglePoint);
    EXPECT_TRUE(header.IsSequence());
    EXPECT_EQ(header.GetCount(), 1);
    EXPECT_EQ(header.m_cot.m_test, 0);
    EXPECT_EQ(header.m_cot.m_negative, 0);
    EXPECT_EQ(header.GetCause(), Cause::kInterrogated);
    EXPECT_EQ(header.m_commonAddress.m_value, 1);
    // Decode takes the header octets out of the record, so nothing remains.
    EXPECT_EQ(record.GetLength(), 0u);
}

TEST(AsduHeader, FieldLengthsFollowTheConfiguration)
{
    struct Case {
        int causeLength;
        int commonLength;
        const char* bytes;
        uint8_t originator;
        uint16_t common;
    };
    // The cause octet 0xC3 sets the test bit (0x80), the negative bit (0x40) and cause 3. A second
    // cause octet becomes the originator (5), and a second common octet is the high one, so "07
    // 01" gives 0x107.
    for (const Case& c : {Case{1, 1, "0D 01 C3 07", 0, 7}, Case{1, 2, "0D 01 C3 07 01", 0, 0x107},
                          Case{2, 1, "0D 01 C3 05 07", 5, 7}, Case{2, 2, "0D 01 C3 05 07 01", 5, 0x107}}) {
        ProtocolConfig config;
        config.m_causeLength = c.causeLength;
        config.m_commonAddressLength = c.commonLength;
        Zel101Asdu header(&config);
        CDataNode record = Record(Hex(c.bytes));
        ASSERT_TRUE(header.Decode(record)) << c.bytes;
        EXPECT_EQ(record.GetLength(), 0u) << c.bytes;
        EXPECT_EQ(header.m_cot.m_test, 1);
        EXPECT_EQ(header.m_cot.m_negative, 1);
        EXPECT_EQ(header.GetCause(), Cause::kSpontaneous);
        EXPECT_EQ(header.m_cot.m_originator, c.originator);
        EXPECT_EQ(header.m_commonAddress.m_value, c.common);
        // Encoding the decoded header must give the input bytes back.
        EXPECT_EQ(Encoded(header), c.bytes);
    }
}

TEST(AsduHeader, TooShortHeaderFails)
{
    ProtocolConfig twoOctetCause;
    twoOctetCause.m_causeLength = 2;
    struct Case {
        const char* bytes;
        const ProtocolConfig* config;
    };
    // Each input is one octet short of a full header. The last one has a two-octet cause, so its
    // five octets lack the second common-address octet.
    for (const Case& c : {Case{"", nullptr}, Case{"01", nullptr}, Case{"01 81", nullptr}, Case{"01 81 14", nullptr},
                          Case{"01 81 14 01", nullptr}, Case{"01 81 14 00 01", &twoOctetCause}}) {
        Zel101Asdu header(c.config);
        CDataNode record = Record(Hex(c.bytes));
        EXPECT_FALSE(header.Decode(record)) << c.bytes;
    }
}

TEST(AsduHeader, NewHeaderWithoutConfigurationEncodesDefaults)
{
    Zel101Asdu header(nullptr);
    // The defaults are type 0, a VSQ count of 1, cause 0 and a two-octet common address of 0.
    EXPECT_EQ(Encoded(header), "00 01 00 00 00");
}

TEST(AsduHeader, DescribesOriginatorOnlyWithTwoOctetCause)
{
    for (int causeLength : {1, 2}) {
        ProtocolConfig config;
        config.m_causeLength = causeLength;
        Zel101Asdu header(&config);
        CDataNode record = Record(causeLength == 1 ? Hex("64 01 47 01 00") : Hex("64 01 47 09 01 00"));
        ASSERT_TRUE(header.Decode(record));
        TreePtr root = NewRoot();
        int pos = 0;
        header.Describe(root.get(), &pos);
        // The cursor moves past the header: one type octet, one VSQ octet, the cause field and two
        // common-address octets.
        EXPECT_EQ(pos, 3 + causeLength + 1);
        IParam* cot = root->GetChild(2);
        EXPECT_STREQ(cot->GetText(), "传送原因=47H, 激活确认, 否定确认");
        // The cause node holds the test bit, the P/N bit and the cause; the originator child
        // appears only with a two-octet cause.
        ASSERT_EQ(cot->GetChildCount(), causeLength == 2 ? 4 : 3);
        if (causeLength == 2) {
            EXPECT_STREQ(cot->GetChild(3)->GetName(), "源发地址");
            EXPECT_STREQ(cot->GetChild(3)->GetText(), "源发地址=9");
            // The originator node's span is the whole two-octet cause field starting at offset 2,
            // not just its own octet.
            EXPECT_EQ(Span(cot->GetChild(3)), std::make_pair(2, 2));
        }
    }
}

TEST(FieldCodec, LittleEndianWidths)
{
    struct Case {
        int n;
        const char* bytes;
    };
    // The value 0x01020304 is written low octet first. Widths 0 and 1 both give one octet, and
    // widths above 4 stop at four octets.
    for (const Case& c : {Case{0, "04"}, Case{1, "04"}, Case{2, "04 03"}, Case{3, "04 03 02"}, Case{4, "04 03 02 01"},
                          Case{7, "04 03 02 01"}}) {
        ShardBufNode out;
        WriteLittleEndian(0x01020304, out, c.n);
        EXPECT_EQ(ToHex(out), c.bytes) << c.n;
    }
}

TEST(FieldCodec, AddressNeedsAFollowingOctet)
{
    const std::vector<uint8_t> two = Hex("34 12");
    CByteReader shortReader(two.data(), two.size());
    uint32_t value = 99;
    // With only the two address octets present, the read fails and leaves both the value and the
    // reader position untouched.
    EXPECT_FALSE(shortReader.ReadAddress(value, 2));
    EXPECT_EQ(value, 99u);
    EXPECT_EQ(shortReader.Position(), 0u);

    const std::vector<uint8_t> three = Hex("34 12 01");
    CByteReader reader(three.data(), three.size());
    // With one octet more, the read gives 0x1234 and leaves that octet unread.
    EXPECT_TRUE(reader.ReadAddress(value, 2));
    EXPECT_EQ(value, 0x1234u);
    EXPECT_EQ(reader.Remaining(), 1u);
}

TEST(NameTables, LookupsAndTheirDefaults)
{
    EXPECT_STREQ(GetCauseName(0x47), "激活确认");
    EXPECT_STREQ(GetTypeIdName(37, true), "带长时标的累计量");
    // Types 7 and 51 share one text.
    EXPECT_STREQ(GetTypeIdName(7, false), "32比特串");
    EXPECT_STREQ(GetTypeIdName(51, false), "32比特串");
    // The bool argument of GetTypeIdName decides whether an unknown type gives nullptr or the
    // placeholder text; a null table always gives nullptr.
    EXPECT_EQ(GetTypeIdName(200, false), nullptr);
    EXPECT_STREQ(GetTypeIdName(200, true), "<未解析字段>???");
    EXPECT_STREQ(GetCauseName(0), "<未解析字段>???");
    EXPECT_STREQ(GetInitCauseName(2), "远方复位");
    EXPECT_STREQ(GetInitCauseName(0x81), "<未解析字段>???");
    EXPECT_EQ(LookupName(nullptr, 1, "x"), nullptr);
}

TEST(NameTables, KeepTheirExactTextsAndOrder)
{
    // Each table ends with an entry whose m_text is null, and the count excludes that terminator.
    auto count = [](const NameEntry* table) {
        int n = 0;
        while (table[n].m_text != nullptr)
            ++n;
        return n;
    };
    // The counts, last keys and texts below are compared exactly, so any edit to a table entry,
    // down to its characters, must change these expectations too.
    EXPECT_EQ(count(GetTypeIdNameTable()), 58);
    EXPECT_EQ(count(GetCauseNameTable()), 39);
    EXPECT_EQ(count(GetInitCauseNameTable()), 3);
    EXPECT_EQ(GetTypeIdNameTable()[57].m_key, 126);
    EXPECT_EQ(GetCauseNameTable()[38].m_key, 47);
    EXPECT_STREQ(GetTypeIdName(120, true), "文件淮备就绪");
    EXPECT_STREQ(GetTypeIdName(122, true), "召唤目录, 选择文件, 召唤文件，召唤节");
    EXPECT_STREQ(GetTypeIdName(48, true), "设定值命令, 规一化值");
    EXPECT_STREQ(GetTypeIdName(21, true), "测量值,不带品质描述词的规一化值");
    EXPECT_STREQ(GetCauseName(38), "响应笫1组计数量召唤");
    EXPECT_STREQ(GetCauseName(27), "响应第7组召唤");
}

TEST(AsduCot, TextAddsNegativeConfirmation)
{
    // 0x47 holds cause 7 with the negative bit 0x40 set, so the negative-confirmation text is
    // appended. 0x87 sets only the test bit 0x80 and yields the bare cause name.
    AsduCot cot(1);
    cot.SetOctet(0x47);
    EXPECT_EQ(cot.GetText(), "激活确认否定确认");
    cot.SetOctet(0x87);
    EXPECT_EQ(cot.GetText(), "激活确认");
}

// Monitor direction: every family round-trips under every field length.

namespace {

struct TypeLayout {
    uint8_t type;
    // This is one information element plus its time tag. For example, type 30 is one status octet
    // and a seven-octet time (8), and type 2 is one status octet and a three-octet time (4).
    int objectOctets;  // without the address
};

// Lists every monitor type id these tests cover, each with the octets of one object without its
// address.
const TypeLayout kMonitorTypes[] = {
    {1, 1},  {2, 4},  {3, 1},  {4, 4},  {30, 8}, {31, 8}, {5, 2},  {6, 5},  {9, 3},  {10, 6},
    {11, 3}, {12, 6}, {13, 5}, {14, 8}, {21, 2}, {34, 10}, {35, 10}, {36, 12}, {15, 5}, {20, 5},
};

// Encodes a monitor ASDU of three objects with distinct values.
std::string EncodeMonitor(uint8_t type, bool sequence, const ProtocolConfig& config)
{
    std::unique_ptr<Zel101Asdu> asdu = CreateAsdu(type, &config);
    // Bit 7 of the VSQ selects sequence mode, and the low bits ask for three objects.
    asdu->m_vsq = uint8_t((sequence ? 0x80 : 0) | 3);
    asdu->SetCause(Cause::kInterrogated);
    asdu->m_cot.m_originator = 7;
    asdu->m_commonAddress.m_value = 0x0102;
    ShardBufNode prepare;
    asdu->Encode(prepare);  // sizes the object list to the VSQ
    for (int i = 0; i < 3; ++i)
        FillObject(*asdu, i, uint32_t(0x10203 + 5 * i) & (0xFFFFFFu >> (8 * (3 - config.m_infoAddressLength))));
    // YX ASDUs keep the first address apart from the objects, as AddObject shows. Setting it to
    // object 0's address keeps the encoding consistent with the filled objects.
    if (auto* yx = dynamic_cast<YXAsduBase*>(asdu.get()))
        yx->m_firstAddress = yx->m_objects[0].m_address;
    return Encoded(*asdu);
}

int HeaderOctets(const ProtocolConfig& config)
{
    // Counts the type and VSQ octets plus the cause and common-address fields, e.g. 2 + 2 + 2 = 6
    // for the longest header.
    return 2 + config.m_causeLength + config.m_commonAddressLength;
}

std::vector<ProtocolConfig> AllLengths()
{
    // Builds all 12 combinations: a cause of 1 or 2 octets, a common address of 1 or 2, and an
    // information object address of 1 to 3.
    std::vector<ProtocolConfig> configs;
    for (int cause : {1, 2})
        for (int common : {1, 2})
            for (int info : {1, 2, 3}) {
                ProtocolConfig config;
                config.m_causeLength = cause;
                config.m_commonAddressLength = common;
                config.m_infoAddressLength = info;
                configs.push_back(config);
            }
    return configs;
}

}  // namespace

TEST(MonitorAsdu, RoundTripsEveryTypeSequenceAndLength)
{
    for (const ProtocolConfig& config : AllLengths())
        for (const TypeLayout& layout : kMonitorTypes)
            for (bool sequence : {false, true}) {
                SCOPED_TRACE(testing::Message() << "type " << int(layout.type) << " sq " << sequence << " cot "
                                                << config.m_causeLength << " ca " << config.m_commonAddressLength
                                                << " ioa " << config.m_infoAddressLength);
                const std::string first = EncodeMonitor(layout.type, sequence, config);
                const std::vector<uint8_t> bytes = Hex(first);
                const int addressOctets = config.m_infoAddressLength;
                // In sequence mode one address precedes the objects; otherwise each object carries
                // its own. For example, type 30 with one-octet fields is 4 + 1 + 3 * 8 = 29 octets
                // in sequence and 4 + 3 * (8 + 1) = 31 without.
                const size_t expected = size_t(HeaderOctets(config) + (sequence ? addressOctets : 0) +
                                               3 * (layout.objectOctets + (sequence ? 0 : addressOctets)));
                ASSERT_EQ(bytes.size(), expected);

                std::unique_ptr<Zel101Asdu> asdu = CreateAsdu(layout.type, &config);
                CDataNode record = Record(bytes);
                ASSERT_TRUE(asdu->Decode(record));
                EXPECT_EQ(record.GetLength(), 0u);
                EXPECT_EQ(asdu->GetCompleteCount(), 3);
                // The originator 7 survives only in a two-octet cause; a one-octet cause has no
                // room for it, so it decodes as 0.
                EXPECT_EQ(asdu->m_cot.m_originator, config.m_causeLength == 2 ? 7 : 0);
                // Re-encoding the decoded ASDU must give the same bytes.
                EXPECT_EQ(Encoded(*asdu), first);

                TreePtr root = NewRoot();
                int pos = 0;
                asdu->Describe(root.get(), &pos);
                // Describe's cursor must end exactly after the last octet, so every field is
                // accounted for once.
                EXPECT_EQ(pos, int(bytes.size()));
            }
}

TEST(MonitorAsdu, ShortAsduKeepsOnlyCompleteObjects)
{
    for (const ProtocolConfig& config : AllLengths())
        for (const TypeLayout& layout : kMonitorTypes)
            for (bool sequence : {false, true}) {
                const std::vector<uint8_t> whole = Hex(EncodeMonitor(layout.type, sequence, config));
                const int header = HeaderOctets(config);
                const int first = sequence ? config.m_infoAddressLength : 0;
                const int object = layout.objectOctets + (sequence ? 0 : config.m_infoAddressLength);
                // Tries every cut from the bare header up to one octet short of the whole ASDU.
                for (size_t n = size_t(header); n < whole.size(); ++n) {
                    SCOPED_TRACE(testing::Message() << "type " << int(layout.type) << " sq " << sequence << " ioa "
                                                    << config.m_infoAddressLength << " octets " << n);
                    // An exact-size copy, so that AddressSanitizer sees any read past it.
                    std::vector<uint8_t> cut(whole.begin(), whole.begin() + long(n));
                    CByteReader reader(cut.data(), cut.size());
                    std::unique_ptr<Zel101Asdu> asdu = CreateAsdu(layout.type, &config);
                    // Truncation is not an error for monitor ASDUs: DecodeFrom still returns true.
                    EXPECT_TRUE(asdu->DecodeFrom(reader, CTimeVal()));
                    const int available = int(n) - header - first;
                    // Counts the whole objects that fit after the header and, in sequence mode,
                    // the shared address. For type 1 in sequence with a five-octet header and
                    // two-octet addresses, a cut at 8 leaves one octet and so one object, while a
                    // cut at 6 has no complete address and no object.
                    const int complete = sequence && available <= 0 ? 0 : std::max(available, 0) / object;
                    EXPECT_EQ(asdu->GetCompleteCount(), complete);
                    // The reader must not move past the bytes it was given.
                    EXPECT_LE(reader.Position(), n);
                }
            }
}

TEST(MonitorAsdu, SinglePointsWithOwnAddresses)
{
    bool ok = false;
    // Decodes two single points, each with its own two-octet address: 0x0001 with value 1 and
    // 0x0002 with value 0.
    auto asdu = DecodeAsdu(Hex("01 02 03 01 00 01 00 01 02 00 00"), nullptr, &ok);
    ASSERT_TRUE(ok);
    auto& yx = dynamic_cast<YXAsduBase&>(*asdu);
    ASSERT_EQ(yx.m_objects.size(), 2u);
    EXPECT_EQ(yx.m_objects[0].m_address, 1u);
    EXPECT_TRUE(yx.m_objects[0].IsOn());
    EXPECT_EQ(yx.m_objects[1].m_address, 2u);
    EXPECT_FALSE(yx.m_objects[1].IsOn());
    // Without sequence mode, GetAddress returns the object's own address.
    EXPECT_EQ(yx.GetAddress(1), 2u);
    EXPECT_EQ(yx.GetCompleteCount(), 2);
}

TEST(MonitorAsdu, SequenceSharesOneAddress)
{
    bool ok = false;
    // VSQ 0x83 gives one shared address 0x000A followed by three value octets.
    auto asdu = DecodeAsdu(Hex("01 83 14 01 00 0A 00 01 00 01"), nullptr, &ok);
    ASSERT_TRUE(ok);
    auto& yx = dynamic_cast<YXAsduBase&>(*asdu);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(yx.GetAddress(i), uint32_t(10 + i));
    TreePtr root = NewRoot();
    int pos = 0;
    yx.Describe(root.get(), &pos);
    // Only the shared address gets a node, and the objects have no address nodes of their own.
    // Child 6, after the four header nodes and the shared address, is object 1 with address
    // 0x000B.
    EXPECT_EQ(CountNamed(root.get(), "遥信对象1地址"), 1);
    EXPECT_EQ(CountNamed(root.get(), "遥信对象地址"), 0);
    EXPECT_STREQ(root->GetChild(6)->GetText(), "遥信对象1, 地址=000BH");
}

TEST(MonitorAsdu, ShortTimeTagTakesHourAndDateFromReception)
{
    // Both zones are tried, since the hour and date taken from the stamp must match its local hour
    // in either zone.
    for (const char* zone : {kPinnedZone, kSummerZone}) {
        SetZone(zone);
        const CTimeVal stamp = LocalTime(2024, 5, 6, 10, 20, 30, 0);  // a Monday
        bool ok = false;
        // Two type-2 objects with three-octet times. The first has milliseconds 0x3039 (12345) and
        // minute octet 0x85, whose bit 7 is the invalid flag and whose low bits give minute 5; the
        // second has 0x2710 (10000) and minute 59.
        auto asdu = DecodeAsdu(Hex("02 02 03 01 00 01 00 01 39 30 85 05 00 00 10 27 3B"), nullptr, &ok, stamp);
        ASSERT_TRUE(ok);
        auto& yx = dynamic_cast<YXAsduBase&>(*asdu);
        ASSERT_EQ(yx.GetCompleteCount(), 2);
        const CP56Time2a& a = yx.m_objects[0].m_time;
        EXPECT_EQ(a.m_milliseconds, 12345);
        EXPECT_EQ(a.m_minute, 5);
        EXPECT_EQ(a.m_invalid, 1);
        const CP56Time2a& b = yx.m_objects[1].m_time;
        EXPECT_EQ(b.m_milliseconds, 10000);
        EXPECT_EQ(b.m_minute, 59);
        EXPECT_EQ(b.m_invalid, 0);
        for (const CP56Time2a* t : {&a, &b}) {
            EXPECT_EQ(t->m_hour, 10) << zone;
            EXPECT_EQ(t->m_day, 6);
            EXPECT_EQ(t->m_month, 5);
            EXPECT_EQ(t->m_year, 24);
            EXPECT_EQ(t->m_dayOfWeek, 1);
        }
    }
    // Restores the zone for the tests that follow.
    SetZone(kPinnedZone);
}

TEST(MonitorAsdu, LongTimeConvertsToLocalTimeInEveryZone)
{
    struct Case {
        const char* zone;
        int month;
        int hour;
    };
    // Winter and summer days, the summer one inside the daylight-saving period.
    for (const Case& c : {Case{kPinnedZone, 1, 8}, Case{kPinnedZone, 7, 23}, Case{kSummerZone, 1, 8},
                          Case{kSummerZone, 7, 23}}) {
        SetZone(c.zone);
        // The 15th of January lies outside the summer zone's daylight-saving period, and the 15th
        // of July lies inside it.
        const CTimeVal time = LocalTime(2023, c.month, 15, c.hour, 41, 7, 250);
        CP56Time2a tag;
        tag.SetTime(time);
        // At 41 min 7 s 250 ms, the millisecond field holds seconds and milliseconds together: 7 *
        // 1000 + 250 = 7250.
        EXPECT_EQ(tag.m_milliseconds, 7250);
        EXPECT_EQ(tag.m_hour, c.hour);
        EXPECT_EQ(tag.m_year, 23);
        const CTimeVal back = tag.ToTimeVal();
        // Converting back must return the second the tag was made from, in either season and zone.
        EXPECT_EQ(back.m_seconds, time.m_seconds) << c.zone << " " << c.month;
        EXPECT_EQ(back.m_microseconds, 250000);
        EXPECT_EQ(back.Format(), FormatString("2023-%02d-15 %02d:41:07:250", c.month, c.hour));
    }
    SetZone(kPinnedZone);
}

TEST(MonitorAsdu, DayOfWeekSundayIsSevenButZeroOnTheWireStaysZero)
{
    CP56Time2a tag;
    tag.SetTime(LocalTime(2024, 5, 5, 12, 0, 0, 0));  // a Sunday
    // SetTime reports Sunday as 7 and Saturday as 6.
    EXPECT_EQ(tag.m_dayOfWeek, 7);
    tag.SetTime(LocalTime(2024, 5, 4, 12, 0, 0, 0));  // a Saturday
    EXPECT_EQ(tag.m_dayOfWeek, 6);

    const std::vector<uint8_t> wire = Hex("00 00 00 0C 05 05 18");
    CByteReader reader(wire.data(), wire.size());
    // A day octet of 0x05 holds day 5 with zero weekday bits, and DecodeLong keeps the 0 as read.
    ASSERT_TRUE(tag.DecodeLong(reader));
    EXPECT_EQ(tag.m_dayOfWeek, 0);
    EXPECT_EQ(tag.m_day, 5);
}

TEST(MonitorAsdu, DoublePointIsOnOnlyForExactlyTwo)
{
    struct Case {
        uint8_t diq;
        bool on;
    };
    for (const Case& c : {Case{0x02, true}, Case{0x01, false}, Case{0x82, false}, Case{0x03, false}}) {
        std::vector<uint8_t> bytes = Hex("1F 01 03 01 00 05 00 00 00 00 00 00 00 00");
        // Octet 7 is the DIQ, after five header octets and a two-octet address. Only the value 2
        // counts as on, so 0x82, which adds bit 7, is off.
        bytes[7] = c.diq;
        auto asdu = DecodeAsdu(bytes, nullptr);
        EXPECT_EQ(dynamic_cast<YXAsduBase&>(*asdu).m_objects.at(0).IsOn(), c.on) << int(c.diq);
    }
}

TEST(MonitorAsdu, FloatValueAndItsText)
{
    // Decodes address 0x4001 and the float octets 00 00 80 3F (1.0f, low octet first), followed by
    // a quality octet.
    auto asdu = DecodeAsdu(Hex("0D 01 03 01 00 01 40 00 00 80 3F 00"), nullptr);
    auto& yc = dynamic_cast<YCAsduBase&>(*asdu);
    EXPECT_EQ(yc.m_objects.at(0).m_floatValue, 1.0f);
    EXPECT_EQ(yc.m_objects.at(0).m_address, 0x4001u);
    TreePtr root = NewRoot();
    int pos = 0;
    yc.Describe(root.get(), &pos);
    // The float is printed with six decimals.
    EXPECT_STREQ(Find(root.get(), "数值")->GetText(), "数值=1.000000");
}

TEST(MonitorAsdu, NormalisedValueWithoutQualityHasNoQualityNode)
{
    bool ok = false;
    // Type 21 carries no quality octet. Each of the two objects is an address plus a value, with
    // 7F FF read as 32767 and 00 80 as -32768.
    auto asdu = DecodeAsdu(Hex("15 02 03 01 00 01 00 FF 7F 02 00 00 80"), nullptr, &ok);
    ASSERT_TRUE(ok);
    auto& yc = dynamic_cast<YCAsduBase&>(*asdu);
    EXPECT_EQ(yc.GetCompleteCount(), 2);
    EXPECT_EQ(yc.m_objects[0].m_shortValue, 32767);
    EXPECT_EQ(yc.m_objects[1].m_shortValue, -32768);
    TreePtr root = NewRoot();
    int pos = 0;
    yc.Describe(root.get(), &pos);
    EXPECT_EQ(Find(root.get(), "品质描述词"), nullptr);
    // The cursor covers five header octets plus 2 * (2 + 2).
    EXPECT_EQ(pos, 13);
}

TEST(MonitorAsdu, AnnouncedObjectsMissingDecodeTrueButIncomplete)
{
    bool ok = false;
    // The VSQ announces three objects of three octets each. Only the first is whole; the second
    // has its address and one octet.
    auto asdu = DecodeAsdu(Hex("09 03 03 01 00 01 00 10 00 00 02 00 20"), nullptr, &ok);
    // Decode still succeeds; the list holds three objects, but GetCompleteCount reports one.
    EXPECT_TRUE(ok);
    auto& yc = dynamic_cast<YCAsduBase&>(*asdu);
    EXPECT_EQ(yc.GetCompleteCount(), 1);
    ASSERT_EQ(yc.m_objects.size(), 3u);
    EXPECT_EQ(yc.m_objects[0].m_shortValue, 16);
}

TEST(MonitorAsdu, FloatToShortConversionIsDefinedForEveryValue)
{
    struct Case {
        double value;
        int16_t expected;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // Fractions are cut toward zero and 40000 wraps by 65536 to -25536. 65536 wraps to 0, NaN, the
    // infinities and 1e300 give 0, and 3e9 still wraps modulo 65536.
    for (const Case& c : {Case{123.9, 123}, Case{-123.9, -123}, Case{40000.0, -25536}, Case{-40000.0, 25536},
                          Case{65536.0, 0}, Case{std::nan(""), 0}, Case{inf, 0}, Case{-inf, 0}, Case{1e300, 0},
                          Case{3e9, int16_t(uint16_t(3000000000u % 65536u))}}) {
        YCAsdu<TypeId::kNormalised> asdu(nullptr);
        YCObject* object = asdu.AddObject(5, c.value);
        EXPECT_EQ(object->m_shortValue, c.expected) << c.value;
    }
}

TEST(MonitorAsdu, AddObjectSetsFirstAddressAndVsqDecidesWhatIsWritten)
{
    YXAsdu<TypeId::kSinglePointCp56> asdu(nullptr);
    asdu.AddObject(7, true);
    asdu.AddObject(8, false);
    asdu.AddObject(9, true);
    EXPECT_EQ(asdu.m_firstAddress, 7u);
    // The encoder follows VSQ 2 (no sequence, two objects), so the third added object is not
    // written.
    asdu.m_vsq = 2;
    const std::vector<uint8_t> bytes = Hex(Encoded(asdu));
    // The frame is five header octets plus two objects, each a two-octet address, one value octet
    // and a seven-octet time.
    EXPECT_EQ(bytes.size(), 5u + 2 * (2 + 1 + 7));
    // Octet 7 follows the header and object 0's two-octet address, so it holds the on value 1.
    EXPECT_EQ(bytes[7], 1);
    EXPECT_EQ(bytes[15], 8);  // the second object's address; its value follows
    EXPECT_EQ(bytes[17], 0);

    YXAsdu<TypeId::kDoublePoint> doubles(nullptr);
    doubles.AddObject(1, true);
    // A double point that is on is stored as 2.
    EXPECT_EQ(doubles.m_objects[0].m_value, 2);
}

TEST(MonitorAsdu, NewMeasuredValueCarriesQualityNt)
{
    YCAsdu<TypeId::kNormalised> asdu(nullptr);
    asdu.AddObject(0x4001, 12.0);
    // The value 12 is written as 0x000C, low octet first, followed by the quality octet 0x40, the
    // NT bit.
    EXPECT_EQ(Encoded(asdu), "09 01 00 00 00 01 40 0C 00 40");
}

// Control and system direction.

TEST(ControlAsdu, HolderDescribesInterrogationWithSpans)
{
    ProtocolConfig config;
    // With a three-octet information address, the frame is five header octets, three address
    // octets and the qualifier, nine in all.
    config.m_infoAddressLength = 3;
    AsduHolder holder(&config, Record(Hex("64 01 06 01 00 00 00 00 14")));
    TreePtr root = NewRoot();
    int pos = 0;
    holder.Describe(root.get(), &pos);
    EXPECT_EQ(pos, 9);
    // Each line holds a name, a text and a span given as start+length in octets.
    EXPECT_EQ(Dump(root.get()), R"(root |  | 0+0
  应用服务数据单元 | 应用服务数据单元(召唤命令) | 0+9 +
    类型标识符 | 类型标识符=64H, 召唤命令 | 0+1
    可变帧长限定词 | 可变帧长限定词=1H, 顺序?=否, 数量=1 | 1+1
    传送原因 | 传送原因=6H, 激活, 肯定确认 | 2+1
      测试位 | 测试位=0 | 2+1 *
      P/N位 | P/N位=0 | 2+1 *
      传送原因 | 传送原因=6 | 2+1 *
    公共地址 | 公共地址=01H | 3+2 *
    信息对象地址 | 信息对象地址=0000H | 5+3 *
    召唤限定词 | 召唤限定词=14H 站召唤(全局) | 8+1 *
)");
}

TEST(ControlAsdu, TypeWithoutClassIsOneNodeAndTheCursorEndsAfterIt)
{
    struct Case {
        const char* bytes;
        bool expand;
        const char* text;
    };
    // Type 7 has a name but no class, and 0xC8 has neither; both stay undecoded.
    for (const Case& c : {Case{"07 01 03 01 00 01 00 11 22 33 44 00", false, "应用服务数据单元(32比特串)"},
                          Case{"07 01 03 01 00 01 00 11 22 33 44 00", true, "应用服务数据单元(32比特串)"},
                          Case{"C8 01 03 01 00", false, "应用服务数据单元(未识别的类型标识=C8H)"}}) {
        const std::vector<uint8_t> bytes = Hex(c.bytes);
        AsduHolder holder(nullptr, Record(bytes), c.expand);
        EXPECT_EQ(holder.GetAsdu(), nullptr);
        TreePtr root = NewRoot();
        // Starting at 4 shows that the node's span and the cursor follow the cursor given, not
        // offset 0.
        int pos = 4;
        holder.Describe(root.get(), &pos);
        ASSERT_EQ(root->GetChildCount(), 1);
        IParam* node = root->GetChild(0);
        EXPECT_STREQ(node->GetText(), c.text);
        EXPECT_EQ(node->GetChildCount(), 0);
        // The single node takes its expanded state from the holder's flag.
        EXPECT_EQ(node->IsExpanded(), c.expand);
        EXPECT_EQ(Span(node), std::make_pair(4, int(bytes.size())));
        EXPECT_EQ(pos, 4 + int(bytes.size()));
    }
}

TEST(ControlAsdu, HolderCursorEndsAfterTheAsduWhateverItsObjectsSay)
{
    // Announces three objects but carries one, then two octets the header does not explain.
    for (const char* bytes : {"01 03 03 01 00 01 00 01", "64 01 06 01 00 00 00 14 AA BB"}) {
        // The first record announces three single points but carries one; the second has two
        // octets after the qualifier.
        const std::vector<uint8_t> asdu = Hex(bytes);
        AsduHolder holder(nullptr, Record(asdu));
        TreePtr root = NewRoot();
        int pos = 0;
        holder.Describe(root.get(), &pos);
        // In both cases the cursor must end after the full record.
        EXPECT_EQ(pos, int(asdu.size())) << bytes;
    }
}

TEST(ControlAsdu, EncodesDefaultsAndCommandOctets)
{
    TestAsdu test(nullptr);
    // TestAsdu defaults to the pattern 0x55AA, written low octet first; the group call defaults to
    // qualifier 0x15 and reset to 1.
    EXPECT_EQ(Encoded(test), "68 01 00 00 00 00 00 AA 55");
    GroupCallAsdu group(nullptr);
    EXPECT_EQ(Encoded(group), "64 01 00 00 00 00 00 15");
    GICallAsdu station(nullptr);
    station.SetCause(Cause::kActivation);
    // Station interrogation is qualifier 0x14; its cause must be set, here to activation (6).
    EXPECT_EQ(Encoded(station), "64 01 06 00 00 00 00 14");
    ResetAsdu reset(nullptr);
    EXPECT_EQ(Encoded(reset), "69 01 00 00 00 00 00 01");
    InitOverAsdu init(nullptr);
    init.m_coi = 2;
    EXPECT_EQ(Encoded(init), "46 01 00 00 00 00 00 02");
    SynClockAsdu clock(nullptr);
    // SynClockAsdu starts with the activation cause.
    EXPECT_EQ(clock.GetCause(), Cause::kActivation);

    YKCSOAsdu single(nullptr);
    single.m_se = 1;
    single.m_qu = 1;
    single.m_scs = 1;
    single.m_address = 0x6001;
    // In the SCO, SE goes in bit 7, QU = 1 is shifted to bit 2 and SCS goes in bit 0, so 0x80 |
    // 0x04 | 0x01 = 0x85. The address 0x6001 goes low octet first.
    EXPECT_EQ(Encoded(single), "2D 01 00 00 00 01 60 85");
    TreePtr root = NewRoot();
    int pos = 0;
    single.Describe(root.get(), &pos);
    EXPECT_STREQ(Find(root.get(), "单命令")->GetText(), "单命令SCO=85H, 选择, 合, 1:短脉冲");
    EXPECT_STREQ(Find(root.get(), "信息对象地址")->GetText(), "遥控信息对象地址=6001H");
}

TEST(ControlAsdu, ElementTexts)
{
    struct Case {
        std::vector<uint8_t> bytes;
        const char* node;
        const char* text;
    };
    // The double-command octets 0x27, 0x82 and 0x0D cover DCS values 3, 2 and 1 with QU 9, 0 and 3
    // and both SE states. The interrogation qualifiers cover 0, the first and last group (0x15,
    // 0x24) and 0x25 beyond them.
    const std::vector<Case> cases = {
        {Hex("2E 01 06 01 00 01 00 27"), "双命令", "双命令DCO=27H, 执行, 不允许, 保留"},
        {Hex("2E 01 06 01 00 01 00 82"), "双命令", "双命令DCO=82H, 选择, 合, 0:无另外定义"},
        {Hex("2E 01 06 01 00 01 00 0D"), "双命令", "双命令DCO=DH, 执行, 分, 3:持续输出"},
        {Hex("46 01 04 01 00 00 00 81"), "初始化原因", "初始化原因=81H, <未解析字段>???"},
        {Hex("46 01 04 01 00 00 00 01"), "初始化原因", "初始化原因=1H, 当地手动复位"},
        {Hex("64 01 06 01 00 00 00 00"), "召唤限定词", "召唤限定词=0H 未用"},
        {Hex("64 01 06 01 00 00 00 15"), "召唤限定词", "召唤限定词=15H 第1组召唤"},
        {Hex("64 01 06 01 00 00 00 24"), "召唤限定词", "召唤限定词=24H 第16组召唤"},
        {Hex("64 01 06 01 00 00 00 25"), "召唤限定词", "召唤限定词=25H 保留"},
        {Hex("69 01 06 01 00 00 00 02"), "命令限定词GRP", "命令限定词GRP=2H 复位事件缓冲区等待处理的带时标的信息"},
        {Hex("69 01 06 01 00 00 00 00"), "命令限定词GRP", "命令限定词GRP=0H 未采用"},
        {Hex("68 01 06 01 00 00 00 AA 55"), "固定测试图像", "固定测试图像=55AAH"},
        {Hex("6A 01 03 01 00 00 00 10 27"), "毫秒", "毫秒=10000"},
    };
    // Each case decodes one control ASDU, checks the text of the named element, and checks that
    // the cursor covers every octet.
    for (const Case& c : cases) {
        AsduHolder holder(nullptr, Record(c.bytes));
        TreePtr root = NewRoot();
        int pos = 0;
        holder.Describe(root.get(), &pos);
        IParam* node = Find(root.get(), c.node);
        ASSERT_NE(node, nullptr) << c.text;
        EXPECT_STREQ(node->GetText(), c.text);
        EXPECT_EQ(pos, int(c.bytes.size()));
    }
}

TEST(ControlAsdu, ShortElementsNeverReadPastTheBytes)
{
    struct Case {
        const char* bytes;
        bool result;
        int complete;
    };
    // Address length 2: the address reads only when an octet follows it.
    const std::vector<Case> cases = {
        {"64 01 06 01 00 00 00", true, 0},
        {"64 01 06 01 00 00", true, 0},
        {"67 01 06 01 00 00 00 01 02 03 04 05 06", false, 0},
        {"67 01 06 01 00 00 00 01 02", false, 0},
        {"67 01 06 01 00 00 00", true, 0},
        {"67 01 06 01 00 00 00 01 02 03 04 05 06 07", true, 1},
        {"68 01 06 01 00 00 00 AA", true, 0},
        {"6A 01 06 01 00 00 00 01", false, 0},
        {"6A 01 06 01 00 00 00 01 02", true, 1},
        {"2D 01 06 01 00 01 00", true, 0},
        {"2E 01 06 01 00 01 00 02", true, 1},
        {"46 01 04 01 00 00", true, 0},
        {"69 01 06 01", false, 0},
    };
    // An ASDU that ends right after its address, or inside it, decodes true with no object. Part
    // of a clock time or a delay value gives false, while one of the two test-pattern octets gives
    // true, and a header missing its last octet gives false.
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = Hex(c.bytes);
        CByteReader reader(bytes.data(), bytes.size());
        std::unique_ptr<Zel101Asdu> asdu = CreateAsdu(bytes[0], nullptr);
        EXPECT_EQ(asdu->DecodeFrom(reader, CTimeVal()), c.result) << c.bytes;
        EXPECT_EQ(asdu->GetCompleteCount(), c.complete) << c.bytes;
    }
    TestAsdu test(nullptr);
    CDataNode record = Record(Hex("68 01 06 01 00 00 00 AA"));
    // With one of its two pattern octets present, a TestAsdu still decodes and keeps the default
    // 0x55AA.
    EXPECT_TRUE(test.Decode(record));
    EXPECT_EQ(test.m_pattern, 0x55AA);
}

TEST(ControlAsdu, RoundTripsUnderEveryLength)
{
    // Every control type is encoded, decoded by the class CreateAsdu picks for its type, and
    // re-encoded under all 12 length combinations. Decoding must use every octet and give one
    // complete object.
    for (const ProtocolConfig& config : AllLengths()) {
        std::vector<std::unique_ptr<Zel101Asdu>> asdus;
        auto gi = std::make_unique<GICallAsdu>(&config);
        gi->m_qoi = Qoi::Group(2);
        auto clock = std::make_unique<SynClockAsdu>(&config);
        SetTime(clock->m_time, 2);
        auto test = std::make_unique<TestAsdu>(&config);
        auto reset = std::make_unique<ResetAsdu>(&config);
        reset->m_qrp = 2;
        auto delay = std::make_unique<DelayGetAsdu>(&config);
        delay->m_milliseconds = 54321;
        auto sco = std::make_unique<YKCSOAsdu>(&config);
        sco->m_scs = 1;
        sco->m_qu = 3;
        auto dco = std::make_unique<YKDCOAsdu>(&config);
        dco->m_dcs = 2;
        dco->m_se = 1;
        auto init = std::make_unique<InitOverAsdu>(&config);
        init->m_coi = 0x81;
        asdus.push_back(std::move(gi));
        asdus.push_back(std::move(clock));
        asdus.push_back(std::move(test));
        asdus.push_back(std::move(reset));
        asdus.push_back(std::move(delay));
        asdus.push_back(std::move(sco));
        asdus.push_back(std::move(dco));
        asdus.push_back(std::move(init));
        for (auto& asdu : asdus) {
            asdu->m_commonAddress.m_value = 0x0203;
            asdu->m_cot.m_originator = 3;
            if (auto* single = dynamic_cast<YKCSOAsdu*>(asdu.get()))
                single->m_address = 0x6000 + uint32_t(config.m_infoAddressLength);
            const std::string first = Encoded(*asdu);
            std::unique_ptr<Zel101Asdu> back = CreateAsdu(asdu->m_type, &config);
            CDataNode record = Record(Hex(first));
            ASSERT_TRUE(back->Decode(record)) << first;
            EXPECT_EQ(record.GetLength(), 0u) << first;
            EXPECT_EQ(back->GetCompleteCount(), 1) << first;
            EXPECT_EQ(Encoded(*back), first);
        }
    }
}

// The 104 plug-in compiles the same classes with its own lengths.
TEST(Lengths104, DecodeAndDescribeWithThreeOctetAddressesAndTwoOctetCause)
{
    ProtocolConfig config104;
    // A two-octet common address and a two-octet cause make a six-octet header.
    config104.m_commonAddressLength = 2;
    config104.m_infoAddressLength = 3;
    config104.m_causeLength = 2;
    // Two float objects, each a three-octet address, four float octets and a quality octet, give 6
    // + 2 * 8 = 22 octets; the last quality octet, 0x80, sets IV.
    const std::vector<uint8_t> bytes = Hex("0D 02 14 00 01 00 01 40 00 00 00 20 41 00 02 40 00 00 00 A0 C1 80");
    AsduHolder holder(&config104, Record(bytes), true);
    TreePtr root = NewRoot();
    int pos = 0;
    holder.Describe(root.get(), &pos);
    EXPECT_EQ(pos, int(bytes.size()));
    auto* yc = dynamic_cast<YCAsduBase*>(holder.GetAsdu());
    ASSERT_NE(yc, nullptr);
    EXPECT_EQ(yc->GetCompleteCount(), 2);
    EXPECT_EQ(yc->GetCause(), Cause::kInterrogated);
    EXPECT_EQ(yc->m_commonAddress.m_value, 1);
    EXPECT_EQ(yc->GetAddress(0), 0x4001u);
    EXPECT_EQ(yc->GetAddress(1), 0x4002u);
    EXPECT_EQ(yc->m_objects[0].m_floatValue, 10.0f);
    EXPECT_EQ(yc->m_objects[1].m_floatValue, -20.0f);
    EXPECT_EQ(yc->m_objects[1].m_quality.m_iv, 1);
    IParam* asdu = root->GetChild(0);
    ExpectChildrenContiguous(asdu, true);
    EXPECT_STREQ(Find(asdu, "源发地址")->GetText(), "源发地址=0");
    // The first object's address node starts after the six header octets and is three octets long.
    EXPECT_EQ(Span(Find(asdu, "遥测对象地址")), std::make_pair(6, 3));

    GICallAsdu gi(&config104);
    gi.SetCause(Cause::kActivation);
    gi.m_commonAddress.m_value = 1;
    // The header carries originator 0 and common address 1 in two octets each, followed by a
    // three-octet zero address and qualifier 0x14.
    EXPECT_EQ(Encoded(gi), "64 01 06 00 01 00 00 00 00 14");
}

// Golden description trees, one ASDU of each family.
TEST(DescriptionTree, EveryFamilyMatchesItsGolden)
{
    struct Case {
        const char* bytes;
        const char* golden;
    };
    // Each case pins the whole description tree of one ASDU. In the normalised case, VSQ 0x82 puts
    // one address 0x4001 before two objects: 0x0064 = 100 and 0xFF9C = -100, with qualities 0x00
    // and 0x90 (IV and BL).
    const std::vector<Case> cases = {
        {"1E 01 03 01 00 05 00 81 E8 03 1E 8A 26 05 18", R"(应用服务数据单元 | 应用服务数据单元(带长时标的单点信息) | 0+15 +
  类型标识符 | 类型标识符=1EH, 带长时标的单点信息 | 0+1
  可变帧长限定词 | 可变帧长限定词=1H, 顺序?=否, 数量=1 | 1+1
  传送原因 | 传送原因=3H, 突发, 肯定确认 | 2+1
    测试位 | 测试位=0 | 2+1 *
    P/N位 | P/N位=0 | 2+1 *
    传送原因 | 传送原因=3 | 2+1 *
  公共地址 | 公共地址=01H | 3+2 *
  遥信对象 | 遥信对象0, 地址=0005H | 5+10
    遥信对象地址 | 遥信对象地址=0005H | 5+2 *
    单点信息 | 单点信息=分 | 7+1
    长时标 | 长时标=2024-05-06 10:30:01:000 | 8+7
      无效 | 无效? 否 | 8+7 *
      夏时制 | 夏时制=1, 是 | 8+7 *
      星期 | 星期=1 | 8+7 *
      年 | 年=24 | 8+7 *
      月 | 月=5 | 8+7 *
      日 | 日=6 | 8+7 *
      时 | 时=10 | 8+7 *
      分 | 分钟=30 | 8+7 *
      毫秒 | 毫秒=1000 | 8+7 *
)"},
        {"06 01 03 01 00 07 00 85 10 39 30 05", R"(应用服务数据单元 | 应用服务数据单元(带短时标的步位置信息) | 0+12 +
  类型标识符 | 类型标识符=6H, 带短时标的步位置信息 | 0+1
  可变帧长限定词 | 可变帧长限定词=1H, 顺序?=否, 数量=1 | 1+1
  传送原因 | 传送原因=3H, 突发, 肯定确认 | 2+1
    测试位 | 测试位=0 | 2+1 *
    P/N位 | P/N位=0 | 2+1 *
    传送原因 | 传送原因=3 | 2+1 *
  公共地址 | 公共地址=01H | 3+2 *
  步位置对象 | 步位置对象0, 地址=0007H | 5+7
    步位置对象地址 | 步位置对象地址=0007H | 5+2 *
    瞬变状态值 | 瞬变状态值=85H | 7+1 *
    品质描述词 | 品质描述词=10H | 8+1 *
    短时标 | 短时标 | 9+3
      毫秒 | 毫秒=12345 | 9+3 *
      分钟 | 分钟=5 | 9+3 *
      无效 | 无效? 否 | 9+3 *
)"},
        {"09 82 14 01 00 01 40 64 00 00 9C FF 90", R"(应用服务数据单元 | 应用服务数据单元(测量值,归一化值) | 0+13 +
  类型标识符 | 类型标识符=9H, 测量值,归一化值 | 0+1
  可变帧长限定词 | 可变帧长限定词=82H, 顺序?=是, 数量=2 | 1+1
  传送原因 | 传送原因=14H, 响应站总召唤, 肯定确认 | 2+1
    测试位 | 测试位=0 | 2+1 *
    P/N位 | P/N位=0 | 2+1 *
    传送原因 | 传送原因=20 | 2+1 *
  公共地址 | 公共地址=01H | 3+2 *
  遥测对象1地址 | 遥测对象1地址=4001H | 5+2 *
  遥测对象 | 遥测对象0, 地址=4001H | 7+3
    数值 | 数值=100 | 7+2 *
    品质描述词 | 品质描述词=00H IV:0 NT:0 SB:0 BL:0 OV:0 | 9+1
      有效/无效 | X1110001[IV]:无效位 | 9+1 *
      当前值/非当前值 | 1X110001[NT]:非当前值位 | 9+1 *
      未被取代/被取代 | 11X10001[SB]:被取代位 | 9+1 *
      未闭锁/被闭锁 | 111X0001[BL]:被封锁位 | 9+1 *
      未溢出/溢出 | 1111000X[OV]:溢出位 | 9+1 *
  遥测对象 | 遥测对象1, 地址=4002H | 10+3
    数值 | 数值=-100 | 10+2 *
    品质描述词 | 品质描述词=90H IV:1 NT:0 SB:0 BL:1 OV:0 | 12+1
      有效/无效 | X1110001[IV]:无效位 | 12+1 *
      当前值/非当前值 | 1X110001[NT]:非当前值位 | 12+1 *
      未被取代/被取代 | 11X10001[SB]:被取代位 | 12+1 *
      未闭锁/被闭锁 | 111X0001[BL]:被封锁位 | 12+1 *
      未溢出/溢出 | 1111000X[OV]:溢出位 | 12+1 *
)"},
        {"0F 01 25 01 00 01 64 15 CD 5B 07 E3", R"(应用服务数据单元 | 应用服务数据单元(累计量) | 0+12 +
  类型标识符 | 类型标识符=FH, 累计量 | 0+1
  可变帧长限定词 | 可变帧长限定词=1H, 顺序?=否, 数量=1 | 1+1
  传送原因 | 传送原因=25H, 响应计数量总召唤, 肯定确认 | 2+1
    测试位 | 测试位=0 | 2+1 *
    P/N位 | P/N位=0 | 2+1 *
    传送原因 | 传送原因=37 | 2+1 *
  公共地址 | 公共地址=01H | 3+2 *
  计数量对象 | 计数量对象0, 地址=6401H | 5+7
    计数量对象地址 | 计数量对象地址=6401H | 5+2 *
    计数量 | 计数量=123456789 | 7+4 *
      品质描述 | 无效位[IV]:1 被调整[CA]:1 进位[CY]:1 顺序号[SQ]:3 | 11+1
)"},
        {"14 01 14 01 00 10 00 0F 00 01 00 01", R"(应用服务数据单元 | 应用服务数据单元(带变位检出的成组单点信息) | 0+12 +
  类型标识符 | 类型标识符=14H, 带变位检出的成组单点信息 | 0+1
  可变帧长限定词 | 可变帧长限定词=1H, 顺序?=否, 数量=1 | 1+1
  传送原因 | 传送原因=14H, 响应站总召唤, 肯定确认 | 2+1
    测试位 | 测试位=0 | 2+1 *
    P/N位 | P/N位=0 | 2+1 *
    传送原因 | 传送原因=20 | 2+1 *
  公共地址 | 公共地址=01H | 3+2 *
  遥信对象 | 遥信对象0, 地址=0010H | 5+7
    遥信对象地址 | 遥信对象地址=[0010H,0020H] | 5+2 *
    状态 | 状态=000FH | 7+2 *
    状态检出 | 状态检出=0001H | 9+2 *
    品质描述词 | 品质描述词=01H IV:0 NT:0 SB:0 BL:0 OV:1 | 11+1
      有效/无效 | X1110001[IV]:无效位 | 11+1 *
      当前值/非当前值 | 1X110001[NT]:非当前值位 | 11+1 *
      未被取代/被取代 | 11X10001[SB]:被取代位 | 11+1 *
      未闭锁/被闭锁 | 111X0001[BL]:被封锁位 | 11+1 *
      未溢出/溢出 | 1111000X[OV]:溢出位 | 11+1 *
)"},
        {"2D 01 06 01 00 01 60 81", R"(应用服务数据单元 | 应用服务数据单元(单点命令) | 0+8 +
  类型标识符 | 类型标识符=2DH, 单点命令 | 0+1
  可变帧长限定词 | 可变帧长限定词=1H, 顺序?=否, 数量=1 | 1+1
  传送原因 | 传送原因=6H, 激活, 肯定确认 | 2+1
    测试位 | 测试位=0 | 2+1 *
    P/N位 | P/N位=0 | 2+1 *
    传送原因 | 传送原因=6 | 2+1 *
  公共地址 | 公共地址=01H | 3+2 *
  信息对象地址 | 遥控信息对象地址=6001H | 5+2 *
  单命令 | 单命令SCO=81H, 选择, 合, 0:无另外定义 | 7+1
    命令限定词SE | 命令限定词SE=选择 | 7+1 *
    命令限定词QU | 命令限定词QU=0:无另外定义 | 7+1 *
    单命令 | 单命令=合 | 7+1 *
)"},
        {"67 01 06 01 00 00 00 E8 03 1E 8A 26 05 18", R"(应用服务数据单元 | 应用服务数据单元(时钟同步命令) | 0+14 +
  类型标识符 | 类型标识符=67H, 时钟同步命令 | 0+1
  可变帧长限定词 | 可变帧长限定词=1H, 顺序?=否, 数量=1 | 1+1
  传送原因 | 传送原因=6H, 激活, 肯定确认 | 2+1
    测试位 | 测试位=0 | 2+1 *
    P/N位 | P/N位=0 | 2+1 *
    传送原因 | 传送原因=6 | 2+1 *
  公共地址 | 公共地址=01H | 3+2 *
  信息对象地址 | 信息对象地址=0000H | 5+2 *
  长时标 | 长时标=2024-05-06 10:30:01:000 | 7+7
    无效 | 无效? 否 | 7+7 *
    夏时制 | 夏时制=1, 是 | 7+7 *
    星期 | 星期=1 | 7+7 *
    年 | 年=24 | 7+7 *
    月 | 月=5 | 7+7 *
    日 | 日=6 | 7+7 *
    时 | 时=10 | 7+7 *
    分 | 分钟=30 | 7+7 *
    毫秒 | 毫秒=1000 | 7+7 *
)"},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> bytes = Hex(c.bytes);
        // With a null configuration, every header here is five octets and every address two.
        AsduHolder holder(nullptr, Record(bytes));
        TreePtr root = NewRoot();
        int pos = 0;
        holder.Describe(root.get(), &pos);
        // Compares from the ASDU node down, leaving out the root line.
        EXPECT_EQ(Dump(root->GetChild(0)), c.golden) << c.bytes;
        // The cursor must end after the last octet.
        EXPECT_EQ(pos, int(bytes.size()));
        ExpectChildrenContiguous(root->GetChild(0), true);
        ExpectSpansWithin(root.get(), int(bytes.size()));
    }
}
