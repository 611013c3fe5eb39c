/*
 * Implements the telesignal point: property access by id, including two texts kept under m_lock,
 * and the state update path. SetValue and callers with a time go through UpdateValue, which stores
 * the raw state and tells the host through NotifyChanged; a slave is also sent the state with the
 * stored time. For a spontaneous change, UpdateValue then raises the alarm and sequence-of-events
 * events.
 */
#include "framework/yxinfo.h"

#include <utility>

#include "framework/callbacklist.h"
#include "framework/device.h"
#include "framework/protocol.h"
#include "framework/texts.h"

YXInfo::YXInfo(std::string name, int32_t number) : CInfo(std::move(name), number) {}

bool YXInfo::GetProperty(int32_t id, Variant* out)
{
    if (out == nullptr)
        return false;
    switch (id) {
    case kPropInvert:
        *out = SwitchValue(m_invert.load());
        return true;
    case kPropRiseText:
    case kPropFallText: {
        // The texts are plain strings, so they are copied only under m_lock, which SetProperty
        // also takes to replace them.
        CScopedLock lock(m_lock);
        *out = Variant::FromText(id == kPropRiseText ? m_riseText : m_fallText);
        return true;
    }
    case kPropCloseAlarm:
        *out = SwitchValue(m_closeAlarm.load());
        return true;
    case kPropOpenAlarm:
        *out = SwitchValue(m_openAlarm.load());
        return true;
    default:
        return false;
    }
}

bool YXInfo::SetProperty(int32_t id, const Variant* value)
{
    switch (id) {
    case kPropInvert:
        return value != nullptr && StoreSwitch(*value, m_invert);
    case kPropRiseText:
    case kPropFallText: {
        std::string text;
        // Any type that converts to text is accepted, a number being written in the C locale.
        if (value == nullptr || value->ToText(text) != VarResult::Ok)
            return false;
        CScopedLock lock(m_lock);
        (id == kPropRiseText ? m_riseText : m_fallText) = std::move(text);
        return true;
    }
    case kPropCloseAlarm:
        return value != nullptr && StoreSwitch(*value, m_closeAlarm);
    case kPropOpenAlarm:
        return value != nullptr && StoreSwitch(*value, m_openAlarm);
    default:
        return false;
    }
}

Variant YXInfo::GetValue()
{
    return Variant::FromInt(GetState() ? 1 : 0);
}

bool YXInfo::SetValue(const Variant* value)
{
    int32_t state = 0;
    if (value == nullptr || value->ToInt32(state) != VarResult::Ok)
        return false;
    return UpdateValue(state != 0, true, nullptr, true);
}

void YXInfo::NotifyChanged(bool report)
{
    CProtocol* protocol = FireInfoChg(kKind);
    if (report && protocol != nullptr && protocol->GetKind() == kProtocolSlave) {
        const CTimeVal time = GetTime();
        protocol->ReportYxChange(GetOwner(), GetAddress(), GetState(), &time);
    }
}

bool YXInfo::UpdateValue(bool state, bool spontaneous, const CTimeVal* time, bool soe)
{
    if (state == GetState())
        return false;
    // Stored inverted back so GetState returns state: with invert on, a close (true) is stored as
    // raw false, and false != true reads as true.
    m_raw.store(state != m_invert.load());
    const CTimeVal stamp = time != nullptr ? *time : CTimeVal();
    m_time.Store(stamp);
    // A non-spontaneous change still reaches the host but is not reported to a slave and raises no
    // event.
    NotifyChanged(spontaneous);
    if (!spontaneous)
        return true;
    if (m_closeAlarm.load() && state)
        RaiseText(kEventYxChange, &stamp, FwText::kYxClose);
    if (m_openAlarm.load() && !state)
        RaiseText(kEventYxChange, &stamp, FwText::kYxOpen);
    // The text built by SoeText lives until the end of the RaiseText statement, so its c_str stays
    // valid for the call.
    if (soe)
        RaiseText(kEventSoe, &stamp, SoeText(stamp, state).c_str());
    return true;
}

const char* YXInfo::GetPropertyCaption(int32_t id, int32_t* width)
{
    static const PropertyCaption kCaptions[] = {
        {kPropInvert, FwText::kCaptionInvert, 60},         {kPropRiseText, FwText::kCaptionRiseText, 100},
        {kPropFallText, FwText::kCaptionFallText, 100},    {kPropCloseAlarm, FwText::kCaptionCloseAlarm, 80},
        {kPropOpenAlarm, FwText::kCaptionOpenAlarm, 80},
    };
    return LookupCaption(kCaptions, id, width);
}
