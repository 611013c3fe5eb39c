#include "zel104/slave/zel104slave.h"

#include "Tool/IOPort/iotexts.h"
#include "Tool/Socket/socketerror.h"
#include "Tool/TaskPool/taskthreadpool.h"
#include "framework/param.h"
#include "framework/paramrange.h"
#include "zel101/asdu/asdunames.h"
#include "zel101/asdu/lengthparams.h"
#include "zel101/asdu/texts.h"
#include "zel104/frame/texts104.h"
#include "zel104/frame/zel104frame.h"

#include <sys/epoll.h>

#include <algorithm>

namespace Zel104 {

namespace {

// The longest the accept task stays parked, so that ended connections go soon; also the
// pause of a paused slave's accept task.
constexpr int kAcceptWaitMs = 100;
// The most masters one run of the accept task takes.
constexpr int kAcceptsPerRun = 16;
// How long the accept task waits after an accept that found no descriptor, unless a
// connection ends first.
constexpr int kDescriptorWaitMs = 1000;
// The longest a read of the host waits at a time, so that a stop ends it.
constexpr int kReadSliceMs = 200;

}  // namespace

CZel104Slave::CZel104Slave() = default;

// Release stops the object first, so no connection is left here.
CZel104Slave::~CZel104Slave() = default;

IParam* CZel104Slave::CreateParam()
{
    CParam* root = new CParam(Zel101::Text::kCommRoot);
    IParam* port = root->AddGroup(Text::kPortGroup);
    port->AddChild(SlaveText::kLocalIp, ParamValue::FromString(m_localIp), nullptr);
    SetPortRange(port->AddChild(Text::kPortNumber, ParamValue::FromInt(m_port), nullptr));
    IParam* protocol = root->AddGroup(Zel101::Text::kProtocolGroup);
    protocol->AddChild(Zel101::SlaveText::kYcDataType, ParamValue::FromInt(m_ycDataType),
                       Zel101::SlaveText::kYcDataTypes);
    Zel101::AddAsduLengthParams(protocol, GetConfig());
    return root;
}

int32_t CZel104Slave::SendFrame(CDataNode* frame, int32_t)
{
    return m_connections.SendToAll(frame);
}

int32_t CZel104Slave::ReadFrame(ShardBufNode* out, int32_t timeout)
{
    if (out == nullptr)
        return 0;
    CZel104Frame frame(&GetConfig());
    const auto read = [&](CZel104Sal& connection) {
        int result = 0;
        int left = timeout;
        do {
            const int slice = left < 0 || left > kReadSliceMs ? kReadSliceMs : left;
            result = connection.GetLink().ReadFrame(frame, slice);
            if (left > 0)
                left -= std::min(left, slice);
        } while (result == 0 && left != 0 && GetState() != kStateStopped);
        return result;
    };
    if (m_connections.WithFirst(read, 0) <= 0)
        return 0;
    out->Clear();
    frame.Encode(*out);
    return int32_t(out->GetLength());
}

bool CZel104Slave::RemoveDevice(IDevice* device)
{
    // The connections' lock is held from before the station leaves the list until every
    // connection has forgotten it, so that none makes its queues again meanwhile.
    return m_connections.WithSessions([&](const auto& connections) {
        if (!CZel104Protocol::RemoveDevice(device))
            return false;
        for (const std::unique_ptr<CZel104Sal>& connection : connections)
            connection->PurgeStation(device);
        return true;
    });
}

void CZel104Slave::ReportYcChange(IDevice* device, int32_t number, double value)
{
    m_connections.ForEach([&](CZel104Sal& connection) { connection.ReportYc(device, number, value); });
}

void CZel104Slave::ReportYxChange(IDevice* device, int32_t number, bool state, const CTimeVal* time)
{
    m_connections.ForEach([&](CZel104Sal& connection) { connection.ReportYx(device, number, state, time); });
}

std::vector<IDevice*> CZel104Slave::GetStations()
{
    std::vector<IDevice*> stations;
    for (CZel104Dev* station = GetDeviceMgr().NextDevice(nullptr); station != nullptr;
         station = GetDeviceMgr().NextDevice(station))
        stations.push_back(station);
    return stations;
}

bool CZel104Slave::HasStation(IDevice* station)
{
    const std::vector<IDevice*> stations = GetStations();
    return std::find(stations.begin(), stations.end(), station) != stations.end();
}

IDevice* CZel104Slave::FindStation(uint32_t commonAddress)
{
    return GetDeviceMgr().FindByCommonAddress(commonAddress);
}

int32_t CZel104Slave::GetMeasuredType() const
{
    return m_ycDataType == 0 ? Zel101::TypeId::kNormalised : Zel101::TypeId::kShortFloat;
}

int CZel104Slave::GetConnectionCount()
{
    return m_connections.GetCount();
}

int CZel104Slave::GetListeningPort() const
{
    sockaddr_in local{};
    if (!m_listener.IsValid() || !m_listener.GetLocalAddress(&local))
        return 0;
    return ntohs(local.sin_port);
}

bool CZel104Slave::OnStart()
{
    const sockaddr_in local = LibSocket::MakeAddress(m_localIp, m_port);
    if (!m_listener.Listen(local)) {
        SetLastError(LibSocket::ListenErrorText(local));
        return false;
    }
    if (m_acceptTask.Start(this, &CZel104Slave::RunAccept, m_pool))
        return true;
    m_listener.Close();
    return false;
}

void CZel104Slave::OnStop()
{
    m_listener.Shutdown();
    m_acceptTask.Stop();
    m_connections.StopAll();
    m_listener.Close();
}

bool CZel104Slave::RunAccept()
{
    RemoveDeadConnections();
    if (GetState() != kStateRunning) {
        m_acceptTask.Park(kAcceptWaitMs);
        return true;
    }
    // Those waiting are taken; then the task parks until the next master comes, and looks
    // for ended connections meanwhile. Without a descriptor for the next one, the master
    // stays in the backlog and the listener ready: the task waits instead until a
    // connection ends (OnConnectionEnded) or for the accept period.
    bool starved = false;
    if (Accept(starved) < kAcceptsPerRun) {
        if (starved)
            m_acceptTask.Park(kDescriptorWaitMs);
        else
            m_acceptTask.Park(kAcceptWaitMs, m_listener.GetHandle().GetSocket(), EPOLLIN);
    }
    return true;
}

void CZel104Slave::OnConnectionEnded()
{
    m_acceptTask.Wake();
}

void CZel104Slave::RemoveDeadConnections()
{
    m_connections.RemoveIf([](CZel104Sal& connection) { return !connection.IsRunning(); });
}

int CZel104Slave::Accept(bool& starved)
{
    starved = false;
    for (int i = 0; i < kAcceptsPerRun; ++i) {
        LibSocket::OvTcpStream stream;
        if (!m_listener.Accept(stream, 0)) {
            starved = LibSocket::IsOutOfResources(LibSocket::GetLastSocketError());
            return i;
        }
        StartConnection(stream);
    }
    return kAcceptsPerRun;
}

void CZel104Slave::StartConnection(LibSocket::OvTcpStream& stream)
{
    stream.GetHandle().SetNoDelay();
    auto connection = std::make_unique<CZel104Sal>(stream);
    connection->GetLink().SetParams(m_linkParams);
    CZel104Sal* started = connection.get();
    const std::string text = IoText::kSessionCreated + LibSocket::AddressText(stream.GetPeerAddress());
    m_connections.Add(std::move(connection), [&] {
        // A stop that has already stopped the connections would never see this one.
        if (GetState() == kStateStopped)
            return false;
        // Started in the list's lock: a point that changes once the master may have seen
        // its first frame is reported to it.
        if (!started->Start(this, m_pool))
            return false;
        GetCallbackList().FireStatusText(text);
        return true;
    });
}

}  // namespace Zel104
