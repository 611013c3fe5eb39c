/*
 * Decodes, encodes and describes the data unit identifier that every ASDU shares: type
 * identification, VSQ, cause of transmission and common address. Zel101Asdu reads these fields
 * through one CByteReader and writes them back in the same wire order. DescribeHeader adds one
 * node per field and advances *pos by that field's width. AsduCot and AsduCommonAddress each read
 * and write their own field at a width taken from the configured lengths.
 */
#include "zel101/asdu/asdu.h"

#include "zel101/asdu/texts.h"

void Asdu::Describe(IParam*, int*) {}

bool Asdu::Decode(CDataNode&)
{
    return true;
}

void Asdu::Encode(ShardBufNode&) {}

namespace Zel101 {

// The low octets go out least significant first: value 0x123456 with n 3 appends 0x56, 0x34, 0x12.
// With n 0 it still appends one octet, because FieldWidth clamps n to 1..4.
void WriteLittleEndian(uint32_t value, ShardBufNode& out, int n)
{
    const int width = FieldWidth(n);
    for (int i = 0; i < width; ++i)
        out.AppendByte(uint8_t(value >> (8 * i)));
}

// The scan stops at the entry whose m_text is null. A null table gives null even when a fallback
// is passed, and a key that is not found gives the fallback.
const char* LookupName(const NameEntry* table, int key, const char* fallback)
{
    if (table == nullptr)
        return nullptr;
    for (const NameEntry* e = table; e->m_text != nullptr; ++e) {
        if (e->m_key == key)
            return e->m_text;
    }
    return fallback;
}

const char* GetTypeIdName(uint8_t type, bool withDefault)
{
    return LookupName(GetTypeIdNameTable(), type, withDefault ? Text::kUnparsed : nullptr);
}

const char* GetCauseName(uint8_t cause)
{
    // Only the six cause bits are looked up, so 0xC7 (test and P/N set) gives the name of cause 7.
    return LookupName(GetCauseNameTable(), cause & 0x3F, Text::kUnparsed);
}

const char* GetInitCauseName(uint8_t coi)
{
    return LookupName(GetInitCauseNameTable(), coi, Text::kUnparsed);
}

IParam* DescribeAddress(IParam* parent, int* pos, uint32_t& address, int length, const char* caption,
                        const char* format)
{
    return parent->AddChild(caption, ParamValue::FromDword(address))
        ->SetText(format, address)
        ->SetSpan(pos, FieldWidth(length));
}

bool AsduCot::Read(CByteReader& reader)
{
    // Every COT octet is checked before any is read. With width 2 and one octet left, nothing is
    // consumed and the fields keep their old values.
    if (!reader.Has(size_t(GetWidth())))
        return false;
    uint8_t octet = 0;
    reader.ReadByte(octet);
    SetOctet(octet);
    if (GetWidth() > 1)
        reader.ReadByte(m_originator);
    return true;
}

void AsduCot::Write(ShardBufNode& out) const
{
    out.AppendByte(GetOctet());
    if (GetWidth() > 1)
        out.AppendByte(m_originator);
}

void AsduCot::SetOctet(uint8_t octet)
{
    // Bit 7 is the test bit, bit 6 is P/N and the six low bits are the cause. For example, 0x47
    // gives test 0, P/N 1 and cause 7, and GetOctet rebuilds 0x47 from them.
    m_test = octet >> 7;
    m_negative = (octet >> 6) & 1;
    m_cause = octet & 0x3F;
}

std::string AsduCot::GetText() const
{
    std::string text = GetCauseName(m_cause);
    if (m_negative != 0)
        text += Text::kNegativeConfirm;
    return text;
}

void AsduCot::Describe(IParam* parent, int* pos)
{
    IParam* node = parent->AddGroup(Text::kCot);
    node->SetText(Text::kCotText, GetOctet(), GetCauseName(m_cause),
                  m_negative != 0 ? Text::kNegativeConfirm : Text::kPositiveConfirm);
    node->SetSpan(pos, GetWidth());
    node->AddChild(Text::kTestBit, ParamValue::FromByte(m_test))->SetText(Text::kTestBitText, m_test);
    node->AddChild(Text::kPnBit, ParamValue::FromByte(m_negative))->SetText(Text::kPnBitText, m_negative);
    node->AddChild(Text::kCause, ParamValue::FromByte(m_cause))->SetText(Text::kCauseText, m_cause);
    if (GetWidth() > 1)
        node->AddChild(Text::kOriginator, ParamValue::FromByte(m_originator))
            ->SetText(Text::kOriginatorText, m_originator);
}

bool AsduCommonAddress::Read(CByteReader& reader)
{
    uint32_t value = 0;
    if (!reader.ReadField(value, GetWidth()))
        return false;
    m_value = uint16_t(value);
    return true;
}

void AsduCommonAddress::Write(ShardBufNode& out) const
{
    WriteLittleEndian(m_value, out, GetWidth());
}

void AsduCommonAddress::Describe(IParam* parent, int* pos)
{
    parent->AddChild(Text::kCommonAddress, ParamValue::FromWord(m_value))
        ->SetText(Text::kCommonAddressText, m_value)
        ->SetSpan(pos, GetWidth());
}

// A null config gives one COT octet and two octets each for the common address and the information
// object address.
Zel101Asdu::Zel101Asdu(const AsduLengths* config)
    : m_cot(config != nullptr ? config->GetCauseLength() : 1),
      m_commonAddress(config != nullptr ? config->GetCommonAddressLength() : 2),
      m_infoAddressLength(config != nullptr ? config->GetInfoAddressLength() : 2)
{
}

std::string Zel101Asdu::GetName() const
{
    return GetTypeIdName(m_type, true);
}

void Zel101Asdu::Describe(IParam* parent, int* pos)
{
    DescribeHeader(parent, pos);
}

bool Zel101Asdu::Decode(CDataNode& record)
{
    CByteReader reader(record);
    const bool result = DecodeFrom(reader, record.GetTime());
    // The octets the reader took are erased even when decoding fails, so a short header still
    // leaves the record shorter by what was read.
    record.Erase(0, uint32_t(reader.Position()));
    return result;
}

bool DecodeRecord(Zel101Asdu& asdu, const CDataNode& record, bool wholeObject)
{
    CByteReader reader(record);
    // With wholeObject, success also needs at least one information object decoded whole. The
    // record itself is not shortened here.
    return asdu.DecodeFrom(reader, record.GetTime()) && (!wholeObject || asdu.GetCompleteCount() > 0);
}

void Zel101Asdu::Encode(ShardBufNode& out)
{
    EncodeHeader(out);
}

bool Zel101Asdu::DecodeFrom(CByteReader& reader, const CTimeVal&)
{
    m_completeCount = 0;
    return DecodeHeader(reader);
}

bool Zel101Asdu::DecodeHeader(CByteReader& reader)
{
    // Only type and VSQ are checked here, because COT and common address check their own widths.
    // If those later reads fail, type and VSQ stay overwritten.
    if (!reader.Has(2))
        return false;
    reader.ReadByte(m_type);
    reader.ReadByte(m_vsq);
    return m_cot.Read(reader) && m_commonAddress.Read(reader);
}

void Zel101Asdu::EncodeHeader(ShardBufNode& out) const
{
    out.AppendByte(m_type);
    out.AppendByte(m_vsq);
    m_cot.Write(out);
    m_commonAddress.Write(out);
}

void Zel101Asdu::DescribeHeader(IParam* parent, int* pos)
{
    parent->AddGroup(Text::kTypeId)->SetText(Text::kTypeIdText, m_type, GetTypeIdName(m_type, true))->SetSpan(pos, 1);
    parent->AddGroup(Text::kVsq)
        ->SetText(Text::kVsqText, m_vsq, IsSequence() ? Text::kYes : Text::kNo, GetCount())
        ->SetSpan(pos, 1);
    m_cot.Describe(parent, pos);
    m_commonAddress.Describe(parent, pos);
}

}  // namespace Zel101
