#include "zel101/protocol/zel101dev.h"

#include "framework/param.h"
#include "framework/texts.h"
#include "zel101/frame/texts101.h"

#include <utility>

namespace Zel101 {

CZel101Dev::CZel101Dev(CZel101Protocol* owner, std::string name, uint32_t linkAddress, uint32_t commonAddress)
    : CDevice(owner, std::move(name)),
      m_linkAddress(linkAddress),
      m_commonAddress(commonAddress),
      m_protocol(owner),
      m_ycMgr(FwText::kYcTable),
      m_yxMgr(FwText::kYxTable),
      m_ykMgr(FwText::kYkTable)
{
    m_ycMgr.SetOwner(this);
    m_yxMgr.SetOwner(this);
    m_ykMgr.SetOwner(this);
    m_ycMgr.Resize(m_ycFirstAddress, int32_t(m_ycCount));
    m_yxMgr.Resize(m_yxFirstAddress, int32_t(m_yxCount));
    m_ykMgr.Resize(m_ykFirstAddress, int32_t(m_ykCount));
}

CZel101Dev::~CZel101Dev() = default;

int32_t CZel101Dev::GetAddress()
{
    return int32_t(m_linkAddress);
}

IInfoMgr* CZel101Dev::GetInfoMgr(int32_t kind)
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

const ProtocolConfig* CZel101Dev::GetConfig() const
{
    return m_protocol != nullptr ? m_protocol->GetConfig() : nullptr;
}

IParam* CZel101Dev::CreateParam()
{
    CParam* root = new CParam(Text::kDeviceRoot);
    root->AddChild(Text::kDeviceName, ParamValue::FromString(m_nameSetting));
    root->AddChild(Text::kDeviceLinkAddress, ParamValue::FromDword(m_linkAddress));
    root->AddChild(Text::kDeviceCommonAddress, ParamValue::FromDword(m_commonAddress));
    root->AddChild(Text::kDeviceFirstNumber, ParamValue::FromInt(m_firstNumber));
    AddTableGroups(root);
    return root;
}

void CZel101Dev::AddTableGroups(IParam* root)
{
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

void CZel101Dev::ApplyParam()
{
    ApplyName();
    m_ycMgr.SetStartAddress(m_firstNumber);
    m_yxMgr.SetStartAddress(m_firstNumber);
    m_ykMgr.SetStartAddress(m_firstNumber);
    // A count beyond the signed range is refused like any other too large count.
    m_ycMgr.Resize(m_ycFirstAddress, int32_t(m_ycCount));
    m_yxMgr.Resize(m_yxFirstAddress, int32_t(m_yxCount));
    m_ykMgr.Resize(m_ykFirstAddress, int32_t(m_ykCount));
    if (m_protocol != nullptr)
        m_protocol->GetCallbackList().FireConfigChg();
}

}  // namespace Zel101
