// Output list model (see outputmodel.h). GUI thread only.
#include "host/models/outputmodel.h"

#include "host/models/texts.h"

#include <cstdio>

// Column 0 holds the bracketed time and column 1 the text; CellText depends on this order and
// leaves any further column empty.
COutputModel::COutputModel(QObject* parent) : COwnerDataModel(parent)
{
    InsertColumn(0, QString::fromUtf8(ModelTexts::kOutputTimeColumn));
    InsertColumn(1, QString::fromUtf8(ModelTexts::kOutputTextColumn));
}

void COutputModel::SetFetch(Fetch fetch)
{
    m_fetch = std::move(fetch);
}

// Without a fetch set, every row reads as empty instead of failing.
bool COutputModel::FetchRecord(int row, OutputRecord& record) const
{
    return m_fetch && m_fetch(row, record);
}

QString COutputModel::TimeText(const CTimeVal& time)
{
    // struct tm counts years from 1900 and months from 0, hence the +1900 and +1 below, so the
    // stamp shows the calendar year and a month from 01 to 12.
    const tm local = time.ToLocalTime();
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, ModelTexts::kOutputTimeFormat, local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                  time.GetMillisecond());
    char bracketed[72];
    std::snprintf(bracketed, sizeof bracketed, ModelTexts::kOutputTime, stamp);
    return QString::fromUtf8(bracketed);
}

QString COutputModel::CellText(int row, int column) const
{
    OutputRecord record;
    if (column > 1 || !FetchRecord(row, record))
        return {};
    if (column == 0)
        return TimeText(record.m_time);
    // The text is taken as raw bytes with its explicit length, so it needs no terminating zero.
    return QString::fromUtf8(reinterpret_cast<const char*>(record.m_text.GetData()),
                             static_cast<int>(record.m_text.GetLength()));
}
