// CZel104Dev: one outstation of an IEC 104 protocol object, addressed by its common
// address, with the station's point tables (CStationDev), the master's interrogation
// periods and the master's per-station machine. The host edits it through the "终端定义" tree.
//
// CZel104DevMgr: the stations of one protocol object; a received ASDU picks its station
// by common address.
#pragma once

#include "Tool/Thread/intervaltimer.h"
#include "framework/devicemgr.h"
#include "zel101/protocol/stationdev.h"

#include <cstdint>
#include <string>

namespace Zel104 {

class CZel104Protocol;

// What the master keeps for each station; read and written only under the master's mutex.
struct MasterStationState {
    using TimePoint = CIntervalTimer::Clock::time_point;

    explicit MasterStationState(const CIntervalTimer::NowSource& now);

    int32_t m_step = 0;
    TimePoint m_lastClockSync;
    TimePoint m_lastGroupCall;
    TimePoint m_lastGeneralCall;
    bool m_waiting = false;
    // The type identification of the request the station waits for (0: none).
    uint8_t m_awaited = 0;
    // Started with t4 by every clock synchronisation sent.
    CIntervalTimer m_waitTimer;
    int32_t m_retries = 0;
};

class CZel104Dev : public Zel101::CStationDev {
public:
    // The "last" times of the master's machine are the owner's now.
    CZel104Dev(CZel104Protocol* owner, std::string name, uint32_t commonAddress);
    ~CZel104Dev() override;

    // The common address.
    int32_t GetAddress() override;
    // The "终端定义" tree bound to this station's settings. Project files store it by
    // node position: the order and the binding tags never change.
    IParam* CreateParam() override;

    uint32_t GetCommonAddress() const { return m_commonAddress; }
    CZel104Protocol* GetProtocol() const { return m_protocol; }

    // Minutes.
    uint32_t GetClockSyncPeriod() const { return m_clockSyncPeriod; }
    uint32_t GetGroupCallPeriod() const { return m_groupCallPeriod; }
    uint32_t GetGeneralCallPeriod() const { return m_generalCallPeriod; }

    MasterStationState& GetMasterState() { return m_master; }

private:
    CZel104Protocol* m_protocol;
    // Settings, written in place through the tree.
    uint32_t m_commonAddress;
    uint32_t m_clockSyncPeriod = 10;
    uint32_t m_groupCallPeriod = 20;
    uint32_t m_generalCallPeriod = 15;

    MasterStationState m_master;
};

// A new station is named "Dev" and the station count, with the common address one above
// the highest in use; a station a monitor hears is named "Dev-" and its common address.
class CZel104DevMgr : public TDeviceMgr<CZel104Dev> {
public:
    explicit CZel104DevMgr(CZel104Protocol* owner);

    // The station of a received ASDU's common address; a monitor adds a missing one.
    CZel104Dev* FindByCommonAddress(uint32_t commonAddress);

protected:
    CZel104Dev* CreateDevice() override;
    CZel104Dev* CreateHeardDevice(int32_t address, int32_t commonAddress) override;
    bool IsAddressedBy(CZel104Dev& device, int32_t address, int32_t commonAddress) override;

private:
    CZel104Protocol* m_protocol;
};

}  // namespace Zel104
