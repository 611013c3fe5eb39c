/*
 * Converts between CTimeVal stamps and time-tag octets, and decodes, encodes and describes the
 * tag, the quality descriptor and the counter reading. A CP56Time2a holds both tag sizes: the
 * short form covers milliseconds, minute and IV, and the long form adds hour, SU, day, weekday,
 * month and year after it. SetTime and ToTimeVal work in local time. SetClock lets a caller seed
 * the date from one record before a short decode overwrites only the low fields.
 */
#include "zel101/asdu/cp56time.h"

#include "zel101/asdu/texts.h"

namespace Zel101 {

CP56Time2a::CP56Time2a() : CP56Time2a(CTimeVal()) {}

CP56Time2a::CP56Time2a(const CTimeVal& time)
{
    SetTime(time);
}

void CP56Time2a::SetTime(const CTimeVal& time)
{
    const tm local = time.ToLocalTime();
    // Second and millisecond share one field: 12 s and 345 ms give 12345.
    m_milliseconds = uint16_t(local.tm_sec * 1000 + time.GetMillisecond());
    m_minute = uint8_t(local.tm_min);
    m_hour = uint8_t(local.tm_hour);
    m_day = uint8_t(local.tm_mday);
    // tm_wday counts Sunday as 0; it becomes 7 so the field runs Monday 1 to Sunday 7.
    m_dayOfWeek = local.tm_wday >= 1 && local.tm_wday <= 6 ? uint8_t(local.tm_wday) : 7;
    m_month = uint8_t(local.tm_mon + 1);
    // tm_year counts from 1900, so subtracting 100 gives years after 2000: tm_year 124 gives 24.
    m_year = uint8_t(local.tm_year - 100);
}

void CP56Time2a::SetClock(const CP56Time2a& other)
{
    // IV and SU are saved before the whole-record copy and restored after it, so only the clock
    // fields come from the other record.
    const uint8_t invalid = m_invalid;
    const uint8_t summer = m_summer;
    *this = other;
    m_invalid = invalid;
    m_summer = summer;
}

CTimeVal CP56Time2a::ToTimeVal() const
{
    tm local{};
    local.tm_year = m_year + 100;
    local.tm_mon = m_month - 1;
    local.tm_mday = m_day;
    local.tm_hour = m_hour;
    local.tm_min = m_minute;
    // m_milliseconds 12345 yields second 12 here and 345000 as the CTimeVal's second argument
    // below.
    local.tm_sec = m_milliseconds / 1000;
    CTimeVal time(0, (m_milliseconds % 1000) * 1000);
    time.FromLocalTime(local);
    return time;
}

bool CP56Time2a::DecodeShort(CByteReader& reader)
{
    uint16_t milliseconds = 0;
    uint8_t minute = 0;
    if (!reader.Has(3))
        return false;
    reader.ReadWord(milliseconds);
    reader.ReadByte(minute);
    m_milliseconds = milliseconds;
    // Bit 6 of the minute octet is dropped and bit 7 is IV: octet 0x85 gives minute 5 with IV 1.
    m_minute = minute & 0x3F;
    m_invalid = minute >> 7;
    return true;
}

bool CP56Time2a::DecodeLong(CByteReader& reader)
{
    // When the short part reads but four more octets are missing, the milliseconds, minute and IV
    // are already overwritten before false is returned.
    if (!DecodeShort(reader) || !reader.Has(4))
        return false;
    uint8_t octet[4] = {};
    for (uint8_t& b : octet)
        reader.ReadByte(b);
    m_hour = octet[0] & 0x1F;
    m_summer = octet[0] >> 7;
    m_day = octet[1] & 0x1F;
    // The top three bits of the day octet hold the weekday: 0x6F gives day 15, weekday 3.
    m_dayOfWeek = octet[1] >> 5;
    m_month = octet[2] & 0x0F;
    m_year = octet[3] & 0x7F;
    return true;
}

void CP56Time2a::EncodeShort(ShardBufNode& out) const
{
    // Milliseconds go low octet first: 12345 (0x3039) is written as 0x39, 0x30.
    out.AppendByte(uint8_t(m_milliseconds));
    out.AppendByte(uint8_t(m_milliseconds >> 8));
    out.AppendByte(uint8_t(m_minute + m_invalid * 128));
}

void CP56Time2a::EncodeLong(ShardBufNode& out) const
{
    EncodeShort(out);
    out.AppendByte(uint8_t(m_hour + m_summer * 128));
    // Weekday times 32 puts it in bits 5 to 7, the inverse of DecodeLong: day 15 and weekday 3
    // give 111.
    out.AppendByte(uint8_t(m_day + m_dayOfWeek * 32));
    out.AppendByte(m_month);
    out.AppendByte(m_year);
}

void CP56Time2a::DescribeShort(IParam* parent, int* pos)
{
    IParam* node = parent->AddGroup(Text::kShortTime);
    if (node == nullptr)
        return;
    node->SetText(Text::kShortTimeText)->SetSpan(pos, 3);
    node->AddChild(Text::kMillisecond, ParamValue::FromWord(m_milliseconds))
        ->SetText(Text::kMillisecondText, m_milliseconds);
    node->AddChild(Text::kMinute, ParamValue::FromByte(m_minute))->SetText(Text::kMinuteText, m_minute);
    node->AddChild(Text::kInvalid, ParamValue::FromByte(m_invalid))
        ->SetText(Text::kInvalidText, m_invalid == 1 ? Text::kYes : Text::kNo);
}

void CP56Time2a::DescribeLong(IParam* parent, int* pos)
{
    IParam* node = parent->AddGroup(Text::kLongTime);
    if (node == nullptr)
        return;
    CTimeVal::FormattedTime time;
    node->SetText(Text::kLongTimeText, ToTimeVal().Format(time))->SetSpan(pos, 7);
    node->AddChild(Text::kInvalid, ParamValue::FromByte(m_invalid))
        ->SetText(Text::kInvalidText, m_invalid == 1 ? Text::kYes : Text::kNo);
    node->AddChild(Text::kSummer, ParamValue::FromByte(m_summer))
        ->SetText(Text::kSummerText, m_summer, m_summer == 1 ? Text::kYes : Text::kNo);
    node->AddChild(Text::kWeekday, ParamValue::FromByte(m_dayOfWeek))->SetText(Text::kWeekdayText, m_dayOfWeek);
    node->AddChild(Text::kYear, ParamValue::FromByte(m_year))->SetText(Text::kYearText, m_year);
    node->AddChild(Text::kMonth, ParamValue::FromByte(m_month))->SetText(Text::kMonthText, m_month);
    node->AddChild(Text::kDay, ParamValue::FromByte(m_day))->SetText(Text::kDayText, m_day);
    node->AddChild(Text::kHour, ParamValue::FromByte(m_hour))->SetText(Text::kHourText, m_hour);
    node->AddChild(Text::kLongMinute, ParamValue::FromByte(m_minute))->SetText(Text::kMinuteText, m_minute);
    node->AddChild(Text::kMillisecond, ParamValue::FromWord(m_milliseconds))
        ->SetText(Text::kMillisecondText, m_milliseconds);
}

void QualityDescriptor::SetOctet(uint8_t octet)
{
    // Bits 1 to 3 are not kept; octet 0x81 gives IV 1 and OV 1 with the other flags 0.
    m_ov = octet & 1;
    m_bl = (octet >> 4) & 1;
    m_sb = (octet >> 5) & 1;
    m_nt = (octet >> 6) & 1;
    m_iv = octet >> 7;
}

bool QualityDescriptor::Decode(CByteReader& reader)
{
    uint8_t octet = 0;
    if (!reader.ReadByte(octet))
        return false;
    SetOctet(octet);
    return true;
}

void QualityDescriptor::Describe(IParam* parent, int* pos)
{
    IParam* node = parent->AddGroup(Text::kQuality);
    node->SetText(Text::kQualityText, GetOctet(), m_iv, m_nt, m_sb, m_bl, m_ov)->SetSpan(pos, 1);
    node->AddChild(Text::kQualityIv, ParamValue::FromByte(m_iv))->SetText(Text::kQualityIvText);
    node->AddChild(Text::kQualityNt, ParamValue::FromByte(m_nt))->SetText(Text::kQualityNtText);
    node->AddChild(Text::kQualitySb, ParamValue::FromByte(m_sb))->SetText(Text::kQualitySbText);
    node->AddChild(Text::kQualityBl, ParamValue::FromByte(m_bl))->SetText(Text::kQualityBlText);
    node->AddChild(Text::kQualityOv, ParamValue::FromByte(m_ov))->SetText(Text::kQualityOvText);
}

bool CounterReading::Decode(CByteReader& reader)
{
    // Four counter octets and the flag octet are checked at once before any read.
    if (!reader.Has(5))
        return false;
    uint8_t flags = 0;
    reader.ReadLong(m_counter);
    reader.ReadByte(flags);
    // Flag octet 0xA3 gives sequence 3, CY 1, CA 0 and IV 1.
    m_sequence = flags & 0x1F;
    m_cy = (flags >> 5) & 1;
    m_ca = (flags >> 6) & 1;
    m_iv = flags >> 7;
    return true;
}

void CounterReading::Encode(ShardBufNode& out) const
{
    // The counter goes out low octet first through an unsigned cast, so -1 is written as four 0xFF
    // octets.
    for (int i = 0; i < 4; ++i)
        out.AppendByte(uint8_t(uint32_t(m_counter) >> (8 * i)));
    out.AppendByte(GetFlagOctet());
}

}  // namespace Zel101
