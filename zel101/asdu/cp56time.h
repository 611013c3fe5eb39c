// Time tags (CP24Time2a and CP56Time2a in one record), the quality descriptor and the
// counter reading of the monitor-direction information objects.
#pragma once

#include "Tool/Buffer/datanode.h"
#include "framework/param.h"
#include "zel101/asdu/bytereader.h"

#include <cstdint>

namespace Zel101 {

class CP56Time2a {
public:
    // IV 0, SU 0, the current local time.
    CP56Time2a();
    // IV 0, SU 0, the local time of the stamp.
    explicit CP56Time2a(const CTimeVal& time);

    // Local broken-down time of the stamp; IV and SU are left as they are.
    void SetTime(const CTimeVal& time);
    // Takes the clock fields (all but IV and SU) of another record.
    void SetClock(const CP56Time2a& other);
    // Local time of the fields (daylight saving decided by the zone; SU is not used).
    CTimeVal ToTimeVal() const;

    // CP24Time2a: milliseconds, minute, IV.
    bool DecodeShort(CByteReader& reader);
    // CP56Time2a: the short part, then hour, SU, day, day of week, month, year.
    bool DecodeLong(CByteReader& reader);
    void EncodeShort(ShardBufNode& out) const;
    void EncodeLong(ShardBufNode& out) const;
    void DescribeShort(IParam* parent, int* pos);
    void DescribeLong(IParam* parent, int* pos);

    uint16_t m_milliseconds = 0;  // second * 1000 + millisecond
    uint8_t m_minute = 0;
    uint8_t m_invalid = 0;
    uint8_t m_summer = 0;
    uint8_t m_hour = 0;
    uint8_t m_dayOfWeek = 0;  // Monday 1 .. Sunday 7
    uint8_t m_day = 0;
    uint8_t m_month = 0;
    uint8_t m_year = 0;  // years after 2000
};

class QualityDescriptor {
public:
    uint8_t GetOctet() const { return uint8_t(m_iv << 7 | m_nt << 6 | m_sb << 5 | m_bl << 4 | m_ov); }
    void SetOctet(uint8_t octet);
    bool Decode(CByteReader& reader);
    void Encode(ShardBufNode& out) const { out.AppendByte(GetOctet()); }
    void Describe(IParam* parent, int* pos);

    uint8_t m_ov = 0;
    uint8_t m_bl = 0;
    uint8_t m_sb = 0;
    uint8_t m_nt = 1;
    uint8_t m_iv = 0;
};

class CounterReading {
public:
    bool Decode(CByteReader& reader);
    void Encode(ShardBufNode& out) const;
    uint8_t GetFlagOctet() const { return uint8_t(m_iv << 7 | m_ca << 6 | m_cy << 5 | m_sequence); }

    int32_t m_counter = 0;
    uint8_t m_sequence = 0;  // 0-31
    uint8_t m_cy = 0;
    uint8_t m_ca = 0;
    uint8_t m_iv = 0;
};

}  // namespace Zel101
