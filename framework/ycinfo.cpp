/*
 * Implements the telemetry point: property access by id, value access through Variant, and the
 * update path. SetValue converts the host's Variant to a double for UpdateValue, which stores the
 * raw value and time, then calls NotifyChanged to tell the host and, on a slave, report the scaled
 * value. After that it checks the alarm switches. Each setting is a separate atomic, read afresh
 * at each use.
 */
#include "framework/ycinfo.h"

#include <cmath>
#include <utility>

#include "framework/device.h"
#include "framework/protocol.h"
#include "framework/texts.h"

YCInfo::YCInfo(std::string name, int32_t number) : CInfo(std::move(name), number) {}

bool YCInfo::GetProperty(int32_t id, Variant* out)
{
    if (out == nullptr)
        return false;
    switch (id) {
    case kPropCoefficient:
        *out = Variant::FromR8(m_coefficient.load());
        return true;
    case kPropDeadband:
        *out = Variant::FromR8(m_deadband.load());
        return true;
    case kPropUpper:
        *out = Variant::FromR8(m_upper.load());
        return true;
    case kPropLower:
        *out = Variant::FromR8(m_lower.load());
        return true;
    case kPropLimitAlarm:
        *out = SwitchValue(m_limitAlarm.load());
        return true;
    case kPropEqualValue:
        *out = Variant::FromR8(m_equalValue.load());
        return true;
    case kPropEqualAlarm:
        *out = SwitchValue(m_equalAlarm.load());
        return true;
    case kPropSuddenBand:
        *out = Variant::FromR8(m_suddenBand.load());
        return true;
    case kPropSuddenAlarm:
        *out = SwitchValue(m_suddenAlarm.load());
        return true;
    // The integer setting reads back as VT_INT and the flag as VT_BOOL, while the other numeric
    // settings read as VT_R8.
    case kPropIntSetting:
        *out = Variant::FromInt(m_intSetting.load());
        return true;
    case kPropFlagSetting:
        *out = Variant::FromBool(m_flagSetting.load());
        return true;
    default:
        return false;
    }
}

bool YCInfo::SetProperty(int32_t id, const Variant* value)
{
    // Each case checks value for null itself. The integer and flag settings convert by the
    // Automation rules, so 2.5 becomes 2 and 3.5 becomes 4, and a failed conversion leaves the
    // setting untouched.
    switch (id) {
    case kPropCoefficient:
        return value != nullptr && StoreDouble(*value, m_coefficient);
    case kPropDeadband:
        return value != nullptr && StoreDouble(*value, m_deadband);
    case kPropUpper:
        return value != nullptr && StoreDouble(*value, m_upper);
    case kPropLower:
        return value != nullptr && StoreDouble(*value, m_lower);
    case kPropLimitAlarm:
        return value != nullptr && StoreSwitch(*value, m_limitAlarm);
    case kPropEqualValue:
        return value != nullptr && StoreDouble(*value, m_equalValue);
    case kPropEqualAlarm:
        return value != nullptr && StoreSwitch(*value, m_equalAlarm);
    case kPropSuddenBand:
        return value != nullptr && StoreDouble(*value, m_suddenBand);
    case kPropSuddenAlarm:
        return value != nullptr && StoreSwitch(*value, m_suddenAlarm);
    case kPropIntSetting: {
        int32_t converted = 0;
        if (value == nullptr || value->ToInt32(converted) != VarResult::Ok)
            return false;
        m_intSetting.store(converted);
        return true;
    }
    case kPropFlagSetting: {
        bool converted = false;
        if (value == nullptr || value->ToBool(converted) != VarResult::Ok)
            return false;
        m_flagSetting.store(converted);
        return true;
    }
    default:
        return false;
    }
}

Variant YCInfo::GetValue()
{
    // Scaled at the time of the call, so a later coefficient change alters what this returns
    // without any update.
    return Variant::FromR8(GetScaledValue());
}

bool YCInfo::SetValue(const Variant* value)
{
    double raw = 0.0;
    // Text is read in the C locale, so "1.5" means 1.5 under any process locale; text that is not
    // a number stores nothing.
    if (value == nullptr || value->ToDouble(raw) != VarResult::Ok)
        return false;
    return UpdateValue(raw, nullptr);
}

void YCInfo::NotifyChanged(bool report)
{
    // The host hears of every call; only a slave protocol, and only when report is set, is sent
    // the scaled value.
    CProtocol* protocol = FireInfoChg(kKind);
    if (report && protocol != nullptr && protocol->GetKind() == kProtocolSlave)
        protocol->ReportYcChange(GetOwner(), GetAddress(), GetScaledValue());
}

double YCInfo::GetScaledValue() const
{
    return m_raw.load() * m_coefficient.load();
}

bool YCInfo::UpdateValue(double raw, const CTimeVal* time)
{
    const double coefficient = m_coefficient.load();
    // exchange stores the new raw value and yields the old one, and both are scaled by the
    // coefficient read now, so a coefficient change alone is no change. With coefficient 2 and
    // dead band 0.5, raw 10 to 10.2 moves the scaled value by 0.4, no change; 10 to 10.3 moves it
    // by 0.6, a change.
    const double old = m_raw.exchange(raw) * coefficient;
    const double scaled = raw * coefficient;
    const CTimeVal stamp = time != nullptr ? *time : CTimeVal();
    m_time.Store(stamp);
    // Compared in double: a change below 1.0 counts, and a difference that is not a
    // number (a NaN or two equal infinities) is no change.
    const bool changed = std::fabs(old - scaled) > m_deadband.load();
    // Called whether or not the value changed, so the host always sees the new value; changed only
    // decides whether a slave reports it.
    NotifyChanged(changed);
    if (!changed)
        return true;
    // Each alarm is tested on its own, so one update can raise more than one event, all stamped
    // with the same time.
    if (m_limitAlarm.load() && scaled > m_upper.load())
        RaiseText(kEventYcAlarm, &stamp, FwText::kYcOverUpper);
    if (m_limitAlarm.load() && scaled < m_lower.load())
        RaiseText(kEventYcAlarm, &stamp, FwText::kYcUnderLower);
    if (m_suddenAlarm.load() && m_suddenBand.load() < scaled)
        RaiseText(kEventYcAlarm, &stamp, FwText::kYcSudden);
    return true;
}

const char* YCInfo::GetPropertyCaption(int32_t id, int32_t* width)
{
    static const PropertyCaption kCaptions[] = {
        {kPropCoefficient, FwText::kCaptionCoefficient, 60}, {kPropDeadband, FwText::kCaptionDeadband, 60},
        {kPropUpper, FwText::kCaptionUpper, 60},             {kPropLower, FwText::kCaptionLower, 60},
        {kPropLimitAlarm, FwText::kCaptionLimitAlarm, 80},   {kPropEqualAlarm, FwText::kCaptionEqualAlarm, 80},
        {kPropSuddenBand, FwText::kCaptionSuddenAlarm, 90},
    };
    return LookupCaption(kCaptions, id, width);
}
