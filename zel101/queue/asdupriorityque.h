// TAsduPriorityQue: the ASDUs of one class of data waiting to be sent by a slave, over a
// send-queue node type. Entries already handed out stay in front, oldest first; behind
// them the waiting entries stand by priority, first in first out within one priority. A
// mergeable node joins the first waiting entry of its kind that takes it, wherever that
// stands. The front entry is handed out again on a repeated request until the try limit
// drops it; a new request takes everything handed out before as delivered.
//
// Node needs: copying, a default constructor, IsSameKind(node), Merge(node) -> bool,
// RefreshValues(), Prune(rest) -> bool (see CZel101AsduNode), GetCount() and
// HasFinishedBytes().
#pragma once

#include "Tool/Thread/winmutex.h"

#include <cstdint>
#include <deque>
#include <iterator>
#include <memory>

template <class Node>
class TAsduPriorityQue {
public:
    TAsduPriorityQue(int maxTries, int capacity) : m_maxTries(maxTries), m_capacity(capacity) {}
    TAsduPriorityQue(const TAsduPriorityQue&) = delete;
    TAsduPriorityQue& operator=(const TAsduPriorityQue&) = delete;
    virtual ~TAsduPriorityQue() { Clear(); }

    // Queues a copy of the node, or merges it into a waiting entry of its kind when
    // mergeable. A full queue is emptied first, entries handed out included.
    void Push(const Node& node, int priority, bool mergeable)
    {
        CScopedLock lock(m_mutex);
        if (IsFull()) {
            m_entries.clear();
        } else if (mergeable) {
            for (auto& entry : m_entries) {
                if (entry->m_tries <= 0 && entry->m_node.IsSameKind(node) && CanMerge(entry->m_node, node))
                    return;
            }
        }
        auto entry = std::make_unique<Entry>(Entry{node, priority, 0});
        auto at = m_entries.begin();
        while (at != m_entries.end() && ((*at)->m_tries > 0 || (*at)->m_priority >= priority))
            ++at;
        m_entries.insert(at, std::move(entry));
    }

    // Copies the node to send next into out, its values read afresh. With resend the
    // front entry goes again; without, the entries handed out are dropped first. False
    // when there is nothing, when the front entry has been handed out as often as allowed
    // (it is dropped), or when none of its points remains.
    bool Fetch(Node& out, bool resend)
    {
        CScopedLock lock(m_mutex);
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
                                 std::make_unique<Entry>(Entry{rest, front.m_priority, 0}));
            if (!front.m_node.HasFinishedBytes() && front.m_node.GetCount() == 0) {
                m_entries.pop_front();
                return false;
            }
        }
        out = front.m_node;
        Prepare(out);
        return true;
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

    void Clear()
    {
        CScopedLock lock(m_mutex);
        m_entries.clear();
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
        int m_tries;  // how often handed out
    };

    std::deque<std::unique_ptr<Entry>> m_entries;
    CWinMutex m_mutex;
    const int m_maxTries;
    const int m_capacity;
};
