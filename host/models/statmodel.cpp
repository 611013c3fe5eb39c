// Model of a point statistics list (see statmodel.h). GUI thread only.
#include "host/models/statmodel.h"

#include "framework/interfaces.h"
#include "framework/texts.h"

#include <cstring>

namespace {

bool TextIs(const EventRecord& record, const char* text)
{
    // This is an exact, case-sensitive byte comparison.
    return std::strcmp(record.m_text.c_str(), text) == 0;
}

// The counter of the first text the event's text equals, or -1.
struct TTextCounter {
    const char* text;
    int counter;
};

template <size_t N>
int CounterOfText(const EventRecord& record, const TTextCounter (&table)[N])
{
    // The first matching entry in table order wins.
    for (const TTextCounter& entry : table)
        if (TextIs(record, entry.text))
            return entry.counter;
    return -1;
}

} // namespace

CPointStatModel::CPointStatModel(int counterCount, Classify classify, QObject* parent)
    : COwnerDataModel(parent), m_counterCount(counterCount), m_classify(classify)
{
}

void CPointStatModel::Recount(IInfoMgr* manager, const EventCount& count, const FetchEvent& fetch)
{
    // The list is emptied before the counts change. SetItemCount at the end reinserts the rows.
    DeleteAllItems();
    m_manager = manager;
    m_counters.clear();
    m_totals = {};
    // With no manager, the list stays empty and every count is zero.
    if (!manager)
        return;
    const int points = manager->GetCount();
    EventRecord record;
    // count() is called again on each pass, so events appended during the loop are counted as
    // well.
    for (int i = 0; i < count(); ++i) {
        if (!fetch(i, record))
            continue;
        const int counter = m_classify(record);
        // Events the classifier rejects, and counters beyond this list's counterCount, are not
        // counted.
        if (counter < 0 || counter >= m_counterCount)
            continue;
        // operator[] creates a zeroed array for a number seen first. Two telesignal changes and
        // one SOE for number 5 give m_counters[5] = {2, 1, 0, 0}, and the totals rise by the same
        // amounts.
        ++m_counters[record.m_number][size_t(counter)];
        ++m_totals[size_t(counter)];
    }
    SetItemCount(points);
}

void CPointStatModel::Reset()
{
    DeleteAllItems();
    m_manager = nullptr;
    m_counters.clear();
    m_totals = {};
}

CPointStatModel::TCounters CPointStatModel::CountersOf(int32_t number) const
{
    const auto found = m_counters.find(number);
    // A number no event carries yields a zeroed array.
    return found == m_counters.end() ? TCounters{} : found->second;
}

QString CPointStatModel::CellText(int row, int column) const
{
    // Rows read the manager live, so a row past the manager's current count shows empty.
    if (!m_manager || row >= m_manager->GetCount())
        return {};
    IInfo* point = m_manager->GetInfo(row);
    if (!point)
        return {};
    switch (column) {
    case kNumberColumn:
        return QString::number(point->GetAddress());
    case kNameColumn:
        return QString::fromUtf8(point->GetName());
    default: {
        // Column 2 shows counter 0 and column 3 shows counter 1.
        const int counter = column - kFirstCounterColumn;
        if (counter < 0 || counter >= m_counterCount)
            return {};
        // Counters are keyed by the point's address, which is matched against the events'
        // m_number.
        return QString::number(CountersOf(point->GetAddress())[size_t(counter)]);
    }
    }
}

int CPointStatModel::ClassifyTelesignal(const EventRecord& record)
{
    switch (record.m_category) {
    case kEventYxChange:
        return kYxChanges;
    case kEventSoe:
        return kYxSoe;
    default:
        return -1;
    }
}

int CPointStatModel::ClassifyTelemetry(const EventRecord& record)
{
    static const TTextCounter kAlarms[] = {
        {FwText::kYcOverUpper, kYcOverUpper},
        {FwText::kYcUnderLower, kYcUnderLower},
        {FwText::kYcSudden, kYcSudden},
    };
    // Only limit-alarm events count, and only when their text equals one of the three alarm texts.
    // kYcUnchanged is never returned.
    return record.m_category == kEventYcAlarm ? CounterOfText(record, kAlarms) : -1;
}

int CPointStatModel::ClassifyTelecontrol(const EventRecord& record)
{
    static const TTextCounter kSelects[] = {
        {FwText::kYkSelectOpen, kYkSelectOpen},
        {FwText::kYkSelectClose, kYkSelectClose},
    };
    static const TTextCounter kExecutes[] = {
        {FwText::kYkExecuteOpen, kYkExecuteOpen},
        {FwText::kYkExecuteClose, kYkExecuteClose},
    };
    // The counter indexes interleave open and close: an open select feeds 0 and a close select
    // feeds 2.
    switch (record.m_category) {
    case kEventYkSelect:
        return CounterOfText(record, kSelects);
    case kEventYkExecute:
        return CounterOfText(record, kExecutes);
    default:
        return -1;
    }
}
