#include "Tool/Buffer/timeval.h"

#include "Tool/Buffer/sharedbuf.h"

int64_t CTimeSpan::GetTotalSeconds() const
{
    return int64_t(days) * 86400 + int64_t(hours) * 3600 + int64_t(minutes) * 60 + seconds;
}

void CTimeVal::GetTimeOfDay(const void*)
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    m_seconds = int32_t(now.tv_sec);
    m_microseconds = int32_t(now.tv_nsec / 1000);
}

tm CTimeVal::ToLocalTime() const
{
    const time_t seconds = time_t(int64_t(m_seconds));
    tm local{};
    if (localtime_r(&seconds, &local) == nullptr)
        local = tm{};
    return local;
}

void CTimeVal::FromLocalTime(const tm& local)
{
    tm copy = local;
    copy.tm_isdst = -1;
    m_seconds = int32_t(int64_t(mktime(&copy)));
}

std::string CTimeVal::Format() const
{
    const tm local = ToLocalTime();
    return FormatString("%04d-%02d-%02d %02d:%02d:%02d:%03d", local.tm_year + 1900, local.tm_mon + 1,
                        local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, GetMillisecond());
}

CTimeSpan CTimeVal::Diff(const CTimeVal& other) const
{
    int64_t s = int64_t(m_seconds) - other.m_seconds;
    int64_t u = int64_t(m_microseconds) - other.m_microseconds;
    if (s > 0 && u < 0) {
        u += 1000000;
        s -= 1;
    } else if (s < 0 && u > 0) {
        u -= 1000000;
        s += 1;
    }
    CTimeSpan span;
    span.days = int32_t(s / 86400);
    span.hours = int32_t((s % 86400) / 3600);
    span.minutes = int32_t((s % 3600) / 60);
    span.seconds = int32_t(s % 60);
    span.microseconds = int32_t(u);
    return span;
}
