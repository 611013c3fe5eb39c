/*
 * Holds a station device's three point tables and keeps them sized to six settings that the
 * settings tree writes in place. The constructor and ApplyParam resize all three tables from these
 * settings. GetInfoMgr hands out one table by kind number, and SetFirstNumber renumbers all three
 * tables from one start.
 */
#include "zel101/protocol/stationdev.h"

#include "framework/param.h"
#include "framework/protocol.h"
#include "framework/texts.h"
#include "zel101/asdu/texts.h"

#include <utility>

namespace Zel101 {

CStationDev::CStationDev(CProtocol* owner, std::string name)
    : CDevice(owner, std::move(name)),
      m_ycMgr(FwText::kYcTable),
      m_yxMgr(FwText::kYxTable),
      m_ykMgr(FwText::kYkTable)
{
    // Each table gets its device before its first resize.
    m_ycMgr.SetOwner(this);
    m_yxMgr.SetOwner(this);
    m_ykMgr.SetOwner(this);
    ResizeTables();
}

CStationDev::~CStationDev() = default;

IInfoMgr* CStationDev::GetInfoMgr(int32_t kind)
{
    switch (kind) {
    case kInfoYc:
        return &m_ycMgr;
    case kInfoYx:
        return &m_yxMgr;
    case kInfoYk:
        return &m_ykMgr;
    default:
        return nullptr;
    }
}

CParam* CStationDev::CreateParamRoot()
{
    CParam* root = new CParam(Text::kDeviceRoot);
    root->AddChild(Text::kDeviceName, ParamValue::FromString(m_nameSetting));
    return root;
}

void CStationDev::AddTableGroups(IParam* root)
{
    // The references let one loop add the three groups in a fixed order. Each group names the same
    // members that ResizeTables reads.
    const struct {
        const char* name;
        uint32_t& firstAddress;
        uint32_t& count;
    } tables[] = {
        {Text::kDeviceYcGroup, m_ycFirstAddress, m_ycCount},
        {Text::kDeviceYxGroup, m_yxFirstAddress, m_yxCount},
        {Text::kDeviceYkGroup, m_ykFirstAddress, m_ykCount},
    };
    for (const auto& table : tables) {
        IParam* group = root->AddGroup(table.name);
        group->AddChild(Text::kDeviceFirstAddress, ParamValue::FromDword(table.firstAddress));
        group->AddChild(Text::kDeviceCount, ParamValue::FromDword(table.count));
    }
}

void CStationDev::SetFirstNumber(int32_t first)
{
    // All three tables get the same start. For example, first 10 numbers telemetry, telesignal and
    // telecontrol points each on from 10.
    m_ycMgr.SetStartAddress(first);
    m_yxMgr.SetStartAddress(first);
    m_ykMgr.SetStartAddress(first);
}

void CStationDev::ApplyParam()
{
    ApplyName();
    ResizeTables();
    // The host is told only when there is an owning protocol; the tables are resized either way.
    if (GetOwner() != nullptr)
        GetOwner()->GetCallbackList().FireConfigChg();
}

void CStationDev::ResizeTables()
{
    // A count beyond the signed range is refused like any other too large count.
    m_ycMgr.Resize(m_ycFirstAddress, int32_t(m_ycCount));
    m_yxMgr.Resize(m_yxFirstAddress, int32_t(m_yxCount));
    m_ykMgr.Resize(m_ykFirstAddress, int32_t(m_ykCount));
}

}  // namespace Zel101
