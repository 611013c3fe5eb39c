/*
 * Converts the 32-bit UTC seconds of CTimeVal to and from local broken-down time, formats them and
 * subtracts them. Both conversions first ask the per-thread CLocalHours cache. On a miss they call
 * localtime_r or mktime and pass the result to Learn, which keeps the hour only when the UTC
 * offset is steady around it. Every Get rechecks TZ, so a change of the environment variable
 * empties the cache before the next lookup.
 */
#include "Tool/Buffer/timeval.h"

#include "Tool/Buffer/textformat.h"

#include <cstdlib>
#include <cstring>

namespace {

// The local hours this thread converted last. An hour is kept only when the zone's offset
// from UTC stays the same from two hours before it to two hours after it: no local time
// of it is then skipped or repeated by a daylight-saving change, and each of its seconds
// converts either way by adding to or subtracting from its start. Everything else goes
// to the C library as before, and a change of TZ forgets every hour.
class CLocalHours {
public:
    static CLocalHours& Get()
    {
        // One cache per thread, so lookups need no lock.
        thread_local CLocalHours hours;
        hours.CheckZone();
        return hours;
    }

    bool FindSecond(int64_t seconds, tm& local) const
    {
        for (const Hour& hour : m_hours) {
            if (hour.m_known && seconds >= hour.m_start && seconds < hour.m_start + kHour) {
                local = hour.m_fields;
                // A second at start + 125 gives tm_min 2 and tm_sec 5.
                local.tm_min = int((seconds - hour.m_start) / 60);
                local.tm_sec = int((seconds - hour.m_start) % 60);
                return true;
            }
        }
        return false;
    }

    bool FindFields(const tm& local, int64_t& seconds) const
    {
        // Out-of-range minutes or seconds would need mktime's normalising, so they bypass the
        // cache.
        if (local.tm_min < 0 || local.tm_min > 59 || local.tm_sec < 0 || local.tm_sec > 59)
            return false;
        for (const Hour& hour : m_hours) {
            const tm& f = hour.m_fields;
            if (hour.m_known && f.tm_hour == local.tm_hour && f.tm_mday == local.tm_mday &&
                f.tm_mon == local.tm_mon && f.tm_year == local.tm_year) {
                seconds = hour.m_start + local.tm_min * 60 + local.tm_sec;
                return true;
            }
        }
        return false;
    }

    // Keeps the hour of a second whose local time the C library gave.
    void Learn(int64_t seconds, const tm& local)
    {
        if (!m_zoneKnown)
            return;
        // Rounds back to the hour start: local 10:17:42 steps back 1062 seconds.
        const time_t start = time_t(seconds - local.tm_min * 60 - local.tm_sec);
        tm fields{};
        // The start must convert back to hh:00:00 of the same local hour and date, or nothing is
        // cached.
        if (localtime_r(&start, &fields) == nullptr || fields.tm_min != 0 || fields.tm_sec != 0 ||
            fields.tm_hour != local.tm_hour || fields.tm_mday != local.tm_mday || fields.tm_mon != local.tm_mon ||
            fields.tm_year != local.tm_year)
            return;
        // Probes two hours before the start through two hours after the hour's last second; each
        // probe must share the start's tm_gmtoff.
        for (const int64_t offset : {-2 * kHour, -kHour, kHour - 1, 2 * kHour - 1, 3 * kHour - 1}) {
            const time_t probe = time_t(start + offset);
            tm around{};
            if (localtime_r(&probe, &around) == nullptr || around.tm_gmtoff != fields.tm_gmtoff)
                return;
            // The hour's last second must read 59:59, so the local hour runs its full 3600
            // seconds.
            if (offset == kHour - 1 && (around.tm_min != 59 || around.tm_sec != 59))
                return;
        }
        // Four slots used as a ring, so the fifth hour learned overwrites the oldest.
        Hour& hour = m_hours[m_next];
        m_next = (m_next + 1) % kHours;
        hour.m_start = start;
        hour.m_fields = fields;
        hour.m_known = true;
    }

private:
    static constexpr int64_t kHour = 3600;
    static constexpr int kHours = 4;

    struct Hour {
        int64_t m_start = 0;
        tm m_fields{};
        bool m_known = false;
    };

    void CheckZone()
    {
        const char* zone = std::getenv("TZ");
        const bool set = zone != nullptr;
        // Nothing changes while TZ keeps both its presence and its text. Any change calls tzset
        // and drops every cached hour.
        if (m_zoneKnown && set == m_zoneSet && (!set || std::strcmp(zone, m_zone) == 0))
            return;
        tzset();
        for (Hour& hour : m_hours)
            hour.m_known = false;
        m_zoneSet = set;
        // A TZ text too long for m_zone leaves m_zoneKnown false. The check above then fails on
        // every Get, and Learn stores nothing.
        m_zoneKnown = !set || std::strlen(zone) < sizeof m_zone;
        if (set && m_zoneKnown)
            std::strcpy(m_zone, zone);
    }

    Hour m_hours[kHours];
    int m_next = 0;
    bool m_zoneKnown = false;  // a zone too long to remember is never cached
    bool m_zoneSet = false;
    char m_zone[128] = {};
};

}  // namespace

int64_t CTimeSpan::GetTotalSeconds() const
{
    return int64_t(days) * 86400 + int64_t(hours) * 3600 + int64_t(minutes) * 60 + seconds;
}

void CTimeVal::GetTimeOfDay(const void*)
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    // Seconds are narrowed to 32 bits and nanoseconds truncated to whole microseconds.
    m_seconds = int32_t(now.tv_sec);
    m_microseconds = int32_t(now.tv_nsec / 1000);
}

tm CTimeVal::ToLocalTime() const
{
    CLocalHours& hours = CLocalHours::Get();
    tm local{};
    if (hours.FindSecond(m_seconds, local))
        return local;
    const time_t seconds = time_t(int64_t(m_seconds));
    if (localtime_r(&seconds, &local) == nullptr)
        return tm{};
    hours.Learn(m_seconds, local);
    return local;
}

void CTimeVal::FromLocalTime(const tm& local)
{
    CLocalHours& hours = CLocalHours::Get();
    int64_t seconds = 0;
    if (hours.FindFields(local, seconds)) {
        m_seconds = int32_t(seconds);
        return;
    }
    tm copy = local;
    // -1 lets mktime decide daylight saving. Learn checks the normalised copy, not the caller's
    // fields.
    copy.tm_isdst = -1;
    const time_t converted = mktime(&copy);
    m_seconds = int32_t(int64_t(converted));
    // -1 is stored as returned; it is also one second before 1970, which is then not cached.
    if (converted != time_t(-1))
        hours.Learn(converted, copy);
}

std::string CTimeVal::Format() const
{
    FormattedTime text;
    return std::string(Format(text));
}

const char* CTimeVal::Format(FormattedTime& text) const
{
    const tm local = ToLocalTime();
    FormatText(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d:%03d", local.tm_year + 1900, local.tm_mon + 1,
               local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, GetMillisecond());
    return text;
}

CTimeSpan CTimeVal::Diff(const CTimeVal& other) const
{
    int64_t s = int64_t(m_seconds) - other.m_seconds;
    int64_t u = int64_t(m_microseconds) - other.m_microseconds;
    // Borrows so both parts share a sign: +2 s and −300000 µs become 1 s and 700000 µs.
    if (s > 0 && u < 0) {
        u += 1000000;
        s -= 1;
    } else if (s < 0 && u > 0) {
        u -= 1000000;
        s += 1;
    }
    CTimeSpan span;
    // Division truncates toward zero, so a negative span has negative fields: −3700 s gives hours
    // −1, minutes −1, seconds −40.
    span.days = int32_t(s / 86400);
    span.hours = int32_t((s % 86400) / 3600);
    span.minutes = int32_t((s % 3600) / 60);
    span.seconds = int32_t(s % 60);
    span.microseconds = int32_t(u);
    return span;
}
