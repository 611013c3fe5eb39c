// CStationDev: what a station device of the 101 and 104 plug-ins holds either way: the
// three point tables (telemetry, telesignal, telecontrol), each set by its first
// information object address and its size in the "终端定义" tree. The device classes of
// the two plug-ins add their addresses and the rest of the tree.
#pragma once

#include "framework/device.h"
#include "zel101/protocol/zel101infomgr.h"

#include <cstdint>
#include <string>

class CParam;

namespace Zel101 {

class CStationDev : public CDevice {
public:
    // 1 telemetry, 2 telesignal, 3 telecontrol; null for any other kind.
    IInfoMgr* GetInfoMgr(int32_t kind) override;
    // Takes over the name and the three tables' first address and size, then tells the
    // host.
    void ApplyParam() override;
    ~CStationDev() override;

    YcInfoMgr& GetYcMgr() { return m_ycMgr; }
    YxInfoMgr& GetYxMgr() { return m_yxMgr; }
    YkInfoMgr& GetYkMgr() { return m_ykMgr; }

protected:
    // Default tables: telemetry points 0 .. 255 at 0x4001 .., telesignal 0 .. 511 at
    // 1 .., telecontrol 0 .. 127 at 0x6001 .., all with empty names.
    CStationDev(CProtocol* owner, std::string name);

    // A new "终端定义" tree whose first node is the name.
    CParam* CreateParamRoot();
    // The groups "遥测定义", "遥信定义" and "遥控定义" in this order, each with the first
    // address and the size of its table.
    void AddTableGroups(IParam* root);
    // Numbers the points of the three tables on from first.
    void SetFirstNumber(int32_t first);

private:
    // Settings, written in place through the tree.
    uint32_t m_ycFirstAddress = 0x4001;
    uint32_t m_ycCount = 256;
    uint32_t m_yxFirstAddress = 1;
    uint32_t m_yxCount = 512;
    uint32_t m_ykFirstAddress = 0x6001;
    uint32_t m_ykCount = 128;

    YcInfoMgr m_ycMgr;
    YxInfoMgr m_yxMgr;
    YkInfoMgr m_ykMgr;

    // Sizes the three tables to the settings.
    void ResizeTables();
};

}  // namespace Zel101
