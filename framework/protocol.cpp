/*
 * Implements CProtocol's run state and its neutral defaults. Start, Pause and Stop all go through
 * SetState, which fires the state's word to the callbacks and then stores the state. Start and
 * Stop then call the role's OnStart or OnStop, turning any exception into the last error text.
 * Retired objects collect in a list guarded by a mutex and are freed only by the destructor.
 * SendFrame, ReadFrame, CreateCmd and the other hooks answer zero, null or false (SendYkCmd
 * answers true) until a role overrides them.
 */
#include "framework/protocol.h"

#include <exception>
#include <new>

#include "framework/texts.h"

CProtocol::~CProtocol()
{
    // Frees in the order retired; each deleter deletes through the type that Retire was called
    // with.
    for (const auto& [object, deleter] : m_retired)
        deleter(object);
}

void CProtocol::RetireErased(void* object, Deleter deleter)
{
    // Retirements may come from several threads, so the list is changed only under its mutex.
    CScopedLock lock(m_retiredMutex);
    try {
        m_retired.emplace_back(object, deleter);
    } catch (const std::bad_alloc&) {
        // Without room to note it the object is kept for good: a task may still hold it.
    }
}

void CProtocol::Release()
{
    // Stop comes first so that OnStop runs while the object is still whole; on an object that is
    // already stopped, Stop does nothing.
    Stop();
    delete this;
}

const char* CProtocol::GetLastError()
{
    return m_lastError.c_str();
}

void CProtocol::SetLastError(std::string_view text)
{
    m_lastError = text;
}

int32_t CProtocol::SendFrame(CDataNode*, int32_t)
{
    return 0;
}

int32_t CProtocol::ReadFrame(ShardBufNode*, int32_t)
{
    return 0;
}

ICmd* CProtocol::CreateCmd(uint32_t, bool)
{
    return nullptr;
}

IFilter* CProtocol::CreateFilter(int32_t)
{
    return nullptr;
}

const char* CProtocol::GetCmdName(uint32_t, IParam**)
{
    return nullptr;
}

bool CProtocol::ExecCmd(uint32_t, IDevice*, IParam*)
{
    return false;
}

bool CProtocol::SendYkCmd(IDevice*, int32_t, int32_t, bool)
{
    return true;
}

void CProtocol::ReportYcChange(IDevice*, int32_t, double) {}

void CProtocol::ReportYxChange(IDevice*, int32_t, bool, const CTimeVal*) {}

bool CProtocol::SetState(RunState state)
{
    // The status text fires before the store, so a callback that calls GetState still reads the
    // old state.
    const int32_t current = m_state.load();
    if (current == state)
        return false;
    switch (state) {
    case kStateStopped:
        m_callbacks.FireStatusText(FwText::kStop);
        break;
    case kStateRunning:
        // Start from paused goes through Pause(false) and arrives here with current paused, which
        // picks kResume; from stopped it picks kStart.
        m_callbacks.FireStatusText(current == kStatePaused ? FwText::kResume : FwText::kStart);
        break;
    case kStatePaused:
        m_callbacks.FireStatusText(FwText::kPause);
        break;
    }
    m_state.store(state);
    return true;
}

RunState CProtocol::GetState()
{
    return RunState(m_state.load());
}

bool CProtocol::Start()
{
    if (GetState() == kStatePaused)
        return Pause(false);
    // SetState fails only when the state is already running, so a second Start reports success
    // without calling OnStart again.
    if (!SetState(kStateRunning))
        return true;
    bool started = false;
    try {
        started = OnStart();
    } catch (const std::exception& e) {
        // Nothing thrown may reach the host.
        SetLastError(e.what());
    }
    // A false return and an exception both end below: the state goes back to stopped, which fires
    // kStop, and OnStop is not called.
    if (started)
        return true;
    SetState(kStateStopped);
    return false;
}

bool CProtocol::Pause(bool pause)
{
    // Pausing and resuming open nothing, so a stopped object stays stopped.
    if (GetState() == kStateStopped)
        return false;
    // Pause(true) on a paused object returns false, because SetState sees no change.
    return SetState(pause ? kStatePaused : kStateRunning);
}

void CProtocol::Stop()
{
    // Only a call that actually moves the state to stopped runs OnStop, so a Stop followed by
    // Release closes the role once.
    if (!SetState(kStateStopped))
        return;
    try {
        OnStop();
    } catch (const std::exception& e) {
        SetLastError(e.what());
    }
}

bool CProtocol::AddCallback(ICallback* callback)
{
    return m_callbacks.Add(callback);
}

bool CProtocol::RemoveCallback(ICallback* callback)
{
    return m_callbacks.Remove(callback);
}
