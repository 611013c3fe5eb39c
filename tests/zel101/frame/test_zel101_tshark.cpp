// tshark as an independent decoder: our encoded FT1.2 frames go into one capture per
// length configuration, and every field that its iec60870_101 and iec60870_asdu
// dissectors report must equal what our decoder reads. tshark does not check the FT1.2
// checksum, so that is compared with our own sum.
#include "tests/common/ft12frame.h"
#include "tests/zel101/asdu/asdufill.h"
#include "tests/common/treedump.h"
#include "tests/zel101/tsharkoracle.h"
#include "zel101/asdu/asduholder.h"
#include "zel101/asdu/controlasdu.h"
#include "zel101/frame/zel101frame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

using namespace Zel101;
using namespace zel101test;

namespace {

// The fields read from tshark, in its output order.
enum Field {
    // The order must match kFieldNames: a field's enum value is both its index there and its
    // column in tshark's rows. kFieldCount sizes the name array.
    kControl, kLinkAddress, kChecksum, kTypeId, kNumIx, kSq, kCause, kNegative, kTest, kOriginator, kCommonAddress,
    kIoa, kSiq, kDiq, kQds, kVti, kNormVal, kScalVal, kFloat, kBcrCount, kBcrSq, kBcrCy, kBcrCa, kBcrIv,
    kCp24Ms, kCp24Min, kCp24Iv, kCp56Ms, kCp56Min, kCp56Iv, kCp56Hour, kCp56Su, kCp56Day, kCp56Dow,
    kCp56Month, kCp56Year, kSco, kDco, kQoi, kQrp, kCoi, kFieldCount
};

// These are tshark display-filter field names, requested in this order.
const char* const kFieldNames[kFieldCount] = {
    "iec60870_101.ctrlfield", "iec60870_101.linkaddr", "iec60870_101.checksum", "iec60870_asdu.typeid",
    "iec60870_asdu.numix", "iec60870_asdu.sq", "iec60870_asdu.causetx", "iec60870_asdu.nega", "iec60870_asdu.test",
    "iec60870_asdu.oa", "iec60870_asdu.addr", "iec60870_asdu.ioa", "iec60870_asdu.siq", "iec60870_asdu.diq",
    "iec60870_asdu.qds", "iec60870_asdu.vti", "iec60870_asdu.normval", "iec60870_asdu.scalval",
    "iec60870_asdu.float", "iec60870_asdu.bcr.count", "iec60870_asdu.bcr.sq", "iec60870_asdu.bcr.cy",
    "iec60870_asdu.bcr.ca", "iec60870_asdu.bcr.iv", "iec60870_asdu.cp24time.ms", "iec60870_asdu.cp24time.min",
    "iec60870_asdu.cp24time.iv", "iec60870_asdu.cp56time.ms", "iec60870_asdu.cp56time.min",
    "iec60870_asdu.cp56time.iv", "iec60870_asdu.cp56time.hour", "iec60870_asdu.cp56time.su",
    "iec60870_asdu.cp56time.day", "iec60870_asdu.cp56time.dow", "iec60870_asdu.cp56time.month",
    "iec60870_asdu.cp56time.year", "iec60870_asdu.sco", "iec60870_asdu.dco", "iec60870_asdu.qoi",
    "iec60870_asdu.qrp", "iec60870_asdu.coi",
};

using Values = std::map<int, std::vector<double>>;

// Holds the encoded frame, the values each checked field must show, and a label for failure
// messages. Fields absent from expected are not compared.
struct Sample {
    std::vector<uint8_t> bytes;
    Values expected;
    std::string label;
};

// A three-octet time yields only the milliseconds, minute and invalid fields, while a seven-octet
// time adds the rest. Values are appended in object order, matching the order in which tshark
// repeats a field.
void AddTime(Values& v, const CP56Time2a& t, bool longTime)
{
    if (!longTime) {
        v[kCp24Ms].push_back(t.m_milliseconds);
        v[kCp24Min].push_back(t.m_minute);
        v[kCp24Iv].push_back(t.m_invalid);
        return;
    }
    v[kCp56Ms].push_back(t.m_milliseconds);
    v[kCp56Min].push_back(t.m_minute);
    v[kCp56Iv].push_back(t.m_invalid);
    v[kCp56Hour].push_back(t.m_hour);
    v[kCp56Su].push_back(t.m_summer);
    v[kCp56Day].push_back(t.m_day);
    v[kCp56Dow].push_back(t.m_dayOfWeek);
    v[kCp56Month].push_back(t.m_month);
    v[kCp56Year].push_back(t.m_year);
}

// What tshark must report for an ASDU, read from our own decode of its bytes.
Values ExpectedAsdu(Zel101Asdu& asdu)
{
    // The header fields are always filled. The originator is filled only when the cause field is
    // wider than one octet, since only then does it exist. Each dynamic_cast branch appends one
    // entry per object, in object order.
    Values v;
    v[kTypeId] = {double(asdu.m_type)};
    v[kNumIx] = {double(asdu.GetCount())};
    v[kSq] = {asdu.IsSequence() ? 1.0 : 0.0};
    v[kCause] = {double(asdu.GetCause())};
    v[kNegative] = {double(asdu.m_cot.m_negative)};
    v[kTest] = {double(asdu.m_cot.m_test)};
    if (asdu.m_cot.GetWidth() > 1)
        v[kOriginator] = {double(asdu.m_cot.m_originator)};
    v[kCommonAddress] = {double(asdu.m_commonAddress.m_value)};
    // The reference stays valid while other keys are added, because std::map never moves its
    // elements. The final else branch erases the key, so an IOA is compared only for types whose
    // objects are read here.
    auto& ioa = v[kIoa];
    if (auto* yx = dynamic_cast<YXAsduBase*>(&asdu)) {
        for (size_t i = 0; i < yx->m_objects.size(); ++i) {
            const YXObject& o = yx->m_objects[i];
            ioa.push_back(yx->GetAddress(int(i)));
            v[o.m_single ? kSiq : kDiq].push_back(o.m_value);
            if (!o.m_noTime)
                AddTime(v, o.m_time, o.m_longTime);
        }
    } else if (auto* step = dynamic_cast<StepPosAsduBase*>(&asdu)) {
        for (size_t i = 0; i < step->m_objects.size(); ++i) {
            const StepPosObject& o = step->m_objects[i];
            ioa.push_back(step->GetAddress(int(i)));
            v[kVti].push_back(o.m_vti);
            v[kQds].push_back(o.m_quality);
            if (!o.m_noTime)
                AddTime(v, o.m_time, o.m_longTime);
        }
    } else if (auto* yc = dynamic_cast<YCAsduBase*>(&asdu)) {
        // tshark shows normalised values as fractions, so the raw short is divided by 32768. For
        // example, 16384 gives 0.5, while scaled values are compared as raw integers.
        const bool normalised = asdu.m_type == TypeId::kNormalised || asdu.m_type == TypeId::kNormalisedTime ||
                                asdu.m_type == TypeId::kNormalisedNoQuality || asdu.m_type == TypeId::kNormalisedCp56;
        for (size_t i = 0; i < yc->m_objects.size(); ++i) {
            const YCObject& o = yc->m_objects[i];
            ioa.push_back(yc->GetAddress(int(i)));
            if (!o.m_short)
                v[kFloat].push_back(o.m_floatValue);
            else if (normalised)
                v[kNormVal].push_back(o.m_shortValue / 32768.0);
            else
                v[kScalVal].push_back(o.m_shortValue);
            // A quality octet is expected only for types whose objects carry one.
            if (o.m_hasQuality)
                v[kQds].push_back(o.m_quality.GetOctet());
            if (!o.m_noTime)
                AddTime(v, o.m_time, o.m_longTime);
        }
    } else if (auto* bcr = dynamic_cast<BCRAsdu*>(&asdu)) {
        for (size_t i = 0; i < bcr->m_objects.size(); ++i) {
            const CounterReading& r = bcr->m_objects[i].m_reading;
            ioa.push_back(bcr->GetAddress(int(i)));
            v[kBcrCount].push_back(r.m_counter);
            v[kBcrSq].push_back(r.m_sequence);
            v[kBcrCy].push_back(r.m_cy);
            v[kBcrCa].push_back(r.m_ca);
            v[kBcrIv].push_back(r.m_iv);
        }
    } else if (auto* gi = dynamic_cast<GICallAsdu*>(&asdu)) {
        ioa.push_back(gi->m_address);
        v[kQoi] = {double(gi->m_qoi)};
    } else if (auto* clock = dynamic_cast<SynClockAsdu*>(&asdu)) {
        ioa.push_back(clock->m_address);
        AddTime(v, clock->m_time, true);
    } else if (auto* reset = dynamic_cast<ResetAsdu*>(&asdu)) {
        ioa.push_back(reset->m_address);
        v[kQrp] = {double(reset->m_qrp)};
    } else if (auto* sco = dynamic_cast<YKCSOAsdu*>(&asdu)) {
        ioa.push_back(sco->m_address);
        v[kSco] = {double(sco->GetOctet())};
    } else if (auto* dco = dynamic_cast<YKDCOAsdu*>(&asdu)) {
        ioa.push_back(dco->m_address);
        v[kDco] = {double(dco->GetOctet())};
    } else if (auto* init = dynamic_cast<InitOverAsdu*>(&asdu)) {
        ioa.push_back(init->m_address);
        v[kCoi] = {double(init->m_coi)};
    } else {
        // Types that tshark shows only as raw data (20, 104, 106): the header is compared.
        v.erase(kIoa);
    }
    return v;
}

Sample MakeSample(const ProtocolConfig& config, uint8_t control, Zel101Asdu* asdu, const std::string& label)
{
    // Every frame uses link address 0x5A. The expected values come from parsing and decoding the
    // encoded octets rather than from the inputs, and each object must have decoded completely.
    Sample sample{EncodeFrame(config, control, 0x5A, asdu), {}, label};

    // Our own parse and decode of the encoded frame give the expected fields.
    CZel101Frame parsed(&config);
    EXPECT_EQ(parsed.Parse(sample.bytes.data(), uint32_t(sample.bytes.size())), kFrameComplete) << label;
    if (parsed.m_asdu.GetLength() > 0) {
        AsduHolder holder(&config, parsed.m_asdu);
        holder.Decode();
        EXPECT_EQ(holder.GetAsdu()->GetCompleteCount(), holder.GetAsdu()->GetCount()) << label;
        sample.expected = ExpectedAsdu(*holder.GetAsdu());
    }
    // The control octet is re-encoded from the parsed fields, so it reflects the configured
    // balanced mode, just as the sent octet does.
    sample.expected[kControl] = {double(parsed.m_control.Encode())};
    sample.expected[kLinkAddress] = {double(parsed.m_address.m_value)};
    // The sum runs from just after the header up to, but not including, the checksum and end
    // octets, because of the i + 2 < size bound. It must match both the sent octet and the parsed
    // m_checksum.
    const size_t header = parsed.m_asdu.GetLength() > 0 ? 4 : 1;
    uint8_t sum = 0;
    for (size_t i = header; i + 2 < sample.bytes.size(); ++i)
        sum = uint8_t(sum + sample.bytes[i]);
    EXPECT_EQ(sample.bytes[sample.bytes.size() - 2], sum) << label;
    EXPECT_EQ(parsed.m_checksum, sum) << label;
    sample.expected[kChecksum] = {double(sum)};
    return sample;
}

std::vector<Sample> MakeSamples(const ProtocolConfig& config)
{
    std::vector<Sample> samples;
    // Two frames without an ASDU check the link layer alone.
    samples.push_back(MakeSample(config, 0x49, nullptr, "request link status"));
    samples.push_back(MakeSample(config, 0x0B, nullptr, "link status"));
    for (uint8_t type : {1, 2, 3, 4, 30, 31, 5, 6, 9, 10, 11, 12, 13, 14, 21, 34, 35, 36, 15, 20}) {
        for (bool sequence : {false, true}) {
            std::unique_ptr<Zel101Asdu> asdu = CreateAsdu(type, &config);
            // Bit 0x80 of the VSQ selects sequence mode, and the low bits set three objects. Each
            // type is tried both ways, with cause 20 or 3.
            asdu->m_vsq = uint8_t((sequence ? 0x80 : 0) | 3);
            asdu->SetCause(sequence ? 20 : 3);
            asdu->m_cot.m_originator = 9;
            // 0x1234 fits only a common address of two or more octets; a one-octet address gets
            // 0x34.
            asdu->m_commonAddress.m_value = config.m_commonAddressLength > 1 ? 0x1234 : 0x34;
            ShardBufNode sizing;
            asdu->Encode(sizing);
            for (int i = 0; i < 3; ++i)
                FillObject(*asdu, i, uint32_t(0x21 + 0x101 * i));
            samples.push_back(MakeSample(config, 0x28, asdu.get(), "type " + std::to_string(type)));
        }
    }
    GICallAsdu gi(&config);
    gi.SetCause(Cause::kActivation);
    gi.m_qoi = Qoi::Group(1);
    SynClockAsdu clock(&config);
    SetTime(clock.m_time, 1);
    TestAsdu test(&config);
    ResetAsdu reset(&config);
    reset.m_qrp = 2;
    DelayGetAsdu delay(&config);
    YKCSOAsdu sco(&config);
    sco.m_address = 0x6001;
    sco.m_se = 1;
    sco.m_qu = 2;
    sco.m_scs = 1;
    YKDCOAsdu dco(&config);
    dco.m_address = 0x6002;
    dco.m_dcs = 2;
    dco.m_qu = 1;
    InitOverAsdu init(&config);
    init.m_coi = 0x81;
    init.m_cot.m_negative = 1;
    // The list holds base-class pointers so that ASDUs of different types can share one loop.
    for (Zel101Asdu* asdu : std::initializer_list<Zel101Asdu*>{&gi, &clock, &test, &reset, &delay, &sco, &dco, &init})
        samples.push_back(MakeSample(config, 0x73, asdu, "type " + std::to_string(asdu->m_type)));
    return samples;
}

// One tshark run over all samples; returns per frame number the field values.
TsharkTest::FieldRows Dissect(const std::vector<Sample>& samples, const ProtocolConfig& config)
{
    // The frames go into one capture in sample order. The returned rows are keyed by frame number,
    // starting at 1.
    std::vector<std::string> hexes;
    for (const Sample& s : samples)
        hexes.push_back(ToHex(s.bytes.data(), s.bytes.size()));
    return TsharkTest::ReadTcpPayloadFields(hexes, Iec101Options(config),
                                            std::vector<std::string>(std::begin(kFieldNames), std::end(kFieldNames)));
}

// tshark joins repeated occurrences of a field with commas. Parts written "0x..." are read as
// hexadecimal and all others as decimal, and empty parts are skipped. For example, "0x49,0x4A"
// gives 73 and 74.
std::vector<double> Numbers(const std::string& text)
{
    std::vector<double> numbers;
    for (const std::string& part : TsharkTest::SplitText(text, ',')) {
        if (part.empty())
            continue;
        const bool hex = part.size() > 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X');
        numbers.push_back(hex ? double(std::strtoul(part.c_str(), nullptr, 16)) : std::strtod(part.c_str(), nullptr));
    }
    return numbers;
}

}  // namespace

// The second configuration changes every width: one link address octet, a two-octet cause (so the
// originator is compared), a one-octet common address and a three-octet IOA. Requiring more than
// 1000 compared values guards against a run that silently compares nothing.
TEST(TsharkOracle, AgreesOnEveryFieldItDecodes)
{
    if (!HaveTshark())
        GTEST_SKIP() << "tshark and text2pcap are needed";
    std::vector<ProtocolConfig> configs(2);
    configs[1].m_linkAddressLength = 1;
    configs[1].m_causeLength = 2;
    configs[1].m_commonAddressLength = 1;
    configs[1].m_infoAddressLength = 3;
    size_t compared = 0;
    for (const ProtocolConfig& config : configs) {
        const std::vector<Sample> samples = MakeSamples(config);
        const auto frames = Dissect(samples, config);
        ASSERT_EQ(frames.size(), samples.size()) << "tshark reported fewer frames";
        for (size_t i = 0; i < samples.size(); ++i) {
            const Sample& sample = samples[i];
            // at() throws if tshark produced no row for a frame number.
            const std::vector<std::string>& columns = frames.at(int(i) + 1);
            for (const auto& [field, expected] : sample.expected) {
                // The columns can be indexed by Field because the fields were requested in
                // kFieldNames order.
                const std::vector<double> actual = Numbers(columns[size_t(field)]);
                ASSERT_EQ(actual.size(), expected.size())
                    << sample.label << " " << kFieldNames[field] << " '" << columns[size_t(field)] << "' link "
                    << config.m_linkAddressLength << " ioa " << config.m_infoAddressLength;
                compared += expected.size();
                // The tolerance is relative, 1e-5 of the value, with a floor of 1e-5 for values
                // below 1. This absorbs the rounding of floats and normalised fractions in
                // tshark's text.
                for (size_t k = 0; k < expected.size(); ++k)
                    EXPECT_NEAR(actual[k], expected[k], 1e-5 * std::max(1.0, std::fabs(expected[k])))
                        << sample.label << " " << kFieldNames[field] << " #" << k;
            }
        }
    }
    std::printf("%zu field values compared with tshark\n", compared);
    EXPECT_GT(compared, 1000u);
}
