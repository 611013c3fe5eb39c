// The port server: turns a port definition into live sessions and offers each to its
// owner. A serial, TCP-client or UDP definition gives one session, opened on the caller's
// thread; a TCP-server definition listens and gives one session per accepted connection,
// on the server's thread. The server's thread also notices sessions whose port has closed
// (within about a second), and sessions whose peer has closed that their owner does not
// read, and tells the owner.
#pragma once

#include "Tool/IOPort/mulripleport.h"
#include "Tool/IOPort/portparam.h"
#include "Tool/Socket/ovsocket.h"
#include "Tool/Thread/ovthread.h"
#include "Tool/Thread/winmutex.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// What the owner of a port server is told and asked about sessions. No call may close the
// server (Close waits for the thread that makes them).
class IMulriplePortCallBack {
public:
    virtual ~IMulriplePortCallBack() = default;

    // A new session on the port; text is "创建会话, address:port" for an accepted
    // connection and empty for a single port. True takes the session; false refuses it
    // and the port is closed at once.
    virtual bool OnOpenPort(CIOPortI* port, const std::string& text) = 0;
    // The session's port has closed; the owner stops everything that uses the port before
    // it returns, since the port is deleted right after. Called on the server's thread
    // with the session list locked.
    virtual void OnClosePort(CIOPortI* port) = 0;
    // Whether the owner reads the session's port now: it comes back to read it, however
    // long it waits in between, until a read meets the end. An owner that reads none (it
    // is paused, or has nothing to serve) lets a session go, with what its peer sent
    // before the close, once the port has been left unread (CIOPortI::IsLeftUnread).
    // Called on the server's thread with the session list locked.
    virtual bool ReadsPort(CIOPortI* port) = 0;
};

// Forwards both calls to an owner of type T that has operations of the same names.
template <class T>
class TMulriplePortCallBack : public IMulriplePortCallBack {
public:
    explicit TMulriplePortCallBack(T* owner) : m_owner(owner) {}

    bool OnOpenPort(CIOPortI* port, const std::string& text) override { return m_owner->OnOpenPort(port, text); }
    void OnClosePort(CIOPortI* port) override { m_owner->OnClosePort(port); }
    bool ReadsPort(CIOPortI* port) override { return m_owner->ReadsPort(port); }

private:
    T* m_owner;
};

class CMulriplePortSrv {
public:
    CMulriplePortSrv() = default;
    CMulriplePortSrv(const CMulriplePortSrv&) = delete;
    CMulriplePortSrv& operator=(const CMulriplePortSrv&) = delete;
    virtual ~CMulriplePortSrv();

    // Closes, takes a copy of the settings and a callback forwarding to the owner, and
    // opens. False with the reason in GetErrorText.
    template <class T>
    bool Start(T* owner, const SPortParam& settings)
    {
        Close();
        m_settings = settings;
        SetCallBack(std::make_unique<TMulriplePortCallBack<T>>(owner));
        return Open();
    }

    // Opens by the settings with the callback given before, and starts the server's
    // thread. False with the reason in GetErrorText; nothing stays open then.
    bool Open();
    // Stops the server's thread, closes and deletes every session without telling the
    // owner, closes the listener and deletes the callback. The owner stops its users of
    // the sessions' ports before.
    void Close();
    // Drops the sessions whose port is no longer open, or left unread by an owner that
    // does not read it, telling the owner of each; returns how many remain.
    int PruneSessions();

    void SetCallBack(std::unique_ptr<IMulriplePortCallBack> callback);
    // Sessions accepted from now on have no reader thread of their own: their owner reads
    // them, waiting on the port's read descriptor (CIOPortI::GetReadDescriptor) between
    // reads. Such a session whose peer has closed stays open until its owner's read meets
    // the end, having taken every octet the peer sent before, unless its owner does not
    // read it (ReadsPort): what it holds then goes with it. Off at first.
    void SetReaderlessSessions(bool readerless) { m_readerlessSessions = readerless; }
    SPortParam& GetSettings() { return m_settings; }
    std::string GetErrorText() const;
    int GetSessionCount();
    // The address the server listens on (its real port when the local port was 0).
    bool GetListenAddress(sockaddr_in* address) const;

protected:
    // Starts the server's thread; whether it runs.
    virtual bool StartThread();

private:
    void Run();
    void AcceptLoop();
    void Supervise();
    // Waits up to ms for a stop request; true when one came.
    bool WaitForStop(int ms);
    // Tells the owner about a session that will not be served, closes and deletes it.
    void DropSession(CMulriplePort* port);

    std::string m_errorText;
    LibThread::OvThread m_thread;
    LibSocket::OvTcpListen m_listen;
    SPortParam m_settings;
    std::vector<std::unique_ptr<CMulriplePort>> m_sessions;
    CWinMutex m_sessionsMutex;
    std::unique_ptr<IMulriplePortCallBack> m_callback;
    std::atomic<bool> m_readerlessSessions{false};

    std::mutex m_stopMutex;
    std::condition_variable m_stopSignal;
    bool m_stopRequested = false;
};
