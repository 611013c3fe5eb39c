// YKInfo: a telecontrol point. It runs select before operate: a select that is accepted
// stays pending for 20 seconds, an execute of the same direction within that time sets
// the point, and a cancel ends the select. A master sends each step; a slave or monitor
// only records it. Every step that goes through raises its event.
#pragma once

#include "Tool/Thread/intervaltimer.h"
#include "framework/info.h"

class YKInfo : public CInfo {
public:
    static constexpr InfoKind kKind = kInfoYk;
    // Steps of the host's value codes and of CProtocol::SendYkCmd.
    static constexpr int32_t kSelect = 5;
    static constexpr int32_t kExecute = 6;
    static constexpr int32_t kCancel = 7;
    // Seconds a select stays pending.
    static constexpr int32_t kSelectTimeout = 20;

    YKInfo(std::string name, int32_t number);

    // A telecontrol point has no property of its own: false.
    bool GetProperty(int32_t id, Variant* out) override;
    bool SetProperty(int32_t id, const Variant* value) override;
    // VT_INT: 256 + the selected direction while a select is pending (this poll lets an
    // old select expire), else the current state 0 or 1.
    Variant GetValue() override;
    // The code v runs step v % 256 (5 select, 6 execute, 7 cancel) in the close direction
    // when v > 256; the step's result, true for any other step, false for a value that
    // does not convert.
    bool SetValue(const Variant* value) override;
    void NotifyChanged(bool report) override;

    // False when the master could not send the select.
    bool Select(bool close, const CTimeVal* time);
    // False without a pending select of that direction within its time, or when the
    // master could not send the execute; either way the select ends.
    bool Execute(bool close, const CTimeVal* time);
    // Ends the select; false when the master could not send the cancel.
    bool Cancel(const CTimeVal* time);
    // The master sends the step; everyone else accepts it unsent.
    bool SendCommand(int32_t action, bool close);

    bool IsSelected() const { return m_selected.load(); }
    bool GetCurrentState() const { return m_current.load(); }
    // Where the select time-out reads the time; the steady clock unless a test gives its own.
    void SetClock(CIntervalTimer::NowSource now);

    // A telecontrol property has no caption: null.
    static const char* GetPropertyCaption(int32_t id, int32_t* width);

private:
    std::atomic<bool> m_selected{false};
    std::atomic<bool> m_selectedClose{false};
    std::atomic<bool> m_current{false};
    CIntervalTimer m_selectTimer{std::string()}; // under m_lock
};
