// Test helpers for points and point managers: a role of any kind that records what its
// points send and report, and a device with one manager per point kind.
#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "framework/device.h"
#include "framework/infomgr.h"
#include "framework/protocol.h"
#include "tests/common/barerole.h"
#include "framework/ycinfo.h"
#include "framework/ykinfo.h"
#include "framework/yxinfo.h"

namespace pointtest {

struct SentCommand {
    int32_t number;
    int32_t action;
    bool close;
    bool operator==(const SentCommand&) const = default;
};

struct YcReport {
    int32_t number;
    double value;
};

struct YxReport {
    int32_t number;
    bool state;
    CTimeVal time;
};

// A protocol object of a given kind; the master's telecontrol sends can be made to fail.
class CFakeRole : public CBareRole {
public:
    explicit CFakeRole(ProtocolKind kind) : CBareRole(kind) {}

    // Points call these from whichever thread updates them.
    bool SendYkCmd(IDevice*, int32_t number, int32_t action, bool close) override
    {
        std::lock_guard lock(m_mutex);
        m_sent.push_back({number, action, close});
        return m_sendSucceeds;
    }
    void ReportYcChange(IDevice*, int32_t number, double value) override
    {
        std::lock_guard lock(m_mutex);
        m_ycReports.push_back({number, value});
    }
    void ReportYxChange(IDevice*, int32_t number, bool state, const CTimeVal* time) override
    {
        std::lock_guard lock(m_mutex);
        m_yxReports.push_back({number, state, time != nullptr ? *time : CTimeVal(0, 0)});
    }

    std::mutex m_mutex;
    std::atomic<bool> m_sendSucceeds{true};
    std::vector<SentCommand> m_sent;
    std::vector<YcReport> m_ycReports;
    std::vector<YxReport> m_yxReports;
};

// A device with a manager per kind; the managers are empty until a test fills them.
class CFakeDevice : public CDevice {
public:
    explicit CFakeDevice(CProtocol* owner, std::string name = "站1") : CDevice(owner, std::move(name))
    {
        m_yc.SetOwner(this);
        m_yx.SetOwner(this);
        m_yk.SetOwner(this);
    }

    int32_t GetAddress() override { return 1; }
    IInfoMgr* GetInfoMgr(int32_t kind) override
    {
        switch (kind) {
        case kInfoYc:
            return &m_yc;
        case kInfoYx:
            return &m_yx;
        case kInfoYk:
            return &m_yk;
        default:
            return nullptr;
        }
    }
    IParam* CreateParam() override { return nullptr; }
    void ApplyParam() override {}

    TInfoMgr<YCInfo> m_yc{"遥测"};
    TInfoMgr<YXInfo> m_yx{"遥信"};
    TInfoMgr<YKInfo> m_yk{"遥控"};
};

// A steady clock that only moves when told.
struct ManualClock {
    CIntervalTimer::Clock::time_point m_now = CIntervalTimer::Clock::time_point(std::chrono::hours(1));
    CIntervalTimer::NowSource Source()
    {
        return [this] { return m_now; };
    }
    void Advance(std::chrono::seconds seconds) { m_now += seconds; }
};

} // namespace pointtest
