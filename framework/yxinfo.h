// YXInfo: a telesignal point. Its state is the stored raw state, inverted when the
// point's invert switch is on; "close" (合) is state 1 and "open" (分) state 0. Only a
// change of state counts, and only a spontaneous one raises events.
#pragma once

#include "framework/info.h"

class YXInfo : public CInfo {
public:
    static constexpr InfoKind kKind = kInfoYx;

    YXInfo(std::string name, int32_t number);

    // False for an id a telesignal point lacks, or a value that does not convert; the
    // point then stays as it was.
    bool GetProperty(int32_t id, Variant* out) override;
    bool SetProperty(int32_t id, const Variant* value) override;
    // VT_INT: the state, 0 or 1.
    Variant GetValue() override;
    // A spontaneous update with its sequence-of-events report, any non-zero value meaning
    // close; false for the state the point has or a value that does not convert.
    bool SetValue(const Variant* value) override;
    void NotifyChanged(bool report) override;

    // False, with nothing changed or reported, when the point has that state already.
    // Otherwise stores it stamped with time (now when null), tells the host and, when
    // spontaneous, raises the change alarms and, with soe, the sequence-of-events event.
    bool UpdateValue(bool state, bool spontaneous, const CTimeVal* time, bool soe);
    bool GetState() const { return m_raw.load() != m_invert.load(); }
    CTimeVal GetTime() const { return m_time.Load(); }

    // The caption and column width of a telesignal property, or null.
    static const char* GetPropertyCaption(int32_t id, int32_t* width);

private:
    std::atomic<bool> m_raw{false};
    std::atomic<bool> m_invert{false};
    std::string m_riseText; // under m_lock
    std::string m_fallText; // under m_lock
    std::atomic<bool> m_closeAlarm{true};
    std::atomic<bool> m_openAlarm{true};
    CAtomicTime m_time;
};
