// CZel104Protocol: the base of the IEC 104 protocol objects (master, slave, monitor). It
// holds the frame configuration every frame and ASDU of the object is built with, the
// stations, the description and feeding of recorded frames (IProtocol::AnalyseFrame),
// the frame filters, the dispatch of received ASDUs to the points of their station, and
// the hook a link calls when it resets its sequence state for a new connection.
//
// The configuration is changed only while the object is stopped. Dispatch runs on the
// thread that received the ASDU and takes no lock of the object's own: the station
// manager and the point tables lock themselves.
#pragma once

#include "Tool/Thread/intervaltimer.h"
#include "framework/protocol.h"
#include "zel104/frame/config.h"
#include "zel104/protocol/zel104dev.h"

#include <cstdint>
#include <utility>

namespace Zel104 {

class CZel104Protocol : public CProtocol {
public:
    CZel104Protocol();
    ~CZel104Protocol() override;

    // Flag 0x01: the description tree of the frame, or one node named by the frame's
    // summary when the record is not one complete frame. Flag 0x80: a complete frame's
    // ASDU, stamped with the record's time, goes to the points of its station. Null for
    // an empty or null record, and without flag 0x01.
    IParam* AnalyseFrame(uint32_t flags, CDataNode* record) override;
    // Kind 0 the ASDU filter, kind 1 the information-object filter, else null.
    IFilter* CreateFilter(int32_t kind) override;

    int32_t GetDeviceCount() override { return m_devices.GetCount(); }
    IDevice* GetDevice(int32_t index) override { return m_devices.GetDevice(index); }
    IDevice* NewDevice() override { return m_devices.NewDevice(); }
    bool CommitNewDevice() override { return m_devices.CommitNewDevice(); }
    bool RemoveDevice(IDevice* device) override { return m_devices.RemoveDevice(device); }

    // Applies one received ASDU (its octets from the type identification on, its time
    // the time of reception) to the points of the station its common address picks (a
    // monitor adds a station it has not heard before). Types 1, 2, 3, 4, 9, 11, 13, 20,
    // 21, 30 and 31 update points; an ASDU too short for its header, for no station or of
    // another type changes nothing.
    void DispatchAsdu(const CDataNode& asdu);

    // A link begins a new connection with its sequence numbers at 0; the base does nothing.
    virtual void OnLinkReset();

    ProtocolConfig& GetConfig() { return m_config; }
    const ProtocolConfig& GetConfig() const { return m_config; }
    CZel104DevMgr& GetDeviceMgr() { return m_devices; }

    // Where the object's periods and waits read the time; the steady clock unless set.
    // Set before the first station is made and before the start.
    void SetNowSource(CIntervalTimer::NowSource now) { m_now = std::move(now); }
    const CIntervalTimer::NowSource& GetNowSource() const { return m_now; }
    CIntervalTimer::Clock::time_point Now() const { return m_now ? m_now() : CIntervalTimer::Clock::now(); }

protected:
    // Adds the group "协议定义" of the three field lengths, bound to the configuration.
    void AddLengthParams(IParam* root);

private:
    ProtocolConfig m_config;
    CIntervalTimer::NowSource m_now;
    CZel104DevMgr m_devices;
};

}  // namespace Zel104
