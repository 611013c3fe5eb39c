/*
 * Builds the master's outstation. The constructor only passes the name and both addresses to the
 * base device. CreateParam puts the addresses, a group of the four periods and the base's
 * point-table groups under the root the base creates.
 */
#include "zel101/master/zel101mdev.h"

#include "framework/param.h"
#include "zel101/asdu/texts.h"
#include "zel101/frame/texts101.h"

#include <utility>

namespace Zel101 {

CZel101MDev::CZel101MDev(CZel101Protocol* owner, std::string name, uint32_t linkAddress, uint32_t commonAddress)
    : CZel101Dev(owner, std::move(name), linkAddress, commonAddress)
{
}

IParam* CZel101MDev::CreateParam()
{
    CParam* root = CreateParamRoot();
    root->AddChild(Text::kDeviceLinkAddress, ParamValue::FromDword(m_linkAddress));
    root->AddChild(Text::kDeviceCommonAddress, ParamValue::FromDword(m_commonAddress));
    // The periods keep the order clock sync, group call, heartbeat, general call, on which stored
    // projects depend.
    IParam* periods = root->AddGroup(MasterText::kPeriodGroup);
    periods->AddChild(MasterText::kClockSyncPeriod, ParamValue::FromDword(m_clockSyncPeriod));
    periods->AddChild(MasterText::kGroupCallPeriod, ParamValue::FromDword(m_groupCallPeriod));
    periods->AddChild(MasterText::kHeartbeatPeriod, ParamValue::FromDword(m_heartbeatPeriod));
    periods->AddChild(MasterText::kGeneralCallPeriod, ParamValue::FromDword(m_generalCallPeriod));
    AddTableGroups(root);
    return root;
}

}  // namespace Zel101
