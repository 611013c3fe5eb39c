/*
 * Decodes, encodes and describes the single-object ASDUs: interrogation, clock sync, test, reset
 * process, delay acquisition, single and double commands, and end of initialisation. Each
 * DecodeFrom clears the complete count and returns false when the header fails. SynClockAsdu and
 * DelayGetAsdu also return false when their element is short after a present address. The count
 * becomes 1 once the address and its element are both read. Encode writes header, address and
 * element in that order, and Describe adds nodes in the same order, so *pos follows the wire
 * layout.
 */
#include "zel101/asdu/controlasdu.h"

#include "framework/ykinfo.h"

#include "Tool/Buffer/sharedbuf.h"
#include "zel101/asdu/texts.h"

namespace Zel101 {

namespace {

std::string QoiText(uint8_t qoi)
{
    // 0 is unused and 20 is station interrogation. 21 to 36 are groups 1 to 16, so 25 shows group
    // 5. Every other value is reserved.
    if (qoi == 0)
        return Text::kQoiUnused;
    if (qoi == Qoi::kStation)
        return Text::kQoiStation;
    if (qoi >= Qoi::Group(1) && qoi <= Qoi::kLastGroup)
        return FormatString(Text::kQoiGroup, qoi - Qoi::kStation);
    return Text::kReserved;
}

const char* QrpText(uint8_t qrp)
{
    switch (qrp) {
    case 0:
        return Text::kQrpUnused;
    case 1:
        return Text::kQrpGeneral;
    case 2:
        return Text::kQrpEvents;
    default:
        return Text::kReserved;
    }
}

const char* SeText(uint8_t se)
{
    // Only 1 means select; any other value, including 0, shows as execute.
    return se == 1 ? Text::kSelect : Text::kExecute;
}

const char* QuText(uint8_t qu)
{
    switch (qu) {
    case 0:
        return Text::kQuNone;
    case 1:
        return Text::kQuShort;
    case 2:
        return Text::kQuLong;
    case 3:
        return Text::kQuPersistent;
    default:
        return Text::kReserved;
    }
}

const char* DcsText(uint8_t dcs)
{
    // 1 is off and 2 is on; 0 and 3 show as not allowed.
    return dcs == 1 ? Text::kOff : (dcs == 2 ? Text::kOn : Text::kNotAllowed);
}

// Reads a one-octet element after the address; the element is complete when both are present.
bool DecodeOctetElement(CByteReader& reader, bool addressRead, uint8_t& element)
{
    // The caller reads the address while evaluating the argument, before this runs. The && leaves
    // the element unread when the address was not read.
    return addressRead && reader.ReadByte(element);
}

void DescribeCommand(IParam* parent, int* pos, const char* caption, const char* format, uint8_t octet,
                     uint8_t& se, uint8_t& qu, uint8_t& state, const char* stateFormat, const char* stateText)
{
    IParam* group = parent->AddGroup(caption);
    // Only the group gets a span, so the command octet advances *pos once and the child nodes
    // describe the same octet.
    group->SetText(format, octet, SeText(se), stateText, QuText(qu))->SetSpan(pos, 1);
    group->AddChild(Text::kSe, ParamValue::FromByte(se))->SetText(Text::kSeText, SeText(se));
    group->AddChild(Text::kQu, ParamValue::FromByte(qu))->SetText(Text::kQuText, QuText(qu));
    group->AddChild(caption, ParamValue::FromByte(state))->SetText(stateFormat, stateText);
}

}  // namespace

bool GICallAsdu::DecodeFrom(CByteReader& reader, const CTimeVal&)
{
    m_completeCount = 0;
    if (!DecodeHeader(reader))
        return false;
    m_completeCount = DecodeOctetElement(reader, DecodeAddress(reader), m_qoi) ? 1 : 0;
    return true;
}

void GICallAsdu::Encode(ShardBufNode& out)
{
    EncodeHeader(out);
    EncodeAddress(out);
    out.AppendByte(m_qoi);
}

void GICallAsdu::Describe(IParam* parent, int* pos)
{
    DescribeHeader(parent, pos);
    DescribeAddress(parent, pos, Text::kInfoAddress, Text::kInfoAddressText);
    parent->AddChild(Text::kQoi, ParamValue::FromByte(m_qoi))
        ->SetText(Text::kQoiText, m_qoi, QoiText(m_qoi).c_str())
        ->SetSpan(pos, 1);
}

bool SynClockAsdu::DecodeFrom(CByteReader& reader, const CTimeVal&)
{
    m_completeCount = 0;
    if (!DecodeHeader(reader))
        return false;
    // A missing address still returns true with no complete object. An address followed by a short
    // time tag fails the whole decode.
    if (!DecodeAddress(reader))
        return true;
    if (!m_time.DecodeLong(reader))
        return false;
    m_completeCount = 1;
    return true;
}

void SynClockAsdu::Encode(ShardBufNode& out)
{
    EncodeHeader(out);
    EncodeAddress(out);
    m_time.EncodeLong(out);
}

void SynClockAsdu::Describe(IParam* parent, int* pos)
{
    DescribeHeader(parent, pos);
    DescribeAddress(parent, pos, Text::kInfoAddress, Text::kInfoAddressText);
    m_time.DescribeLong(parent, pos);
}

bool TestAsdu::DecodeFrom(CByteReader& reader, const CTimeVal&)
{
    m_completeCount = 0;
    if (!DecodeHeader(reader))
        return false;
    // A short test pattern after the address leaves the count at 0 but does not fail the decode.
    if (DecodeAddress(reader) && reader.ReadWord(m_pattern))
        m_completeCount = 1;
    return true;
}

void TestAsdu::Encode(ShardBufNode& out)
{
    EncodeHeader(out);
    EncodeAddress(out);
    WriteLittleEndian(m_pattern, out, 2);
}

void TestAsdu::Describe(IParam* parent, int* pos)
{
    DescribeHeader(parent, pos);
    DescribeAddress(parent, pos, Text::kInfoAddress, Text::kInfoAddressText);
    parent->AddChild(Text::kTestPattern, ParamValue::FromWord(m_pattern))
        ->SetText(Text::kTestPatternText, m_pattern)
        ->SetSpan(pos, 2);
}

bool ResetAsdu::DecodeFrom(CByteReader& reader, const CTimeVal&)
{
    m_completeCount = 0;
    if (!DecodeHeader(reader))
        return false;
    m_completeCount = DecodeOctetElement(reader, DecodeAddress(reader), m_qrp) ? 1 : 0;
    return true;
}

void ResetAsdu::Encode(ShardBufNode& out)
{
    EncodeHeader(out);
    EncodeAddress(out);
    out.AppendByte(m_qrp);
}

void ResetAsdu::Describe(IParam* parent, int* pos)
{
    DescribeHeader(parent, pos);
    DescribeAddress(parent, pos, Text::kInfoAddress, Text::kInfoAddressText);
    parent->AddChild(Text::kQrp, ParamValue::FromByte(m_qrp))
        ->SetText(Text::kQrpText, m_qrp, QrpText(m_qrp))
        ->SetSpan(pos, 1);
}

DelayGetAsdu::DelayGetAsdu(const AsduLengths* config) : TSingleObjectAsdu(config)
{
    const CTimeVal now;
    // Seeds the value from the current second and millisecond: 59 s 999 ms gives 59999, which fits
    // in 16 bits.
    m_milliseconds = uint16_t(now.GetSecond() * 1000 + now.GetMillisecond());
    SetCause(Cause::kActivation);
}

bool DelayGetAsdu::DecodeFrom(CByteReader& reader, const CTimeVal&)
{
    m_completeCount = 0;
    if (!DecodeHeader(reader))
        return false;
    if (!DecodeAddress(reader))
        return true;
    // Unlike the test pattern, a short delay value after a present address fails the decode.
    if (!reader.ReadWord(m_milliseconds))
        return false;
    m_completeCount = 1;
    return true;
}

void DelayGetAsdu::Encode(ShardBufNode& out)
{
    EncodeHeader(out);
    EncodeAddress(out);
    WriteLittleEndian(m_milliseconds, out, 2);
}

void DelayGetAsdu::Describe(IParam* parent, int* pos)
{
    DescribeHeader(parent, pos);
    DescribeAddress(parent, pos, Text::kInfoAddress, Text::kInfoAddressText);
    parent->AddChild(Text::kMillisecond, ParamValue::FromWord(m_milliseconds))
        ->SetText(Text::kMillisecondText, m_milliseconds)
        ->SetSpan(pos, 2);
}

bool YKCSOAsdu::DecodeFrom(CByteReader& reader, const CTimeVal&)
{
    m_completeCount = 0;
    if (!DecodeHeader(reader))
        return false;
    uint8_t octet = 0;
    if (DecodeOctetElement(reader, DecodeAddress(reader), octet)) {
        // Bit 0 is the state, bits 2 to 6 the qualifier and bit 7 S/E. For example, 0x81 gives
        // state 1, qualifier 0 and select.
        m_scs = octet & 1;
        m_qu = (octet >> 2) & 0x1F;
        m_se = octet >> 7;
        m_completeCount = 1;
    }
    return true;
}

void YKCSOAsdu::Encode(ShardBufNode& out)
{
    EncodeHeader(out);
    EncodeAddress(out);
    out.AppendByte(GetOctet());
}

void YKCSOAsdu::Describe(IParam* parent, int* pos)
{
    DescribeHeader(parent, pos);
    DescribeAddress(parent, pos, Text::kInfoAddress, Text::kYkAddressText);
    DescribeCommand(parent, pos, Text::kSingleCommand, Text::kSingleCommandText, GetOctet(), m_se, m_qu, m_scs,
                    Text::kSingleCommandValueText, m_scs != 0 ? Text::kOn : Text::kOff);
}

bool YKDCOAsdu::DecodeFrom(CByteReader& reader, const CTimeVal&)
{
    m_completeCount = 0;
    if (!DecodeHeader(reader))
        return false;
    uint8_t octet = 0;
    if (DecodeOctetElement(reader, DecodeAddress(reader), octet)) {
        // The state takes two bits here: 0x82 gives state 2 (on), qualifier 0 and select.
        m_dcs = octet & 3;
        m_qu = (octet >> 2) & 0x1F;
        m_se = octet >> 7;
        m_completeCount = 1;
    }
    return true;
}

void YKDCOAsdu::Encode(ShardBufNode& out)
{
    EncodeHeader(out);
    EncodeAddress(out);
    out.AppendByte(GetOctet());
}

void YKDCOAsdu::Describe(IParam* parent, int* pos)
{
    DescribeHeader(parent, pos);
    DescribeAddress(parent, pos, Text::kYkAddress, Text::kYkAddressText);
    DescribeCommand(parent, pos, Text::kDoubleCommand, Text::kDoubleCommandText, GetOctet(), m_se, m_qu, m_dcs,
                    Text::kDoubleCommandValueText, DcsText(m_dcs));
}

bool InitOverAsdu::DecodeFrom(CByteReader& reader, const CTimeVal&)
{
    m_completeCount = 0;
    if (!DecodeHeader(reader))
        return false;
    m_completeCount = DecodeOctetElement(reader, DecodeAddress(reader), m_coi) ? 1 : 0;
    return true;
}

void InitOverAsdu::Encode(ShardBufNode& out)
{
    EncodeHeader(out);
    EncodeAddress(out);
    out.AppendByte(m_coi);
}

void InitOverAsdu::Describe(IParam* parent, int* pos)
{
    DescribeHeader(parent, pos);
    DescribeAddress(parent, pos, Text::kInfoAddress, Text::kInfoAddressText);
    parent->AddChild(Text::kCoi, ParamValue::FromByte(m_coi))
        ->SetText(Text::kCoiText, m_coi, GetInitCauseName(m_coi))
        ->SetSpan(pos, 1);
}

bool YKCSOAsdu::SetAction(int32_t action, bool close)
{
    // Select and execute both send activation and differ only in the S/E bit. Cancel sends
    // deactivation with S/E cleared.
    switch (action) {
    case YKInfo::kSelect:
        m_se = 1;
        SetCause(Cause::kActivation);
        break;
    case YKInfo::kExecute:
        m_se = 0;
        SetCause(Cause::kActivation);
        break;
    case YKInfo::kCancel:
        m_se = 0;
        SetCause(Cause::kDeactivation);
        break;
    default:
        // An unknown action returns false before any field changes.
        return false;
    }
    m_scs = close ? 1 : 0;
    // Every accepted action sets the qualifier to 0, so the next Encode sends qualifier 0.
    m_qu = 0;
    return true;
}

}  // namespace Zel101
