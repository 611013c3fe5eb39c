/*
 * Converts between information object addresses and point numbers. Resize gives the points
 * consecutive addresses from a first address and records that address, and FindByInfoAddress
 * inverts the same offset.
 */
#include "zel101/protocol/zel101infomgr.h"

#include "framework/texts.h"

#include <limits>

namespace Zel101 {

const char* GetInfoAddressCaption()
{
    return FwText::kCaptionInfoAddress;
}

bool CZel101InfoMgr::Resize(uint32_t firstAddress, int32_t count)
{
    // The lock covers both the sizing and the addressing, so no other locked call sees a
    // half-addressed table.
    CScopedLock lock(m_mutex);
    // Even when SetRange refuses the count, the loop re-addresses whatever points the table still
    // holds.
    const bool sized = SetRange(count, GetStartAddress());
    for (size_t i = 0; i < m_infos.size(); ++i) {
        m_infos[i]->SetOwner(GetOwner());
        SetInfoAddress(m_infos[i], firstAddress + uint32_t(i));
    }
    // Like any walk by index, the assignment ends past the last point.
    GetInfoUnlocked(int32_t(m_infos.size()));
    m_firstInfoAddress.store(firstAddress);
    return sized;
}

CInfo* CZel101InfoMgr::FindByInfoAddress(uint32_t address)
{
    // Worked example: with first point number 1 and first address 16385, address 16390 gives
    // number 1 + 5 = 6. The arithmetic is 64-bit, so an address below the first gives a negative
    // number instead of wrapping.
    const int64_t number = int64_t(GetStartAddress()) + (int64_t(address) - int64_t(GetFirstInfoAddress()));
    if (number < std::numeric_limits<int32_t>::min() || number > std::numeric_limits<int32_t>::max())
        return nullptr;
    CInfo* info = FindForUpdate(int32_t(number));
    if (info != nullptr)
        SetInfoAddress(info, address);
    return info;
}

}  // namespace Zel101
