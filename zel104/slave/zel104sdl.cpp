/*
 * Carries one accepted master's link over the shared stream: reads and writes go straight to the
 * socket, an error reports to the owner's callbacks and shuts the socket down, and the
 * receive-ended flag is latched from a failed read or a peer close.
 */
#include "zel104/slave/zel104sdl.h"

#include "framework/protocol.h"

namespace Zel104 {

CZel104Sdl::CZel104Sdl(const LibSocket::OvTcpStream& stream, CIntervalTimer::NowSource now)
    : CZel104Link(std::move(now)), m_stream(stream)
{
}

CZel104Sdl::~CZel104Sdl()
{
    // Shutting the socket down first makes the tasks' pending socket waits fail, so Stop's waits
    // can return; the socket is closed only once they have.
    Wake();
    Stop();
    CloseSocket();
}

void CZel104Sdl::Wake()
{
    RequestStop();
    m_stream.Shutdown();
}

void CZel104Sdl::CloseSocket()
{
    m_stream.Close();
}

bool CZel104Sdl::Connect()
{
    return false;
}

bool CZel104Sdl::StartTransfer()
{
    return AwaitStartAct();
}

void CZel104Sdl::OnLinkError(const std::string& text)
{
    if (CProtocol* owner = GetOwner())
        owner->GetCallbackList().FireOutput(text, 0);
    Wake();
    if (m_endWaker)
        m_endWaker();
}

int CZel104Sdl::Read(char* buffer, int length, int ms)
{
    const int count = m_stream.Recv(buffer, length, ms);
    // A shutdown of this side fails a receive too; that is no end from the master.
    if (count < 0 && !m_stream.GetHandle().IsShutDown())
        m_receiveEnded = true;
    return count;
}

int CZel104Sdl::GetReadDescriptor()
{
    return m_stream.GetHandle().GetSocket();
}

int CZel104Sdl::Write(const char* data, int length, int)
{
    return m_stream.SendAll(data, length, GetWriteTimeMs(), KeepWriting());
}

bool CZel104Sdl::HasReceiveEnded()
{
    // Latched here because once this side shuts the socket down, HasPeerClosed no longer shows the
    // master's close.
    if (!m_receiveEnded && m_stream.GetHandle().HasPeerClosed())
        m_receiveEnded = true;
    return m_receiveEnded;
}

}  // namespace Zel104
