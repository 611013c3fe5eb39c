/*
 * Registers host callbacks and broadcasts reports to them. Each Fire method wraps one ICallback
 * call in a lambda and hands it to Broadcast, which walks the list under the mutex. A removal made
 * during a broadcast only nulls the entry, and the last broadcast to finish erases the nulls. The
 * output, status and SOE records are built on the stack, so the pointer a callback receives is
 * valid only during that call.
 */
#include "framework/callbacklist.h"

#include <algorithm>

#include "framework/texts.h"

namespace {

void SetText(ShardBufNode& node, std::string_view text)
{
    node.Assign(text.data(), uint32_t(text.size()));
}

} // namespace

std::string SoeText(const CTimeVal& time, bool close)
{
    return std::string(FwText::kSoe) + FwText::kSoeOpenBracket + time.Format() + FwText::kSoeCloseBracket +
           (close ? FwText::kClose : FwText::kOpen);
}

bool CCallbackList::Add(ICallback* callback)
{
    CScopedLock lock(m_mutex);
    // Null and duplicate callbacks are refused, so each callback is called at most once per
    // broadcast.
    if (callback == nullptr || std::find(m_callbacks.begin(), m_callbacks.end(), callback) != m_callbacks.end())
        return false;
    m_callbacks.push_back(callback);
    return true;
}

bool CCallbackList::Remove(ICallback* callback)
{
    CScopedLock lock(m_mutex);
    const auto found = std::find(m_callbacks.begin(), m_callbacks.end(), callback);
    // A null search can match a slot already nulled during a broadcast; the null check refuses it
    // anyway.
    if (callback == nullptr || found == m_callbacks.end())
        return false;
    // Erasing here would shift entries that a running walk's index has yet to visit. The slot is
    // nulled instead, and m_removed asks the finishing Walk to erase it.
    if (m_depth > 0) {
        *found = nullptr;
        m_removed = true;
    } else {
        m_callbacks.erase(found);
    }
    return true;
}

int32_t CCallbackList::GetCount()
{
    CScopedLock lock(m_mutex);
    // Nulled slots waiting to be erased are not counted: three entries with one nulled give 2.
    return int32_t(m_callbacks.size() - size_t(std::count(m_callbacks.begin(), m_callbacks.end(), nullptr)));
}

template <typename Call>
void CCallbackList::Broadcast(const Call& call)
{
    CScopedLock lock(m_mutex);
    struct Walk {
        explicit Walk(CCallbackList& list) : m_list(list) { ++m_list.m_depth; }
        ~Walk()
        {
            // Erasing waits until the depth is back to 0, when no walk is indexing the vector.
            if (--m_list.m_depth == 0 && m_list.m_removed) {
                std::erase(m_list.m_callbacks, nullptr);
                m_list.m_removed = false;
            }
        }
        CCallbackList& m_list;
    } walk(*this);
    // By index: a callback registered during the walk may grow the vector.
    for (size_t i = 0; i < m_callbacks.size(); ++i) {
        // A null entry is one that was removed during this walk, so it is skipped.
        if (ICallback* callback = m_callbacks[i])
            call(callback);
    }
}

void CCallbackList::FireCommData(CDataNode* record)
{
    Broadcast([record](ICallback* callback) { callback->OnCommData(record); });
}

void CCallbackList::FireInfoChg(IDevice* device, IInfo* info, int32_t kind)
{
    Broadcast([=](ICallback* callback) { callback->OnInfoChg(device, info, kind); });
}

void CCallbackList::FireEvent(const EventRecord* record)
{
    Broadcast([record](ICallback* callback) { callback->OnEvent(record); });
}

void CCallbackList::FireConfigChg()
{
    Broadcast([](ICallback* callback) { callback->OnConfigChg(); });
}

void CCallbackList::FireOutput(std::string_view text, int32_t level)
{
    OutputRecord record;
    SetText(record.m_text, text);
    record.m_level = level;
    Broadcast([&record](ICallback* callback) { callback->OnOutput(&record); });
}

void CCallbackList::FireStatusText(std::string_view text)
{
    if (text.empty())
        return;
    EventRecord record(-1, kEventStatus);
    SetText(record.m_text, text);
    FireEvent(&record);
}

void CCallbackList::FireSoeEvent(const CTimeVal* time, int32_t number, std::string_view source,
                                 const CTimeVal* eventTime, bool close)
{
    EventRecord record(number, kEventSoe);
    if (time != nullptr)
        record.m_time = *time;
    SetText(record.m_source, source);
    // Without an event time, the text carries the record's own time: the given time, or what
    // EventRecord's constructor set when time is null.
    SetText(record.m_text, SoeText(eventTime != nullptr ? *eventTime : record.m_time, close));
    FireEvent(&record);
}
