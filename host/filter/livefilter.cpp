/*
 * Frames reach OnCommData from the sink, are evaluated under the one mutex against the current
 * expression, and matches are queued for the GUI, which reads them with GetMatch and GetCounts.
 */
#include "host/filter/livefilter.h"

#include <string_view>

#include "host/sink/callback.h"
#include "host/store/recordtext.h"

bool IsSameRecord(CallBack& sink, int page, int index, const CTimeVal& time, const std::string& summary)
{
    CDataNode record;
    return sink.GetFrame(page, index, record) && record.m_time == time &&
           std::string_view(record.m_summary.c_str(), record.m_summary.GetLength()) == summary;
}

CLiveFilter::~CLiveFilter()
{
    Detach();
}

void CLiveFilter::Attach(CallBack* sink, IProtocol* protocol)
{
    // Detaching first unregisters the previous sink and releases the old filters before the
    // protocol builds new ones.
    Detach();
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_sink = sink;
        CollectFilters(protocol, m_filters);
    }
    // Registration waits until the lock is dropped: OnCommData takes this lock while the sink
    // holds its own, so holding it here while calling the sink could deadlock.
    if (sink != nullptr)
        sink->SetLiveFilter(this);
}

void CLiveFilter::Detach()
{
    CallBack* sink = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        sink = m_sink;
    }
    if (sink != nullptr)
        sink->SetLiveFilter(nullptr);
    std::lock_guard<std::mutex> lock(m_lock);
    m_sink = nullptr;
    // The context goes before the filters so no evaluation can run over released entries; the
    // expression text stays.
    m_context.reset();
    ReleaseFilters(m_filters);
}

bool CLiveFilter::IsAttached()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_sink != nullptr;
}

CallBack* CLiveFilter::GetSink()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_sink;
}

void CLiveFilter::SetExpression(const std::string* text)
{
    std::lock_guard<std::mutex> lock(m_lock);
    // Null stops filtering but keeps m_expression, which GetExpression still returns.
    m_context.reset();
    if (text == nullptr)
        return;
    m_expression = *text;
    m_context = std::make_unique<FilterContext>(&m_filters);
}

bool CLiveFilter::IsFiltering()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_context != nullptr;
}

std::string CLiveFilter::GetExpression()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_expression;
}

const char* CLiveFilter::CheckExpression(const std::string& text)
{
    std::lock_guard<std::mutex> lock(m_lock);
    return FilterContext::Check(text, m_filters);
}

void CLiveFilter::OnCommData(const CDataNode& record, int32_t page, int32_t index)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_context)
        return;
    ++m_total;
    bool match = false;
    // A frame whose evaluation yields no boolean counts towards the total but not as a match.
    if (m_context->Evaluate(m_expression, record).ToBool(match) != VarResult::Ok || !match)
        return;
    // Trimming happens before the append, so up to kMaxMatches + 1 are held; m_matched also counts
    // dropped matches and can exceed the held count.
    while (m_matches.size() > kMaxMatches)
        m_matches.pop_front();
    m_matches.push_back({page, index, record.m_direction, record.m_time,
                         std::string(record.GetText().c_str(), record.GetText().GetLength())});
    ++m_matched;
}

bool CLiveFilter::GetMatch(int i, LiveFilterMatch& out)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (i < 0 || size_t(i) >= m_matches.size())
        return false;
    out = m_matches[size_t(i)];
    return true;
}

LiveFilterCounts CLiveFilter::GetCounts()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return {m_total, m_matched, int32_t(m_matches.size())};
}

void CLiveFilter::Clear()
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_matches.clear();
    m_total = 0;
    m_matched = 0;
}
