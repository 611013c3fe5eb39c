/*
 * Implements the master's link over a TCP client. Open dials the outstation, reports a failure to
 * the owner, and only then hands over to the link's own Open. After a loss, the link calls
 * Connect, which waits the reconnect pause on a condition variable and dials again. Stop sets
 * m_closing under the pause mutex, wakes that wait and aborts the port before the link stops and
 * the port closes. Read, Write and HasReceiveEnded pass straight to the port.
 */
#include "zel104/master/zel104mdl.h"

#include "framework/param.h"
#include "framework/paramrange.h"
#include "zel104/frame/texts104.h"

#include <chrono>

namespace Zel104 {

namespace {

// The timers are unsigned in the settings tree and in the link.
ParamValue DwordBinding(uint32_t& value)
{
    // The tree gets the field's address, its size of 4 octets and the dword tag, so an edit lands
    // in the timer itself.
    return ParamValue(&value, int32_t(sizeof value), kTagDword);
}

}  // namespace

CZel104Mdl::CZel104Mdl(CIntervalTimer::NowSource now) : CZel104Link(std::move(now))
{
    // The port's reader thread wakes the receive task when octets come.
    m_port.SetReceiveWaker([this] { WakeReceive(); });
    SetInputWakes();
}

CZel104Mdl::~CZel104Mdl()
{
    Stop();
}

bool CZel104Mdl::Open(CZel104Protocol* owner)
{
    // A previous Stop left m_closing set and the port aborted. Both are cleared first; otherwise
    // Connect's pause predicate would be true at once and every reconnect would give up.
    m_closing = false;
    m_port.Abort(false);
    if (!Dial()) {
        // The message names the address and port; the socket's reason is appended in brackets only
        // when it has text.
        std::string text = FormatString(Text::kConnectFailed, m_ip.c_str(), int(m_portNumber));
        const std::string reason = CTcpClient::GetErrorText();
        if (!reason.empty())
            text += Text::kReasonOpen + reason + Text::kReasonClose;
        if (owner != nullptr)
            owner->SetLastError(text);
        return false;
    }
    return CZel104Link::Open(owner);
}

void CZel104Mdl::Stop()
{
    {
        // m_closing is set under the pause mutex before notify_all, so a Connect that is between
        // checking its predicate and starting to wait cannot miss the wake-up and sleep the full
        // pause.
        std::lock_guard<std::mutex> lock(m_pauseMutex);
        m_closing = true;
    }
    m_pause.notify_all();
    RequestStop();
    // Gives up a connect in progress or about to begin on a link task, so that the stop
    // below waits no longer.
    m_port.Abort();
    CZel104Link::Stop();
    // The port closes only after the link tasks that read and write it have stopped.
    m_port.Close();
}

void CZel104Mdl::AddParams(IParam* root)
{
    // The parameters come by reference, so the timers and K and W below bind to the values the
    // link itself uses.
    LinkParams& params = EditParams();
    IParam* group = root->AddGroup(Text::kPortGroup);
    group->AddChild(Text::kRemoteIp, ParamValue::FromString(m_ip));
    SetPortRange(group->AddChild(Text::kPortNumber, ParamValue::FromInt(m_portNumber)));
    group->AddChild(Text::kT0, DwordBinding(params.m_t0));
    group->AddChild(Text::kT1, DwordBinding(params.m_t1));
    group->AddChild(Text::kT2, DwordBinding(params.m_t2));
    group->AddChild(Text::kT3, DwordBinding(params.m_t3));
    group->AddChild(Text::kT4, DwordBinding(params.m_t4));
    group->AddChild(Text::kK, ParamValue::FromInt(params.m_k));
    group->AddChild(Text::kW, ParamValue::FromInt(params.m_w));
}

bool CZel104Mdl::Dial()
{
    m_port.Close();
    // A connection on which no-delay cannot be set counts as a failed dial.
    return m_port.Connect(m_ip, m_portNumber) && m_port.SetNoDelay();
}

bool CZel104Mdl::Connect()
{
    m_port.Close();
    {
        std::unique_lock<std::mutex> lock(m_pauseMutex);
        // The wait returns true as soon as m_closing is set, ending the pause with no dial. With
        // no stop it returns false after kReconnectPauseMs (1000 ms), and the dial follows.
        if (m_pause.wait_for(lock, std::chrono::milliseconds(kReconnectPauseMs), [this] { return m_closing.load(); }))
            return false;
    }
    return Dial();
}

bool CZel104Mdl::StartTransfer()
{
    return SendStartDt(false);
}

void CZel104Mdl::OnLinkError(const std::string& text)
{
    // Link errors become output lines of the owning protocol; with no owner they are dropped.
    if (CZel104Protocol* owner = GetProtocol())
        owner->GetCallbackList().FireOutput(text.c_str(), 0);
}

int CZel104Mdl::Read(char* buffer, int length, int ms)
{
    return m_port.Read(buffer, length, ms);
}

int CZel104Mdl::Write(const char* data, int length, int)
{
    // The ms argument is not used: the time comes from GetWriteTimeMs, and KeepWriting lets a stop
    // end the wait.
    return m_port.WriteAll(data, length, GetWriteTimeMs(), KeepWriting());
}

bool CZel104Mdl::HasReceiveEnded()
{
    return m_port.HasReceiveEnded();
}

}  // namespace Zel104
