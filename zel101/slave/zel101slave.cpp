#include "zel101/slave/zel101slave.h"

#include "framework/param.h"
#include "zel101/frame/texts101.h"
#include "zel101/frame/zel101frame.h"

#include <algorithm>

namespace Zel101 {

namespace {

// The longest a read of the host waits at a time, so that a stop ends it.
constexpr int kReadSliceMs = 200;

}  // namespace

CZel101SDev::~CZel101SDev() = default;

// Each session's link task reads its port and waits on the port's socket between frames,
// so an accepted connection needs no reader thread of its own.
CZel101Slave::CZel101Slave()
{
    m_server.SetReaderlessSessions(true);
}

// Release stops the object first, so no session is left here.
CZel101Slave::~CZel101Slave() = default;

IParam* CZel101Slave::CreateParam()
{
    CParam* root = new CParam(Text::kCommRoot);
    root->AttachChild(m_port.CreateParam());
    IParam* protocol = root->AddGroup(Text::kProtocolGroup);
    protocol->AddChild(SlaveText::kYcDataType, ParamValue::FromInt(m_ycDataType), SlaveText::kYcDataTypes);
    AddLengthParams(protocol);
    protocol->AddChild(Text::kBalanced, ParamValue::FromBool(m_config.m_balanced));
    return root;
}

int32_t CZel101Slave::SendFrame(CDataNode* frame, int32_t)
{
    return m_sessions.SendToAll(frame);
}

int32_t CZel101Slave::ReadFrame(ShardBufNode* out, int32_t timeout)
{
    if (out == nullptr)
        return 0;
    CZel101Frame frame(&m_config);
    const auto read = [&](CZel101Sal& session) {
        // A long or unlimited wait goes in slices, each ended by a stop of this object.
        int result = 0;
        int left = timeout;
        do {
            const int slice = left < 0 || left > kReadSliceMs ? kReadSliceMs : left;
            result = session.GetLink().ReadFrame(frame, slice);
            if (left > 0)
                left -= std::min(left, slice);
        } while (result == 0 && left != 0);
        return result;
    };
    if (m_sessions.WithFirst(read, 0) <= 0)
        return 0;
    out->Clear();
    frame.Encode(*out);
    return int32_t(out->GetLength());
}

bool CZel101Slave::RemoveDevice(IDevice* device)
{
    // The sessions' lock is held from before the device leaves the list until every
    // session has forgotten it, so that no session makes its context again meanwhile.
    return m_sessions.WithSessions([&](const auto& sessions) {
        if (!TZel101Protocol::RemoveDevice(device))
            return false;
        for (const std::unique_ptr<CZel101Sal>& session : sessions)
            session->PurgeDevice(device);
        return true;
    });
}

void CZel101Slave::ReportYcChange(IDevice* device, int32_t number, double value)
{
    m_sessions.ForEach([&](CZel101Sal& session) { session.OnYcChanged(device, number, value); });
}

void CZel101Slave::ReportYxChange(IDevice* device, int32_t number, bool state, const CTimeVal* time)
{
    m_sessions.ForEach([&](CZel101Sal& session) { session.OnYxChanged(device, number, state, time); });
}

bool CZel101Slave::HasDevice(IDevice* device)
{
    return device != nullptr && GetDeviceMgr().FindOrCreateDevice(device->GetAddress(), 0) == device;
}

int CZel101Slave::GetSessionCount()
{
    return m_sessions.GetCount();
}

bool CZel101Slave::OnOpenPort(CIOPortI* port, const std::string& text)
{
    auto session = std::make_unique<CZel101Sal>();
    CZel101Sal* opened = session.get();
    return m_sessions.Add(std::move(session), [&] {
        // A stop that has already stopped the sessions would never see this one.
        if (GetState() == kStateStopped)
            return false;
        // Opened in the list's lock: a point that changes once the master may have seen
        // its first answer is reported to it.
        if (!opened->Open(this, port))
            return false;
        GetCallbackList().FireStatusText(text);
        return true;
    });
}

void CZel101Slave::OnClosePort(CIOPortI* port)
{
    m_sessions.Remove(port, [this](CZel101Sal&) { GetCallbackList().FireStatusText(Text::kSessionClosed); });
}

bool CZel101Slave::OnStart()
{
    if (m_server.Start(this, m_port))
        return true;
    const std::string reason = m_server.GetErrorText();
    OnStop();
    SetLastError(reason);
    return false;
}

void CZel101Slave::OnStop()
{
    m_sessions.StopAll();
    m_server.Close();
}

}  // namespace Zel101
