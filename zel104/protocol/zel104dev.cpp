/*
 * Builds the stations of an IEC 104 protocol object and the manager that finds or makes them. Each
 * station's master state reads its wait timer and its "last" times from the owner's now source. As
 * a result, a clock set on the protocol reaches every station made after it. The manager matches
 * stations by common address alone and ignores the link-address argument. A new station takes the
 * next address above the largest in use; a heard station takes the address received.
 */
#include "zel104/protocol/zel104dev.h"

#include "framework/param.h"
#include "zel101/asdu/texts.h"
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
    // With no now source the steady clock is read. All three "last" times start at the moment of
    // creation, not at the clock's epoch.
    const TimePoint created = now ? now() : CIntervalTimer::Clock::now();
    m_lastClockSync = created;
    m_lastGroupCall = created;
    m_lastGeneralCall = created;
}

CZel104Dev::CZel104Dev(CZel104Protocol* owner, std::string name, uint32_t commonAddress)
    : CStationDev(owner, std::move(name)),
      m_protocol(owner),
      m_commonAddress(commonAddress),
      m_master(owner != nullptr ? owner->GetNowSource() : CIntervalTimer::NowSource())
{
}

CZel104Dev::~CZel104Dev() = default;

int32_t CZel104Dev::GetAddress()
{
    return int32_t(m_commonAddress);
}

IParam* CZel104Dev::CreateParam()
{
    CParam* root = CreateParamRoot();
    // The common address comes first, then the period group in minutes, then the point tables;
    // stored projects depend on this order.
    root->AddChild(Zel101::Text::kDeviceCommonAddress, ParamValue::FromDword(m_commonAddress));
    IParam* periods = root->AddGroup(Zel101::MasterText::kPeriodGroup);
    periods->AddChild(Zel101::MasterText::kClockSyncPeriod, ParamValue::FromDword(m_clockSyncPeriod));
    periods->AddChild(Zel101::MasterText::kGroupCallPeriod, ParamValue::FromDword(m_groupCallPeriod));
    periods->AddChild(Zel101::MasterText::kGeneralCallPeriod, ParamValue::FromDword(m_generalCallPeriod));
    AddTableGroups(root);
    return root;
}

CZel104DevMgr::CZel104DevMgr(CZel104Protocol* owner) : TDeviceMgr<CZel104Dev>(owner), m_protocol(owner) {}

CZel104Dev* CZel104DevMgr::FindByCommonAddress(uint32_t commonAddress)
{
    // The common address is passed as both address arguments, and IsAddressedBy compares only the
    // second.
    return FindOrCreateDevice(int32_t(commonAddress), int32_t(commonAddress));
}

CZel104Dev* CZel104DevMgr::CreateDevice()
{
    // Example: with stations at common addresses 1 and 5, the new one gets 6.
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
