/*
 * Decodes, encodes and describes the information objects of the monitor direction and the ASDUs
 * that carry a run of them. Each object kind gets its layout from Prepare, which turns the type
 * identification, address length and sequence flag into flags for time-tag size, value width and
 * quality; every pass over the objects calls it first. TObjectAsdu sizes its object vector to the
 * header's count, handles the shared first address of a sequence, then walks the objects in order.
 * Short time tags borrow hour and date from the reception stamp.
 */
#include "zel101/asdu/monitorasdu.h"

#include "zel101/asdu/asdunames.h"
#include "zel101/asdu/texts.h"

#include <cfloat>
#include <cmath>
#include <cstring>

namespace Zel101 {

namespace {

// Octets of a time tag, none without one.
int TimeOctets(bool noTime, bool longTime)
{
    return noTime ? 0 : (longTime ? 7 : 3);
}

// The time tag takes the reception time first, so a short tag keeps its hour and date.
bool DecodeTime(CP56Time2a& time, bool longTime, CByteReader& reader, const CP56Time2a& stamp)
{
    // SetClock keeps this record's IV and SU, and the decode then overwrites milliseconds, minute
    // and IV, plus the remaining fields for a long tag.
    time.SetClock(stamp);
    return longTime ? time.DecodeLong(reader) : time.DecodeShort(reader);
}

void EncodeTime(const CP56Time2a& time, bool noTime, bool longTime, ShardBufNode& out)
{
    if (noTime)
        return;
    if (longTime)
        time.EncodeLong(out);
    else
        time.EncodeShort(out);
}

void DescribeTime(CP56Time2a& time, bool noTime, bool longTime, IParam* parent, int* pos)
{
    if (noTime)
        return;
    if (longTime)
        time.DescribeLong(parent, pos);
    else
        time.DescribeShort(parent, pos);
}

void WriteWord(uint16_t value, ShardBufNode& out)
{
    // Two octets low first: 0x1234 goes out as 0x34, 0x12.
    WriteLittleEndian(value, out, 2);
}

// Low 16 bits of the value truncated toward zero; 0 when it is not finite.
int16_t TruncateToLow16(double value)
{
    if (!std::isfinite(value))
        return 0;
    // -1.5 truncates to -1, fmod keeps -1, adding 65536 gives 65535, returned as -1; 70000.9 gives
    // 4464.
    double low = std::fmod(std::trunc(value), 65536.0);
    if (low < 0)
        low += 65536.0;
    return int16_t(uint16_t(low));
}

}  // namespace

void InfoObject::DecodeAddress(CByteReader& reader)
{
    // Objects of a sequence carry no address of their own; GetAddress derives theirs from the
    // first address.
    if (!m_inSequence)
        reader.ReadAddress(m_address, m_addressLength);
}

void InfoObject::EncodeAddress(ShardBufNode& out) const
{
    if (!m_inSequence)
        WriteLittleEndian(m_address, out, m_addressLength);
}

// Single and double points.

const char* const YXObject::kFirstCaption = Text::kYxFirstAddress;
const char* const YXObject::kFirstText = Text::kYxFirstAddressText;
const char* const YXObject::kGroupCaption = Text::kYxObject;
const char* const YXObject::kGroupText = Text::kYxObjectText;

void YXObject::Prepare(uint8_t type, int addressLength, bool inSequence)
{
    m_addressLength = addressLength;
    m_inSequence = inSequence;
    // Each case sets only the flags it names; any other type updates just the address settings.
    switch (type) {
    case TypeId::kSinglePoint:
        m_noTime = true;
        m_longTime = false;
        m_single = true;
        break;
    case TypeId::kSinglePointTime:
        m_longTime = false;
        m_single = true;
        break;
    case TypeId::kDoublePoint:
        m_noTime = true;
        m_longTime = false;
        m_single = false;
        break;
    case TypeId::kDoublePointTime:
        m_longTime = false;
        m_single = false;
        break;
    case TypeId::kSinglePointCp56:
        m_single = true;
        break;
    case TypeId::kDoublePointCp56:
        m_single = false;
        break;
    default:
        break;
    }
}

int YXObject::WireSize() const
{
    // Address octets as AddressOctets reports them, one status octet and the time tag, if any.
    return AddressOctets() + 1 + TimeOctets(m_noTime, m_longTime);
}

bool YXObject::Decode(CByteReader& reader, const CP56Time2a& stamp)
{
    // Only one octet is checked up front; the address read and the value read each handle their
    // own shortage, and the time tag decodes only when the type has one.
    if (!reader.Has(1))
        return false;
    DecodeAddress(reader);
    if (!reader.ReadByte(m_value))
        return false;
    return m_noTime || DecodeTime(m_time, m_longTime, reader, stamp);
}

void YXObject::Encode(ShardBufNode& out) const
{
    EncodeAddress(out);
    out.AppendByte(m_value);
    EncodeTime(m_time, m_noTime, m_longTime, out);
}

void YXObject::Describe(IParam* parent, int* pos)
{
    if (!m_inSequence)
        DescribeAddress(parent, pos, m_address, m_addressLength, Text::kYxAddress, Text::kYxAddressText);
    parent->AddGroup(Text::kSinglePoint)->SetText(Text::kSinglePointText, IsOn() ? Text::kOn : Text::kOff)->SetSpan(pos, 1);
    DescribeTime(m_time, m_noTime, m_longTime, parent, pos);
}

void YXObject::SetValue(bool on)
{
    // On becomes 1 for a single point and 2 for a double point (the ON state of a DPI); off is 0
    // for both.
    m_value = on ? (m_single ? 1 : 2) : 0;
}

// Step positions.

const char* const StepPosObject::kFirstCaption = Text::kStepFirstAddress;
const char* const StepPosObject::kFirstText = Text::kStepFirstAddressText;
const char* const StepPosObject::kGroupCaption = Text::kStepObject;
const char* const StepPosObject::kGroupText = Text::kStepObjectText;

void StepPosObject::Prepare(uint8_t type, int addressLength, bool inSequence)
{
    m_addressLength = addressLength;
    m_inSequence = inSequence;
    // Only the plain and short-tagged step types change the time flags here.
    if (type == TypeId::kStepPosition)
        m_noTime = true;
    else if (type == TypeId::kStepPositionTime)
        m_longTime = false;
}

int StepPosObject::WireSize() const
{
    return AddressOctets() + 2 + TimeOctets(m_noTime, m_longTime);
}

bool StepPosObject::Decode(CByteReader& reader, const CP56Time2a& stamp)
{
    if (!reader.Has(1))
        return false;
    DecodeAddress(reader);
    // The VTI and quality octets are checked together, so the two reads below cannot fall short.
    if (!reader.Has(2))
        return false;
    reader.ReadByte(m_vti);
    reader.ReadByte(m_quality);
    return m_noTime || DecodeTime(m_time, m_longTime, reader, stamp);
}

void StepPosObject::Encode(ShardBufNode& out) const
{
    EncodeAddress(out);
    out.AppendByte(m_vti);
    out.AppendByte(m_quality);
    EncodeTime(m_time, m_noTime, m_longTime, out);
}

void StepPosObject::Describe(IParam* parent, int* pos)
{
    if (!m_inSequence)
        DescribeAddress(parent, pos, m_address, m_addressLength, Text::kStepAddress, Text::kStepAddressText);
    parent->AddChild(Text::kVti, ParamValue::FromByte(m_vti))->SetText(Text::kVtiText, m_vti)->SetSpan(pos, 1);
    parent->AddChild(Text::kStepQuality, ParamValue::FromByte(m_quality))
        ->SetText(Text::kStepQualityText, m_quality)
        ->SetSpan(pos, 1);
    DescribeTime(m_time, m_noTime, m_longTime, parent, pos);
}

// Measured values.

const char* const YCObject::kFirstCaption = Text::kYcFirstAddress;
const char* const YCObject::kFirstText = Text::kYcFirstAddressText;
const char* const YCObject::kGroupCaption = Text::kYcObject;
const char* const YCObject::kGroupText = Text::kYcObjectText;

void YCObject::Prepare(uint8_t type, int addressLength, bool inSequence)
{
    m_addressLength = addressLength;
    m_inSequence = inSequence;
    // Measured types differ in value width (two-octet normalised and scaled versus four-octet
    // float), in quality presence and in time tag; flags a case does not name keep their earlier
    // values.
    switch (type) {
    case TypeId::kNormalised:
    case TypeId::kScaled:
        m_noTime = true;
        m_short = true;
        m_hasQuality = true;
        break;
    case TypeId::kNormalisedTime:
    case TypeId::kScaledTime:
        m_noTime = false;
        m_longTime = false;
        m_short = true;
        break;
    case TypeId::kShortFloat:
        m_noTime = true;
        m_short = false;
        m_hasQuality = true;
        break;
    case TypeId::kShortFloatTime:
        m_noTime = false;
        m_longTime = false;
        m_short = false;
        break;
    case TypeId::kNormalisedNoQuality:
        m_noTime = true;
        m_short = true;
        m_hasQuality = false;
        break;
    case TypeId::kNormalisedCp56:
    case TypeId::kScaledCp56:
        m_noTime = false;
        m_longTime = true;
        m_short = true;
        break;
    case TypeId::kShortFloatCp56:
        m_noTime = false;
        m_longTime = true;
        m_short = false;
        break;
    default:
        break;
    }
}

int YCObject::WireSize() const
{
    return AddressOctets() + (m_short ? 2 : 4) + (m_hasQuality ? 1 : 0) + TimeOctets(m_noTime, m_longTime);
}

bool YCObject::Decode(CByteReader& reader, const CP56Time2a& stamp)
{
    if (!reader.Has(1))
        return false;
    DecodeAddress(reader);
    uint16_t raw = 0;
    // Only the read chosen by m_short is tried; a short value comes in unsigned and is
    // reinterpreted as signed, so 0xFFFF becomes -1.
    if (m_short ? !reader.ReadWord(raw) : !reader.ReadFloat(m_floatValue))
        return false;
    if (m_short)
        m_shortValue = int16_t(raw);
    if (m_hasQuality)
        m_quality.Decode(reader);
    return m_noTime || DecodeTime(m_time, m_longTime, reader, stamp);
}

void YCObject::Encode(ShardBufNode& out) const
{
    EncodeAddress(out);
    if (m_short) {
        WriteWord(uint16_t(m_shortValue), out);
    } else {
        // The float's bits are copied, not converted: 1.0f is 0x3F800000 and goes out as 00 00 80
        // 3F.
        uint32_t raw = 0;
        static_assert(sizeof raw == sizeof m_floatValue);
        std::memcpy(&raw, &m_floatValue, sizeof raw);
        WriteLittleEndian(raw, out, 4);
    }
    if (m_hasQuality)
        m_quality.Encode(out);
    EncodeTime(m_time, m_noTime, m_longTime, out);
}

void YCObject::Describe(IParam* parent, int* pos)
{
    if (!m_inSequence)
        DescribeAddress(parent, pos, m_address, m_addressLength, Text::kYcAddress, Text::kYcAddressText);
    if (m_short)
        parent->AddChild(Text::kValue, ParamValue::FromShort(m_shortValue))
            ->SetText(Text::kValueIntText, m_shortValue)
            ->SetSpan(pos, 2);
    else
        parent->AddChild(Text::kValue, ParamValue::FromFloat(m_floatValue))
            ->SetText(Text::kValueFloatText, double(m_floatValue))
            ->SetSpan(pos, 4);
    if (m_hasQuality)
        m_quality.Describe(parent, pos);
    DescribeTime(m_time, m_noTime, m_longTime, parent, pos);
}

void YCObject::SetValue(double value)
{
    // Finite doubles beyond the float range are set to a signed infinity explicitly rather than
    // converted, since converting an out-of-range double to float is undefined in C++.
    if (std::isfinite(value) && std::fabs(value) > double(FLT_MAX))
        m_floatValue = value > 0 ? INFINITY : -INFINITY;
    else
        m_floatValue = float(value);
    // The short value follows the stored float, so 65537.7 gives 1 and an infinity gives 0.
    m_shortValue = TruncateToLow16(m_floatValue);
}

// Integrated totals.

const char* const BCRObject::kFirstCaption = Text::kBcrFirstAddress;
const char* const BCRObject::kFirstText = Text::kBcrFirstAddressText;
const char* const BCRObject::kGroupCaption = Text::kBcrObject;
const char* const BCRObject::kGroupText = Text::kBcrObjectText;

void BCRObject::Prepare(uint8_t, int addressLength, bool inSequence)
{
    // The type is ignored: integrated totals here have one layout with no time tag.
    m_addressLength = addressLength;
    m_inSequence = inSequence;
}

bool BCRObject::Decode(CByteReader& reader, const CP56Time2a&)
{
    // Five octets are required before the address is read, and the reading checks its own five
    // octets again after it.
    if (!reader.Has(5))
        return false;
    DecodeAddress(reader);
    return m_reading.Decode(reader);
}

void BCRObject::Encode(ShardBufNode& out) const
{
    EncodeAddress(out);
    m_reading.Encode(out);
}

void BCRObject::Describe(IParam* parent, int* pos)
{
    if (!m_inSequence)
        DescribeAddress(parent, pos, m_address, m_addressLength, Text::kBcrAddress, Text::kBcrAddressText);
    IParam* counter = parent->AddChild(Text::kCounter, ParamValue::FromLong(m_reading.m_counter));
    counter->SetText(Text::kCounterText, long(m_reading.m_counter))->SetSpan(pos, 4);
    counter->AddGroup(Text::kCounterQuality)
        ->SetText(Text::kCounterQualityText, m_reading.m_iv, m_reading.m_ca, m_reading.m_cy, m_reading.m_sequence)
        ->SetSpan(pos, 1);
}

// Packed single points with status change detection.

const char* const SCDObject::kFirstCaption = Text::kYxFirstAddress;
const char* const SCDObject::kFirstText = Text::kYxFirstAddressText;
const char* const SCDObject::kGroupCaption = Text::kYxObject;
const char* const SCDObject::kGroupText = Text::kYxObjectText;

void SCDObject::Prepare(uint8_t, int addressLength, bool inSequence)
{
    m_addressLength = addressLength;
    m_inSequence = inSequence;
}

bool SCDObject::Decode(CByteReader& reader, const CP56Time2a&)
{
    // Four octets are checked before the address and four again after it for the status and change
    // words; the quality octet is checked by its own decode.
    if (!reader.Has(4))
        return false;
    DecodeAddress(reader);
    if (!reader.Has(4))
        return false;
    reader.ReadWord(m_status);
    reader.ReadWord(m_change);
    return m_quality.Decode(reader);
}

void SCDObject::Encode(ShardBufNode& out) const
{
    EncodeAddress(out);
    WriteWord(m_status, out);
    WriteWord(m_change, out);
    m_quality.Encode(out);
}

void SCDObject::Describe(IParam* parent, int* pos)
{
    // The address text gets both m_address and m_address + 16, and the entry spans FieldWidth of
    // the address length.
    if (!m_inSequence)
        parent->AddChild(Text::kYxAddress, ParamValue::FromDword(m_address))
            ->SetText(Text::kScdAddressText, m_address, m_address + 16)
            ->SetSpan(pos, FieldWidth(m_addressLength));
    parent->AddChild(Text::kStatus, ParamValue::FromWord(m_status))->SetText(Text::kStatusText, m_status)->SetSpan(pos, 2);
    parent->AddChild(Text::kChange, ParamValue::FromWord(m_change))->SetText(Text::kChangeText, m_change)->SetSpan(pos, 2);
    m_quality.Describe(parent, pos);
}

// The families.

template <class Object>
void TObjectAsdu<Object>::ResizeObjects()
{
    // Existing objects are kept, so resizing to the header's count only trims the tail or appends
    // objects built as Object(2).
    const size_t count = size_t(GetCount());
    if (m_objects.size() > count)
        m_objects.resize(count);
    else if (m_objects.size() < count)
        m_objects.resize(count, Object(2));
}

template <class Object>
bool TObjectAsdu<Object>::DecodeFrom(CByteReader& reader, const CTimeVal& stamp)
{
    m_completeCount = 0;
    if (!DecodeHeader(reader))
        return false;
    // whole starts false when a sequence's first address is missing, and it then stays false for
    // every object.
    bool whole = !IsSequence() || reader.ReadAddress(m_firstAddress, m_infoAddressLength);
    ResizeObjects();
    // Converting the stamp once gives every object the same local reception time for short tags.
    const CP56Time2a reception(stamp);
    for (Object& object : m_objects) {
        PrepareObject(object);
        // Once an object does not fully fit, whole stays false, so m_completeCount counts only the
        // leading objects that fit: count 3 with room for two gives 2. Decoding stops at the first
        // failed object, yet the method still returns true after a good header.
        whole = whole && reader.Has(size_t(object.WireSize()));
        if (!object.Decode(reader, reception))
            break;
        if (whole)
            ++m_completeCount;
    }
    return true;
}

template <class Object>
void TObjectAsdu<Object>::Encode(ShardBufNode& out)
{
    EncodeHeader(out);
    if (IsSequence())
        WriteLittleEndian(m_firstAddress, out, m_infoAddressLength);
    // Resizing, and preparing before each object, keep the output in step with the current count,
    // type and address length.
    ResizeObjects();
    for (Object& object : m_objects) {
        PrepareObject(object);
        object.Encode(out);
    }
}

template <class Object>
void TObjectAsdu<Object>::Describe(IParam* parent, int* pos)
{
    DescribeHeader(parent, pos);
    if (IsSequence())
        DescribeAddress(parent, pos, m_firstAddress, m_infoAddressLength, Object::kFirstCaption, Object::kFirstText);
    ResizeObjects();
    for (size_t i = 0; i < m_objects.size(); ++i) {
        Object& object = m_objects[i];
        PrepareObject(object);
        IParam* group = parent->AddGroup(Object::kGroupCaption);
        if (group == nullptr)
            continue;
        group->SetText(Object::kGroupText, int(i), GetAddress(int(i)));
        // Each object describes into a private cursor, and the group's span is how far that cursor
        // moved, so pos advances by the object's octets.
        int cursor = *pos;
        object.Describe(group, &cursor);
        group->SetSpan(pos, cursor - *pos);
    }
}

template <class Object>
uint32_t TObjectAsdu<Object>::GetAddress(int i) const
{
    // In a sequence, addresses run on from the first: first 100 and index 2 give 102. Otherwise
    // the object's own address is returned, or 0 for an index out of range.
    if (IsSequence())
        return m_firstAddress + uint32_t(i);
    return i >= 0 && size_t(i) < m_objects.size() ? m_objects[size_t(i)].m_address : 0;
}

// Explicit instantiations let other files use the five families, whose template members are
// defined only here.
template class TObjectAsdu<YXObject>;
template class TObjectAsdu<StepPosObject>;
template class TObjectAsdu<YCObject>;
template class TObjectAsdu<BCRObject>;
template class TObjectAsdu<SCDObject>;

}  // namespace Zel101
