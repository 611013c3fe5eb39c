#include "zel104/protocol/zel104dev.h"

#include "framework/param.h"
#include "framework/texts.h"
#include "zel104/frame/texts104.h"
#include "zel104/protocol/zel104protocol.h"

#include <utility>

namespace Zel104 {

namespace {

// The name of the wait timer in diagnostics.
constexpr char kWaitTimerName[] = "t4";

}  // namespace

MasterStationState::MasterStationState(const CIntervalTimer::NowSource& now)
    : m_waitTimer(kWaitTimerName, now)
{
    const TimePoint created = now ? now() : CIntervalTimer::Clock::now();
    m_lastClockSync = created;
    m_lastGroupCall = created;
    m_lastGeneralCall = created;
}

CZel104Dev::CZel104Dev(CZel104Protocol* owner, std::string name, uint32_t commonAddress)
    : CDevice(owner, std::move(name)),
      m_protocol(owner),
      m_commonAddress(commonAddress),
      m_ycMgr(FwText::kYcTable),
      m_yxMgr(FwText::kYxTable),
      m_ykMgr(FwText::kYkTable),
      m_master(owner != nullptr ? owner->GetNowSource() : CIntervalTimer::NowSource())
{
    m_ycMgr.SetOwner(this);
    m_yxMgr.SetOwner(this);
    m_ykMgr.SetOwner(this);
    m_ycMgr.Resize(m_ycFirstAddress, int32_t(m_ycCount));
    m_yxMgr.Resize(m_yxFirstAddress, int32_t(m_yxCount));
    m_ykMgr.Resize(m_ykFirstAddress, int32_t(m_ykCount));
}

CZel104Dev::~CZel104Dev() = default;

int32_t CZel104Dev::GetAddress()
{
    return int32_t(m_commonAddress);
}

IInfoMgr* CZel104Dev::GetInfoMgr(int32_t kind)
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

IParam* CZel104Dev::CreateParam()
{
    CParam* root = new CParam(Text::kDeviceRoot);
    root->AddChild(Text::kDeviceName, ParamValue::FromString(m_nameSetting));
    root->AddChild(Text::kDeviceCommonAddress, ParamValue::FromDword(m_commonAddress));
    IParam* periods = root->AddGroup(Text::kPeriodGroup);
    periods->AddChild(Text::kClockSyncPeriod, ParamValue::FromDword(m_clockSyncPeriod));
    periods->AddChild(Text::kGroupCallPeriod, ParamValue::FromDword(m_groupCallPeriod));
    periods->AddChild(Text::kGeneralCallPeriod, ParamValue::FromDword(m_generalCallPeriod));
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
    return root;
}

void CZel104Dev::ApplyParam()
{
    ApplyName();
    // A count beyond the signed range is refused like any other too large count.
    m_ycMgr.Resize(m_ycFirstAddress, int32_t(m_ycCount));
    m_yxMgr.Resize(m_yxFirstAddress, int32_t(m_yxCount));
    m_ykMgr.Resize(m_ykFirstAddress, int32_t(m_ykCount));
    if (m_protocol != nullptr)
        m_protocol->GetCallbackList().FireConfigChg();
}

CZel104DevMgr::CZel104DevMgr(CZel104Protocol* owner) : TDeviceMgr<CZel104Dev>(owner), m_protocol(owner) {}

CZel104Dev* CZel104DevMgr::FindByCommonAddress(uint32_t commonAddress)
{
    return FindOrCreateDevice(int32_t(commonAddress), int32_t(commonAddress));
}

CZel104Dev* CZel104DevMgr::CreateDevice()
{
    return new CZel104Dev(m_protocol, NewDeviceName(), uint32_t(GetLargestAddress()) + 1);
}

CZel104Dev* CZel104DevMgr::CreateHeardDevice(int32_t /*address*/, int32_t commonAddress)
{
    return new CZel104Dev(m_protocol, HeardDeviceName(commonAddress), uint32_t(commonAddress));
}

bool CZel104DevMgr::IsAddressedBy(CZel104Dev& device, int32_t /*address*/, int32_t commonAddress)
{
    return device.GetAddress() == commonAddress;
}

}  // namespace Zel104
