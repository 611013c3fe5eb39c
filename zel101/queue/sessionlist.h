// TSessionList: the sessions of one station object, one per port its port server opened,
// in the order they opened. It owns them. A session (the master's or slave's application
// layer, and those of the 104 stations) offers GetLink() with GetPort() and SendRaw(),
// Wake() (ends every wait of its tasks at once, never waits itself) and Stop() (waits for
// its tasks).
//
// Locks: one mutex around every operation; the functions handed in run under it, so they
// must not take it again. A session stops under it.
#pragma once

#include "Tool/Buffer/datanode.h"
#include "Tool/Thread/winmutex.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

class CIOPortI;

namespace Zel101 {

template <class Session>
class TSessionList {
public:
    using Sessions = std::vector<std::unique_ptr<Session>>;

    TSessionList() = default;
    TSessionList(const TSessionList&) = delete;
    TSessionList& operator=(const TSessionList&) = delete;
    ~TSessionList() { StopAll(); }

    // Takes over a session when admit() agrees; otherwise stops and deletes it. admit()
    // may open the session, so that it is in the list from its first frame on. Whether
    // it was taken.
    template <class Admit>
    bool Add(std::unique_ptr<Session> session, Admit admit)
    {
        CScopedLock lock(m_mutex);
        if (!admit()) {
            session->Stop();
            return false;
        }
        m_sessions.push_back(std::move(session));
        return true;
    }

    // The session on the port: closed(session) runs, then it stops and is deleted. False
    // when no session is on the port.
    template <class Closed>
    bool Remove(const CIOPortI* port, Closed closed)
    {
        CScopedLock lock(m_mutex);
        const auto onPort = [port](const std::unique_ptr<Session>& s) { return s->GetLink().GetPort() == port; };
        const auto found = std::find_if(m_sessions.begin(), m_sessions.end(), onPort);
        if (found == m_sessions.end())
            return false;
        closed(**found);
        (*found)->Stop();
        m_sessions.erase(found);
        return true;
    }

    // Every session that dead(session) picks is stopped and deleted: how many.
    template <class Dead>
    int RemoveIf(Dead dead)
    {
        CScopedLock lock(m_mutex);
        const auto gone = std::stable_partition(m_sessions.begin(), m_sessions.end(),
                                                [&](const std::unique_ptr<Session>& s) { return !dead(*s); });
        const int count = int(m_sessions.end() - gone);
        for (auto at = gone; at != m_sessions.end(); ++at)
            (*at)->Stop();
        m_sessions.erase(gone, m_sessions.end());
        return count;
    }

    // Wakes every session first, so that none waits out another's stop, then stops and
    // deletes each.
    void StopAll()
    {
        CScopedLock lock(m_mutex);
        for (const std::unique_ptr<Session>& session : m_sessions)
            session->Wake();
        for (const std::unique_ptr<Session>& session : m_sessions)
            session->Stop();
        m_sessions.clear();
    }

    // Writes the frame's octets as they are on every session: the last session's result,
    // 0 without octets or session.
    int32_t SendToAll(const CDataNode* frame)
    {
        if (frame == nullptr || frame->GetLength() == 0)
            return 0;
        CScopedLock lock(m_mutex);
        int32_t result = 0;
        for (const std::unique_ptr<Session>& session : m_sessions)
            result = session->GetLink().SendRaw(*frame);
        return result;
    }

    // f(sessions) under the mutex, and what it returns.
    template <class F>
    auto WithSessions(F f)
    {
        CScopedLock lock(m_mutex);
        return f(std::as_const(m_sessions));
    }

    // f(session) for every session, under the mutex.
    template <class F>
    void ForEach(F f)
    {
        CScopedLock lock(m_mutex);
        for (const std::unique_ptr<Session>& session : m_sessions)
            f(*session);
    }

    // f(first session) under the mutex; none without session.
    template <class F, class Result>
    Result WithFirst(F f, Result none)
    {
        CScopedLock lock(m_mutex);
        return m_sessions.empty() ? none : f(*m_sessions.front());
    }

    int GetCount()
    {
        CScopedLock lock(m_mutex);
        return int(m_sessions.size());
    }

private:
    Sessions m_sessions;
    CWinMutex m_mutex;
};

}  // namespace Zel101
