// CZel104Dev: one outstation of an IEC 104 protocol object, addressed by its common
// address, with its three point tables, the master's interrogation periods and the
// master's per-station machine. The host edits it through the "终端定义" tree.
//
// CZel104DevMgr: the stations of one protocol object; a received ASDU picks its station
// by common address.
#pragma once

#include "Tool/Thread/intervaltimer.h"
#include "framework/device.h"
#include "framework/devicemgr.h"
#include "zel101/protocol/zel101infomgr.h"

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

class CZel104Dev : public CDevice {
public:
    // Default tables: telemetry points 0 .. 255 at 0x4001 .., telesignal 0 .. 511 at
    // 1 .., telecontrol 0 .. 127 at 0x6001 ..; the "last" times of the master's machine
    // are the owner's now.
    CZel104Dev(CZel104Protocol* owner, std::string name, uint32_t commonAddress);
    ~CZel104Dev() override;

    // The common address.
    int32_t GetAddress() override;
    // 1 telemetry, 2 telesignal, 3 telecontrol; null for any other kind.
    IInfoMgr* GetInfoMgr(int32_t kind) override;
    // The "终端定义" tree bound to this station's settings. Project files store it by
    // node position: the order and the binding tags never change.
    IParam* CreateParam() override;
    // Takes over the name and the three tables' first address and count, then tells the
    // host.
    void ApplyParam() override;

    uint32_t GetCommonAddress() const { return m_commonAddress; }
    CZel104Protocol* GetProtocol() const { return m_protocol; }

    // Minutes.
    uint32_t GetClockSyncPeriod() const { return m_clockSyncPeriod; }
    uint32_t GetGroupCallPeriod() const { return m_groupCallPeriod; }
    uint32_t GetGeneralCallPeriod() const { return m_generalCallPeriod; }

    Zel101::YcInfoMgr& GetYcMgr() { return m_ycMgr; }
    Zel101::YxInfoMgr& GetYxMgr() { return m_yxMgr; }
    Zel101::YkInfoMgr& GetYkMgr() { return m_ykMgr; }

    MasterStationState& GetMasterState() { return m_master; }

private:
    CZel104Protocol* m_protocol;
    // Settings, written in place through the tree.
    uint32_t m_commonAddress;
    uint32_t m_clockSyncPeriod = 10;
    uint32_t m_groupCallPeriod = 20;
    uint32_t m_generalCallPeriod = 15;
    uint32_t m_ycFirstAddress = 0x4001;
    uint32_t m_ycCount = 256;
    uint32_t m_yxFirstAddress = 1;
    uint32_t m_yxCount = 512;
    uint32_t m_ykFirstAddress = 0x6001;
    uint32_t m_ykCount = 128;

    Zel101::YcInfoMgr m_ycMgr;
    Zel101::YxInfoMgr m_yxMgr;
    Zel101::YkInfoMgr m_ykMgr;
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
