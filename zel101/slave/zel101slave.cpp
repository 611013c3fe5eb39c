#include "zel101/slave/zel101slave.h"

#include "framework/param.h"
#include "zel101/frame/texts101.h"
#include "zel101/frame/zel101frame.h"
#include "zel101/slave/zel101sal.h"

#include <algorithm>

namespace Zel101 {

namespace {

// The longest a read of the host waits at a time, so that a stop ends it.
constexpr int kReadSliceMs = 200;

}  // namespace

CZel101SDev::~CZel101SDev() = default;

CZel101Slave::CZel101Slave() = default;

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
    if (frame == nullptr || frame->GetLength() == 0)
        return 0;
    CScopedLock lock(m_sessionMutex);
    int32_t result = 0;
    for (const std::unique_ptr<CZel101Sal>& session : m_sessions)
        result = session->GetLink().SendRaw(*frame);
    return result;
}

int32_t CZel101Slave::ReadFrame(ShardBufNode* out, int32_t timeout)
{
    if (out == nullptr)
        return 0;
    CZel101Frame frame(&m_config);
    CScopedLock lock(m_sessionMutex);
    if (m_sessions.empty())
        return 0;
    CZel101Sdl& link = m_sessions.front()->GetLink();
    // A long or unlimited wait goes in slices, each ended by a stop of this object.
    int result = 0;
    int left = timeout;
    do {
        const int slice = left < 0 || left > kReadSliceMs ? kReadSliceMs : left;
        result = link.ReadFrame(frame, slice);
        if (left > 0)
            left -= std::min(left, slice);
    } while (result == 0 && left != 0);
    if (result <= 0)
        return 0;
    out->Clear();
    frame.Encode(*out);
    return int32_t(out->GetLength());
}

bool CZel101Slave::RemoveDevice(IDevice* device)
{
    CScopedLock lock(m_sessionMutex);
    if (!TZel101Protocol::RemoveDevice(device))
        return false;
    for (const std::unique_ptr<CZel101Sal>& session : m_sessions)
        session->PurgeDevice(device);
    return true;
}

void CZel101Slave::ReportYcChange(IDevice* device, int32_t number, double value)
{
    CScopedLock lock(m_sessionMutex);
    for (const std::unique_ptr<CZel101Sal>& session : m_sessions)
        session->OnYcChanged(device, number, value);
}

void CZel101Slave::ReportYxChange(IDevice* device, int32_t number, bool state, const CTimeVal* time)
{
    CScopedLock lock(m_sessionMutex);
    for (const std::unique_ptr<CZel101Sal>& session : m_sessions)
        session->OnYxChanged(device, number, state, time);
}

bool CZel101Slave::HasDevice(IDevice* device)
{
    return device != nullptr && GetDeviceMgr().FindOrCreateDevice(device->GetAddress(), 0) == device;
}

int CZel101Slave::GetSessionCount()
{
    CScopedLock lock(m_sessionMutex);
    return int(m_sessions.size());
}

bool CZel101Slave::OnOpenPort(CIOPortI* port, const std::string& text)
{
    auto session = std::make_unique<CZel101Sal>();
    if (!session->Open(this, port)) {
        session->Stop();
        return false;
    }
    CScopedLock lock(m_sessionMutex);
    // A stop that has already stopped the sessions would never see this one.
    if (GetState() == kStateStopped) {
        session->Stop();
        return false;
    }
    GetCallbackList().FireStatusText(text);
    m_sessions.push_back(std::move(session));
    return true;
}

void CZel101Slave::OnClosePort(CIOPortI* port)
{
    CScopedLock lock(m_sessionMutex);
    const auto found = std::find_if(m_sessions.begin(), m_sessions.end(),
                                    [port](const std::unique_ptr<CZel101Sal>& s) { return s->GetLink().GetPort() == port; });
    if (found == m_sessions.end())
        return;
    GetCallbackList().FireStatusText(Text::kSessionClosed);
    (*found)->Stop();
    m_sessions.erase(found);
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
    {
        CScopedLock lock(m_sessionMutex);
        for (const std::unique_ptr<CZel101Sal>& session : m_sessions)
            session->ClosePort();
        for (const std::unique_ptr<CZel101Sal>& session : m_sessions)
            session->Stop();
        m_sessions.clear();
    }
    m_server.Close();
}

}  // namespace Zel101
