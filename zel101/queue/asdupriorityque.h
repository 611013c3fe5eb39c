// TAsduPriorityQue: the ASDUs of one class of data waiting to be sent by a slave, over a
// send-queue node type. Entries already handed out stay in front, oldest first; behind
// them the waiting entries stand by priority, first in first out within one priority. A
// mergeable node joins the first waiting entry of its kind that takes it, wherever that
// stands. The front entry is handed out again on a repeated request until the try limit
// drops it; a new request takes everything handed out before as delivered.
//
// The queue holds at most its capacity: a push into a full queue drops the oldest entry
// never handed out to make room. Such an overflow episode lasts until the queue has
// drained to half its capacity or is cleared; then the overflow reporter, if set, is told
// once how many entries the episode dropped. It is called on the thread that ended the
// episode, after the queue's lock was released.
//
// Node needs: copying, a default constructor, IsSameKind(node), Merge(node) -> bool,
// RefreshValues(), Prune(rest) -> bool (see CZel101AsduNode), GetCount() and
// HasFinishedBytes().
#pragma once

#include "Tool/Thread/winmutex.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <iterator>
#include <memory>
#include <utility>

template <class Node>
class TAsduPriorityQue {
public:
    TAsduPriorityQue(int maxTries, int capacity) : m_maxTries(maxTries), m_capacity(capacity) {}
    TAsduPriorityQue(const TAsduPriorityQue&) = delete;
    TAsduPriorityQue& operator=(const TAsduPriorityQue&) = delete;
    virtual ~TAsduPriorityQue() = default;

    // Told how many entries an overflow episode dropped, once the episode is over.
    using OverflowReporter = std::function<void(int dropped)>;

    // Set before the queue is used.
    void SetOverflowReporter(OverflowReporter reporter) { m_reporter = std::move(reporter); }

    // Queues a copy of the node, or merges it into a waiting entry of its kind when
    // mergeable. A full queue first drops its oldest entry never handed out.
    void Push(const Node& node, int priority, bool mergeable)
    {
        int ended = 0;
        {
            CScopedLock lock(m_mutex);
            PushLocked(node, priority, mergeable);
            ended = EndOverflowIfDrained();
        }
        Report(ended);
    }

    // Copies the node to send next into out, its values read afresh. With resend the
    // front entry goes again; without, the entries handed out are dropped first. False
    // when there is nothing, when the front entry has been handed out as often as allowed
    // (it is dropped), or when none of its points remains.
    bool Fetch(Node& out, bool resend)
    {
        int ended = 0;
        bool fetched = false;
        {
            CScopedLock lock(m_mutex);
            fetched = FetchLocked(out, resend);
            ended = EndOverflowIfDrained();
        }
        Report(ended);
        return fetched;
    }

    // Entries never handed out.
    uint16_t GetPendingCount()
    {
        CScopedLock lock(m_mutex);
        size_t sent = 0;
        while (sent < m_entries.size() && m_entries[sent]->m_tries > 0)
            ++sent;
        return uint16_t(m_entries.size() - sent);
    }

    // Empties the queue; an overflow episode in course ends and is reported.
    void Clear()
    {
        int ended = 0;
        {
            CScopedLock lock(m_mutex);
            m_entries.clear();
            ended = std::exchange(m_dropped, 0);
        }
        Report(ended);
    }

    bool IsFull()
    {
        CScopedLock lock(m_mutex);
        return int(m_entries.size()) >= m_capacity;
    }

protected:
    // The queued node takes the new node's points; true when it did.
    virtual bool CanMerge(Node& queued, const Node& node) { return queued.Merge(node); }
    // Runs on the copy handed out, under the queue's lock.
    virtual void Prepare(Node& node) { node.RefreshValues(); }

private:
    struct Entry {
        Node m_node;
        int m_priority;
        int m_tries;       // how often handed out
        uint64_t m_order;  // when pushed: smaller is older
    };

    void PushLocked(const Node& node, int priority, bool mergeable)
    {
        if (mergeable) {
            for (auto& entry : m_entries) {
                if (entry->m_tries <= 0 && entry->m_node.IsSameKind(node) && CanMerge(entry->m_node, node))
                    return;
            }
        }
        if (int(m_entries.size()) >= m_capacity && !m_entries.empty()) {
            DropOldestUnsent();
            ++m_dropped;
        }
        auto entry = std::make_unique<Entry>(Entry{node, priority, 0, m_pushed++});
        auto at = m_entries.begin();
        while (at != m_entries.end() && ((*at)->m_tries > 0 || (*at)->m_priority >= priority))
            ++at;
        m_entries.insert(at, std::move(entry));
    }

    // The entry pushed first among those never handed out; the front one when every
    // entry has been handed out.
    void DropOldestUnsent()
    {
        auto oldest = m_entries.end();
        for (auto at = m_entries.begin(); at != m_entries.end(); ++at) {
            if ((*at)->m_tries <= 0 && (oldest == m_entries.end() || (*at)->m_order < (*oldest)->m_order))
                oldest = at;
        }
        m_entries.erase(oldest != m_entries.end() ? oldest : m_entries.begin());
    }

    // The count of the episode that ends now, 0 when none does.
    int EndOverflowIfDrained()
    {
        if (m_dropped == 0 || int(m_entries.size()) > m_capacity / 2)
            return 0;
        return std::exchange(m_dropped, 0);
    }

    void Report(int dropped) const
    {
        if (dropped > 0 && m_reporter)
            m_reporter(dropped);
    }

    bool FetchLocked(Node& out, bool resend)
    {
        if (!resend) {
            while (!m_entries.empty() && m_entries.front()->m_tries > 0)
                m_entries.pop_front();
        }
        if (m_entries.empty())
            return false;
        Entry& front = *m_entries.front();
        if (++front.m_tries > m_maxTries) {
            m_entries.pop_front();
            return false;
        }
        if (front.m_tries == 1) {
            // Points may have left their tables while the node waited: what a sequence
            // cannot carry goes on as an entry of its own right behind.
            Node rest;
            if (front.m_node.Prune(rest))
                m_entries.insert(std::next(m_entries.begin()),
                                 std::make_unique<Entry>(Entry{rest, front.m_priority, 0, front.m_order}));
            if (!front.m_node.HasFinishedBytes() && front.m_node.GetCount() == 0) {
                m_entries.pop_front();
                return false;
            }
        }
        out = front.m_node;
        Prepare(out);
        return true;
    }

    std::deque<std::unique_ptr<Entry>> m_entries;
    CWinMutex m_mutex;
    const int m_maxTries;
    const int m_capacity;
    uint64_t m_pushed = 0;  // entries pushed so far: the order of the next
    int m_dropped = 0;      // entries the overflow episode in course dropped
    OverflowReporter m_reporter;
};
