/*
 * Adds the link and common address and the first point number to the station tables. The device
 * reports its link address as its address and takes its field lengths from its owning protocol.
 * Its settings tree and apply step extend those of the base class.
 */
#include "zel101/protocol/zel101dev.h"

#include "framework/param.h"
#include "zel101/asdu/texts.h"
#include "zel101/frame/texts101.h"

#include <utility>

namespace Zel101 {

CZel101Dev::CZel101Dev(CZel101Protocol* owner, std::string name, uint32_t linkAddress, uint32_t commonAddress)
    : CStationDev(owner, std::move(name)),
      m_linkAddress(linkAddress),
      m_commonAddress(commonAddress),
      m_protocol(owner)
{
}

CZel101Dev::~CZel101Dev() = default;

int32_t CZel101Dev::GetAddress()
{
    return int32_t(m_linkAddress);
}

const ProtocolConfig* CZel101Dev::GetConfig() const
{
    return m_protocol != nullptr ? m_protocol->GetConfig() : nullptr;
}

IParam* CZel101Dev::CreateParam()
{
    CParam* root = CreateParamRoot();
    root->AddChild(Text::kDeviceLinkAddress, ParamValue::FromDword(m_linkAddress));
    root->AddChild(Text::kDeviceCommonAddress, ParamValue::FromDword(m_commonAddress));
    // The first point number is bound to the settings, and ApplyParam applies it to all three
    // tables.
    root->AddChild(Text::kDeviceFirstNumber, ParamValue::FromInt(m_firstNumber));
    AddTableGroups(root);
    return root;
}

void CZel101Dev::ApplyParam()
{
    // The start number is set before the base class resizes the tables and notifies the host.
    SetFirstNumber(m_firstNumber);
    CStationDev::ApplyParam();
}

}  // namespace Zel101
