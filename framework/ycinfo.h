// YCInfo: a telemetry point. It stores the raw value and reports it scaled by its
// coefficient; an update that moves the scaled value by more than the dead band is a
// change, which a slave sends and which raises the limit and sudden-change alarms.
#pragma once

#include "framework/info.h"

class YCInfo : public CInfo {
public:
    static constexpr InfoKind kKind = kInfoYc;

    YCInfo(std::string name, int32_t number);

    // False for an id a telemetry point lacks, or a value that does not convert; the
    // point then stays as it was.
    bool GetProperty(int32_t id, Variant* out) override;
    bool SetProperty(int32_t id, const Variant* value) override;
    // VT_R8: the scaled value.
    Variant GetValue() override;
    // The value converted to a double becomes the raw value; false when it does not convert.
    bool SetValue(const Variant* value) override;
    void NotifyChanged(bool report) override;

    // Stores the raw value stamped with time (now when null) and tells the host; true.
    bool UpdateValue(double raw, const CTimeVal* time);
    double GetScaledValue() const;
    CTimeVal GetTime() const { return m_time.Load(); }

    // The caption and column width of a telemetry property, or null.
    static const char* GetPropertyCaption(int32_t id, int32_t* width);

private:
    std::atomic<double> m_raw{0.0};
    std::atomic<double> m_coefficient{1.0};
    std::atomic<double> m_deadband{0.0};
    std::atomic<double> m_upper{100.0};
    std::atomic<double> m_lower{0.0};
    std::atomic<bool> m_limitAlarm{false};
    std::atomic<double> m_equalValue{100.0};
    std::atomic<bool> m_equalAlarm{false};
    std::atomic<double> m_suddenBand{100.0};
    std::atomic<bool> m_suddenAlarm{false};
    std::atomic<int32_t> m_intSetting{100};
    std::atomic<bool> m_flagSetting{false};
    CAtomicTime m_time;
};
