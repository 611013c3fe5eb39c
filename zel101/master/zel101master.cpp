/*
 * Builds the master station around a port server and a session list. OnStart opens the server,
 * whose callbacks OnOpenPort and OnClosePort add a started CZel101Mal for each opened port and
 * remove it once the port closes. OnStop and the destructor stop every session before closing the
 * server. Frame reads and immediate commands go to the first session, while frame sends,
 * telecontrol commands and device removal go to each session. CreateCmd and GetCmdName only build
 * templates and names and touch no session.
 */
#include "zel101/master/zel101master.h"

#include "framework/param.h"
#include "zel101/asdu/asdunames.h"
#include "zel101/asdu/controlasdu.h"
#include "zel101/queue/groupcallaction.h"
#include "zel101/asdu/texts.h"
#include "zel101/frame/texts101.h"
#include "zel101/asdu/monitorasdu.h"
#include "zel101/master/zel101cmd.h"
#include "zel101/frame/zel101frame.h"
#include "zel101/link/zel101link.h"

namespace Zel101 {

// Each session's link task reads its port and waits on the port's socket between frames,
// so an accepted connection needs no reader thread of its own.
CZel101Master::CZel101Master()
{
    m_server.SetReaderlessSessions(true);
    // The link layer takes the send interval as milliseconds for its pacing, and the no-response
    // interval as seconds: it multiplies that by 1000 for its reply time-out, so 3 gives 3000 ms.
    m_sendInterval = 200;
    m_longNoResponseInterval = 3;
}

CZel101Master::~CZel101Master()
{
    // Released objects were stopped already; anything else must not leave tasks behind.
    m_sessions.StopAll();
    m_server.Close();
}

IParam* CZel101Master::CreateParam()
{
    CParam* root = new CParam(Text::kCommRoot);
    root->AttachChild(m_portParam.CreateParam());
    IParam* protocol = root->AddGroup(Text::kProtocolGroup);
    protocol->AddChild(Text::kBalanced, ParamValue::FromBool(m_config.m_balanced));
    protocol->AddChild(MasterText::kSendInterval, ParamValue::FromDword(m_sendInterval));
    protocol->AddChild(MasterText::kLongNoResponse, ParamValue::FromDword(m_longNoResponseInterval));
    AddLengthParams(protocol);
    return root;
}

int CZel101Master::GetSessionCount()
{
    return m_sessions.GetCount();
}

CZel101MDev* CZel101Master::FindDevice(IDevice* device)
{
    if (device == nullptr)
        return nullptr;
    // Asks the device manager for index 0, 1, 2 and so on until it returns null (the end of its
    // list) or the very object given; an IDevice that is none of these objects runs to the end and
    // yields null.
    for (int32_t i = 0;; ++i) {
        CZel101MDev* held = GetDeviceMgr().GetDevice(i);
        if (held == nullptr || held == device)
            return held;
    }
}

int32_t CZel101Master::SendFrame(CDataNode* frame, int32_t)
{
    return m_sessions.SendToAll(frame);
}

int32_t CZel101Master::ReadFrame(ShardBufNode* out, int32_t timeout)
{
    if (out == nullptr)
        return 0;
    CZel101Frame frame(&m_config);
    // The frame decodes with the master's own settings; WithFirst gives false when no session is
    // open, and a read result of zero or less counts as none.
    const auto read = [&](CZel101Mal& session) { return session.GetLink().ReadFrame(frame, timeout) > 0; };
    if (!m_sessions.WithFirst(read, false))
        return 0;
    // Only a frame actually read is encoded, so out is untouched whenever 0 is returned.
    frame.Encode(*out);
    return int32_t(out->GetLength());
}

ICmd* CZel101Master::CreateCmd(uint32_t type, bool primary)
{
    const ProtocolConfig* config = &m_config;
    Zel101Cmd* command = nullptr;
    if (!primary) {
        switch (type) {
        case 0: return new Zel101Cmd(config, LinkFunction::kAck);
        case 1: return new Zel101Cmd(config, LinkFunction::kNack);
        case 2: return new TZel101Cmd<YXAsdu<TypeId::kSinglePoint>>(config);
        case 3: return new TZel101Cmd<YXAsdu<TypeId::kSinglePointCp56>>(config);
        case 4: return new TZel101Cmd<YCAsdu<TypeId::kNormalised>>(config);
        default: return nullptr;
        }
    }
    switch (type) {
    case 0: command = new Zel101Cmd(config, LinkFunction::kRequestLinkStatus); break;
    case 1: command = new Zel101Cmd(config, LinkFunction::kResetRemoteLink); break;
    case 2: command = new TZel101Cmd<ResetAsdu>(config); break;
    case 3: command = new Zel101Cmd(config, LinkFunction::kRequestClass1); break;
    case 4: command = new Zel101Cmd(config, LinkFunction::kRequestClass2); break;
    case 5: command = new TZel101Cmd<GICallAsdu>(config); break;
    case 6: command = new TZel101Cmd<YKCSOAsdu>(config); break;
    case 7: command = new TZel101Cmd<GroupCallAsdu>(config, Text::kGroupCall); break;
    case 8: command = new TZel101Cmd<SynClockAsdu>(config); break;
    case 9: command = new TZel101Cmd<DelayGetAsdu>(config); break;
    case 10: command = new TZel101Cmd<DelayGetAsdu>(config, MasterText::kDelayTransmission); break;
    case 11: command = new TZel101Cmd<TestAsdu>(config); break;
    default: return nullptr;
    }
    // Each control-direction template is a primary frame from the master: DIR 0, PRM 1, with FCB
    // starting at 1; monitor-direction ones above keep the control field their constructors give.
    command->m_control.m_dir = 0;
    command->m_control.m_prm = 1;
    command->m_control.m_fcb = 1;
    return command;
}

const char* CZel101Master::GetCmdName(uint32_t type, IParam** param)
{
    const char* name = nullptr;
    switch (type) {
    case kCmdGeneralCall: name = MasterText::kGeneralCall; break;
    case kCmdClockSync: name = MasterText::kClockSync; break;
    case kCmdTest: name = MasterText::kTestCommand; break;
    case kCmdResetProcess: name = MasterText::kResetProcess; break;
    case kCmdGroupCall: name = Text::kGroupCall; break;
    default: return nullptr;
    }
    // Only the group call has a parameter node: a freshly allocated GroupCallAction handed to the
    // caller. For the other commands *param is set to null, so the caller never keeps an earlier
    // value.
    if (param != nullptr)
        *param = type == kCmdGroupCall ? new GroupCallAction : nullptr;
    return name;
}

bool CZel101Master::ExecCmd(uint32_t type, IDevice* device, IParam* param)
{
    CZel101MDev* target = FindDevice(device);
    // Types above 4 are refused here, so the switch's default branch below is reached only by the
    // group call, whose group was checked not to be null.
    if (target == nullptr || type > kCmdGroupCall)
        return false;
    const auto* group = dynamic_cast<const GroupCallAction*>(param);
    if (type == kCmdGroupCall && group == nullptr)
        return false;
    const auto run = [&](CZel101Mal& session) {
        const int32_t flags = CZel101Mal::kImmediateFlags;
        switch (type) {
        case kCmdGeneralCall: return session.RequestGeneralCall(target, flags);
        case kCmdClockSync: return session.RequestClockSync(target, flags);
        case kCmdTest: return session.SendTest(target, flags);
        case kCmdResetProcess: return session.SendResetProcess(target, flags);
        default: return session.RequestGroupCall(target, group->GetGroup(), flags);
        }
    };
    // Only the first session runs the command; with no session open the result is false.
    return m_sessions.WithFirst(run, false);
}

bool CZel101Master::SendYkCmd(IDevice* device, int32_t number, int32_t action, bool close)
{
    CZel101MDev* target = FindDevice(device);
    if (target == nullptr)
        return false;
    bool result = false;
    // Each session overwrites result, so the last one's answer is returned, and false when no
    // session is open.
    m_sessions.ForEach([&](CZel101Mal& session) { result = session.SendYkCmd(target, number, action, close); });
    return result;
}

bool CZel101Master::RemoveDevice(IDevice* device)
{
    // The device is looked up first, so a device of another master is refused before the base
    // removal; the sessions forget it only once that removal succeeded.
    CZel101MDev* removed = FindDevice(device);
    if (removed == nullptr || !TZel101Protocol::RemoveDevice(device))
        return false;
    m_sessions.ForEach([removed](CZel101Mal& session) { session.PurgeDevice(removed); });
    return true;
}

bool CZel101Master::OnOpenPort(CIOPortI* port, const std::string& text)
{
    auto session = std::make_unique<CZel101Mal>();
    // A session whose start failed is stopped at once, so whichever of its link, receive or step
    // tasks did start ends before it is destroyed.
    if (!session->Start(this, port)) {
        session->Stop();
        return false;
    }
    return m_sessions.Add(std::move(session), [&] {
        // A stop that has already stopped the sessions would never see this one, and the
        // port server's close would delete its port under it.
        if (GetState() == kStateStopped)
            return false;
        GetCallbackList().FireStatusText(text);
        return true;
    });
}

void CZel101Master::OnClosePort(CIOPortI* port)
{
    m_sessions.Remove(port, [this](CZel101Mal& session) {
        // What the outstation sent before its close reaches the points.
        session.ApplyPending();
        GetCallbackList().FireStatusText(Text::kSessionClosed);
    });
}

bool CZel101Master::OpenPortServer(std::string& error)
{
    if (m_server.Start(this, m_portParam))
        return true;
    // The server's error text is copied out only on failure; on success error is left as it was.
    error = m_server.GetErrorText();
    return false;
}

bool CZel101Master::OnStart()
{
    std::string error;
    if (OpenPortServer(error))
        return true;
    // Whatever opened before the failure is closed again, as a stop does.
    m_sessions.StopAll();
    m_server.Close();
    SetLastError(error);
    return false;
}

void CZel101Master::OnStop()
{
    m_sessions.StopAll();
    m_server.Close();
}

}  // namespace Zel101
