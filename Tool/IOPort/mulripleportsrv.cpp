#include "Tool/IOPort/mulripleportsrv.h"

#include "Tool/IOPort/iotexts.h"
#include "Tool/Socket/socketerror.h"

#include <chrono>

namespace {

// How long the server waits for a connection, or sleeps between looks at its sessions,
// before it looks at its stop request and its sessions again.
constexpr int kServerStepMs = 1000;

}  // namespace

CMulriplePortSrv::~CMulriplePortSrv()
{
    Close();
}

bool CMulriplePortSrv::Open()
{
    {
        std::lock_guard<std::mutex> lock(m_stopMutex);
        m_stopRequested = false;
    }
    if (!m_callback) {
        m_errorText = IoText::kConnectionRefused;
        return false;
    }
    if (m_settings.m_type == kPortTcpServer) {
        const sockaddr_in local = LibSocket::MakeAddress(m_settings.m_localIp, m_settings.m_localPort);
        if (!m_listen.Listen(local)) {
            m_errorText = LibSocket::ListenErrorText(local);
            return false;
        }
    } else {
        auto port = std::make_unique<CMulriplePort>();
        if (!port->Open(m_settings)) {
            m_errorText = port->GetErrorText();
            return false;
        }
        if (!m_callback->OnOpenPort(port.get(), std::string())) {
            m_errorText = IoText::kConnectionRefused;
            return false;
        }
        CScopedLock lock(m_sessionsMutex);
        m_sessions.push_back(std::move(port));
    }
    if (StartThread())
        return true;
    // Nobody would look after the sessions: the owner lets go of them and they close.
    {
        CScopedLock lock(m_sessionsMutex);
        for (const std::unique_ptr<CMulriplePort>& session : m_sessions)
            DropSession(session.get());
        m_sessions.clear();
    }
    m_listen.Close();
    return false;
}

bool CMulriplePortSrv::StartThread()
{
    return m_thread.Start(this, &CMulriplePortSrv::Run);
}

void CMulriplePortSrv::Close()
{
    {
        std::lock_guard<std::mutex> lock(m_stopMutex);
        m_stopRequested = true;
    }
    m_stopSignal.notify_all();
    m_listen.Shutdown();
    m_thread.Stop();
    {
        CScopedLock lock(m_sessionsMutex);
        for (const std::unique_ptr<CMulriplePort>& session : m_sessions)
            session->Close();
        m_sessions.clear();
    }
    m_listen.Close();
    m_callback.reset();
}

void CMulriplePortSrv::Run()
{
    if (m_settings.m_type == kPortTcpServer)
        AcceptLoop();
    else
        Supervise();
}

void CMulriplePortSrv::AcceptLoop()
{
    while (m_thread.IsRunning() && !WaitForStop(0)) {
        LibSocket::OvTcpStream stream;
        if (m_listen.Accept(stream, kServerStepMs)) {
            const std::string text = IoText::kSessionCreated + LibSocket::AddressText(stream.GetPeerAddress());
            auto port = std::make_unique<CMulriplePort>();
            port->AttachStream(stream, m_readerlessSessions);
            if (m_callback->OnOpenPort(port.get(), text)) {
                CScopedLock lock(m_sessionsMutex);
                m_sessions.push_back(std::move(port));
            }
        } else if (LibSocket::IsOutOfResources(LibSocket::GetLastSocketError())) {
            // The connection stays in the backlog, and the listener ready, until a
            // descriptor frees: a session pruned now frees one, else the next try waits
            // for the accept period.
            const int held = GetSessionCount();
            if (PruneSessions() == held && WaitForStop(kServerStepMs))
                return;
            continue;
        }
        PruneSessions();
    }
}

void CMulriplePortSrv::Supervise()
{
    while (m_thread.IsRunning()) {
        if (WaitForStop(kServerStepMs) || PruneSessions() == 0)
            return;
    }
}

bool CMulriplePortSrv::WaitForStop(int ms)
{
    std::unique_lock<std::mutex> lock(m_stopMutex);
    return m_stopSignal.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_stopRequested; });
}

int CMulriplePortSrv::PruneSessions()
{
    CScopedLock lock(m_sessionsMutex);
    for (auto it = m_sessions.begin(); it != m_sessions.end();) {
        CMulriplePort* port = it->get();
        // A session whose owner reads it stays until a read meets the end, however long
        // the owner takes; one whose owner does not read it is not waited for.
        const bool unread = port->IsLeftUnread() && !(m_callback && m_callback->ReadsPort(port));
        if (port->IsOpen() && !unread) {
            ++it;
            continue;
        }
        DropSession(it->get());
        it = m_sessions.erase(it);
    }
    return int(m_sessions.size());
}

void CMulriplePortSrv::DropSession(CMulriplePort* port)
{
    if (m_callback)
        m_callback->OnClosePort(port);
    port->Close();
}

void CMulriplePortSrv::SetCallBack(std::unique_ptr<IMulriplePortCallBack> callback)
{
    m_callback = std::move(callback);
}

std::string CMulriplePortSrv::GetErrorText() const
{
    return m_errorText;
}

int CMulriplePortSrv::GetSessionCount()
{
    CScopedLock lock(m_sessionsMutex);
    return int(m_sessions.size());
}

bool CMulriplePortSrv::GetListenAddress(sockaddr_in* address) const
{
    return m_listen.GetLocalAddress(address);
}
