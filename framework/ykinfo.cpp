/*
 * Implements select-before-operate for a telecontrol point. Select, Execute and Cancel each ask
 * SendCommand first, which only a master protocol turns into a message. They then update the
 * select flags and timer, tell the host and raise an event. SetValue maps the host's value code
 * onto these steps, and GetValue encodes the pending select. m_lock guards the timer and the
 * checks that read it, but is not held while sending.
 */
#include "framework/ykinfo.h"

#include <utility>

#include "framework/device.h"
#include "framework/protocol.h"
#include "framework/texts.h"

YKInfo::YKInfo(std::string name, int32_t number) : CInfo(std::move(name), number) {}

bool YKInfo::GetProperty(int32_t, Variant*)
{
    return false;
}

bool YKInfo::SetProperty(int32_t, const Variant*)
{
    return false;
}

Variant YKInfo::GetValue()
{
    CScopedLock lock(m_lock);
    // Decoded from the code: 257 is a pending close select, 256 a pending open one. A select whose
    // time has run out reads as the current state, though m_selected stays set until Execute,
    // Cancel or the next Select clears it.
    if (m_selected.load() && m_selectTimer.IsEnabled() && !m_selectTimer.IsDue())
        return Variant::FromInt(256 + (m_selectedClose.load() ? 1 : 0));
    return Variant::FromInt(m_current.load() ? 1 : 0);
}

bool YKInfo::SetValue(const Variant* value)
{
    int32_t code = 0;
    if (value == nullptr || value->ToInt32(code) != VarResult::Ok)
        return false;
    // For 262, 262 % 256 is 6 and 262 > 256, so an execute in the close direction; 6 alone is an
    // open execute, and 256 is step 0, accepted with nothing done.
    const bool close = code > 256;
    switch (code % 256) {
    case kSelect:
        return Select(close, nullptr);
    case kExecute:
        return Execute(close, nullptr);
    case kCancel:
        return Cancel(nullptr);
    default:
        return true;
    }
}

void YKInfo::NotifyChanged(bool)
{
    FireInfoChg(kKind);
}

bool YKInfo::SendCommand(int32_t action, bool close)
{
    CProtocol* protocol = GetProtocol();
    if (protocol == nullptr || protocol->GetKind() != kProtocolMaster)
        return true;
    return protocol->SendYkCmd(GetOwner(), GetAddress(), action, close);
}

bool YKInfo::Select(bool close, const CTimeVal* time)
{
    // Cleared before sending, so a failed send leaves no select pending, an earlier one included.
    m_selected.store(false);
    if (!SendCommand(kSelect, close))
        return false;
    {
        CScopedLock lock(m_lock);
        m_selected.store(true);
        m_selectedClose.store(close);
        m_selectTimer.Start(kSelectTimeout, true, true, false);
    }
    NotifyChanged(true);
    RaiseText(kEventYkSelect, time, close ? FwText::kYkSelectClose : FwText::kYkSelectOpen);
    return true;
}

bool YKInfo::Execute(bool close, const CTimeVal* time)
{
    {
        CScopedLock lock(m_lock);
        if (!m_selected.load())
            return false;
        if (!m_selectTimer.IsEnabled() || m_selectTimer.IsDue() || close != m_selectedClose.load()) {
            m_selected.store(false);
            return false;
        }
    }
    if (!SendCommand(kExecute, close)) {
        m_selected.store(false);
        return false;
    }
    // Equal to close, which the check above required.
    const bool direction = m_selectedClose.load();
    m_current.store(direction);
    NotifyChanged(true);
    RaiseText(kEventYkExecute, time, direction ? FwText::kYkExecuteClose : FwText::kYkExecuteOpen);
    CScopedLock lock(m_lock);
    m_selectTimer.Stop();
    m_selected.store(false);
    return true;
}

bool YKInfo::Cancel(const CTimeVal* time)
{
    m_selected.store(false);
    const bool current = m_current.load();
    if (!SendCommand(kCancel, current))
        return false;
    {
        CScopedLock lock(m_lock);
        m_selectedClose.store(current);
        m_selectTimer.Stop();
    }
    NotifyChanged(true);
    RaiseText(kEventYkCancel, time, current ? FwText::kYkCancelClose : FwText::kYkCancelOpen);
    return true;
}

void YKInfo::SetClock(CIntervalTimer::NowSource now)
{
    CScopedLock lock(m_lock);
    m_selectTimer = CIntervalTimer(std::string(), std::move(now));
}

const char* YKInfo::GetPropertyCaption(int32_t, int32_t*)
{
    return nullptr;
}
