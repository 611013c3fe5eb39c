// CLiveFilter: the live frame filter of a project. The callback sink offers it every
// frame it stores; while an expression is in force each frame is evaluated and the
// matches are kept (at most kMaxMatches + 1 right after an append, the oldest dropped).
//
// Threads: OnCommData runs on the reporting thread under the sink's lock; everything else
// on the GUI thread. One mutex guards every member, the filter list and the values bound
// into its criteria trees included: readers of those values (the expression builder) hold
// it through Lock. Lock order: the sink's mutex, then this one; Attach and Detach talk to
// the sink without holding this lock.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "host/filter/filterlang.h"
#include "host/sink/sinkmessages.h"

class CallBack;

struct LiveFilterMatch {
    int32_t page = 0;
    int32_t index = 0;
    int32_t direction = 0;
    CTimeVal time{0, 0};
    std::string summary;
};

struct LiveFilterCounts {
    uint32_t total = 0;
    int32_t matched = 0;
    int32_t held = 0;
};

// Whether the record at (page, index) of the sink's store is still the one with this time
// and summary: after the store was cleared, positions are numbered anew and an old match
// or search hit would name another frame.
bool IsSameRecord(CallBack& sink, int page, int index, const CTimeVal& time, const std::string& summary);

class CLiveFilter : public ILiveFrameFilter {
public:
    static constexpr size_t kMaxMatches = 20000;

    CLiveFilter() = default;
    CLiveFilter(const CLiveFilter&) = delete;
    CLiveFilter& operator=(const CLiveFilter&) = delete;
    ~CLiveFilter();

    // Binds the filter to a project's sink and protocol: rebuilds the filter list from the
    // protocol and registers with the sink (when there is one).
    void Attach(CallBack* sink, IProtocol* protocol);
    // Unregisters from the sink, stops filtering and releases the filter list. Must run
    // before the protocol object that made the filters is released.
    void Detach();
    bool IsAttached();
    CallBack* GetSink();

    // Starts filtering with the expression (a new context), or stops with null. The
    // matches and counts are kept.
    void SetExpression(const std::string* text);
    bool IsFiltering();
    std::string GetExpression();
    // Null when the expression is fit to apply, else the language's error text.
    const char* CheckExpression(const std::string& text);

    void OnCommData(const CDataNode& record, int32_t page, int32_t index) override;

    bool GetMatch(int i, LiveFilterMatch& out);
    LiveFilterCounts GetCounts();
    // Empties the matches and sets both counts to 0.
    void Clear();

    // Holds the filter's lock: the filter list and the values bound into its trees may
    // then be read.
    std::unique_lock<std::mutex> Lock() { return std::unique_lock<std::mutex>(m_lock); }
    // The filter list; read only while holding Lock.
    const FilterList& Filters() const { return m_filters; }

private:
    std::mutex m_lock;
    std::deque<LiveFilterMatch> m_matches;
    FilterList m_filters;
    std::unique_ptr<FilterContext> m_context;
    CallBack* m_sink = nullptr;
    std::string m_expression;
    uint32_t m_total = 0;
    int32_t m_matched = 0;
};
