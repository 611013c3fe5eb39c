// Frame time stamps: seconds since 1970 and microseconds, with local-time conversions.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

struct CTimeSpan {
    int32_t days = 0;
    int32_t hours = 0;
    int32_t minutes = 0;
    int32_t seconds = 0;
    int32_t microseconds = 0;

    int64_t GetTotalSeconds() const;
};

class CTimeVal {
public:
    CTimeVal() { SetNow(); }
    CTimeVal(int32_t seconds, int32_t microseconds) : m_seconds(seconds), m_microseconds(microseconds) {}
    CTimeVal(const CTimeVal&) = default;
    CTimeVal& operator=(const CTimeVal&) = default;

    void SetNow() { GetTimeOfDay(nullptr); }
    // The zone argument is ignored; times are always UTC seconds.
    void GetTimeOfDay(const void* zone);

    // Broken-down local time of the seconds; all zeros when the conversion fails.
    tm ToLocalTime() const;
    tm GetLocalTime() const { return ToLocalTime(); }
    // Seconds from a broken-down local time (daylight saving decided by the zone's rules).
    void FromLocalTime(const tm& local);

    int GetMillisecond() const { return m_microseconds / 1000; }
    int GetSecond() const { return ToLocalTime().tm_sec; }
    // "YYYY-MM-DD hh:mm:ss:mmm" in local time.
    std::string Format() const;
    using FormattedTime = char[96];
    // The same text written into the caller's array, which it returns.
    const char* Format(FormattedTime& text) const;
    CTimeSpan Diff(const CTimeVal& other) const;

    int32_t m_seconds = 0;
    int32_t m_microseconds = 0;
};

static_assert(sizeof(CTimeVal) == 8, "CTimeVal crosses the plug-in boundary");
