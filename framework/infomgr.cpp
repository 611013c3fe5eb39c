/*
 * Keeps one device's points of one kind as a vector of owned pointers sorted by number. Each
 * public call takes m_mutex and hands on to a helper that expects it held. Lookups by number go
 * through Search, which tries the index a gap-free table would use before a binary search, and
 * creation inserts where Search says the order holds. A point leaving the table goes through
 * Discard, which hands it to the owner protocol when there is one. Lookups by index also record in
 * m_gap whether the point directly follows its predecessor's number.
 */
#include "framework/infomgr.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <new>
#include <utility>

#include "framework/device.h"
#include "framework/protocol.h"

namespace {

bool FitsInt32(int64_t value)
{
    return value >= std::numeric_limits<int32_t>::min() && value <= std::numeric_limits<int32_t>::max();
}

} // namespace

CInfoMgr::CInfoMgr(std::string name) : m_name(std::move(name)) {}

// The destructor deletes the remaining points itself rather than passing them to Discard.
CInfoMgr::~CInfoMgr()
{
    for (CInfo* info : m_infos)
        delete info;
}

const char* CInfoMgr::GetName()
{
    return m_name.c_str();
}

int32_t CInfoMgr::GetStartAddress()
{
    return m_first.load();
}

void CInfoMgr::SetStartAddress(int32_t first)
{
    CScopedLock lock(m_mutex);
    // delta is taken from the stored first number, not the front point's, and in 64 bits; as the
    // table is sorted, checking the front and back points covers every number between them. Moving
    // from 0 to 100 turns points 0..9 into 100..109.
    const int64_t delta = int64_t(first) - m_first.load();
    if (!m_infos.empty() &&
        (!FitsInt32(m_infos.front()->GetAddress() + delta) || !FitsInt32(m_infos.back()->GetAddress() + delta)))
        return;
    for (CInfo* info : m_infos)
        info->SetNumber(int32_t(info->GetAddress() + delta));
    m_first.store(first);
}

int32_t CInfoMgr::GetCount()
{
    CScopedLock lock(m_mutex);
    return int32_t(m_infos.size());
}

IInfo* CInfoMgr::GetInfo(int32_t index)
{
    CScopedLock lock(m_mutex);
    return GetInfoUnlocked(index);
}

IInfo* CInfoMgr::FindInfo(int32_t number)
{
    CScopedLock lock(m_mutex);
    return Search(number);
}

IInfo* CInfoMgr::GetOrCreateInfo(int32_t number)
{
    CScopedLock lock(m_mutex);
    return GetOrCreateUnlocked(number);
}

bool CInfoMgr::RemoveInfo(int32_t index)
{
    CScopedLock lock(m_mutex);
    if (index < 0 || size_t(index) >= m_infos.size())
        return false;
    CInfo* info = m_infos[size_t(index)];
    // The pointer leaves the table before it is discarded, so the table never holds a retired
    // point.
    m_infos.erase(m_infos.begin() + index);
    Discard(info);
    return true;
}

void CInfoMgr::Clear()
{
    CScopedLock lock(m_mutex);
    while (!m_infos.empty()) {
        CInfo* info = m_infos.back();
        m_infos.pop_back();
        Discard(info);
    }
}

int32_t CInfoMgr::GetLastGap()
{
    return m_gap.load();
}

void CInfoMgr::SetOwner(CDevice* owner)
{
    CScopedLock lock(m_mutex);
    if (owner == m_owner.load())
        return;
    m_owner.store(owner);
    for (CInfo* info : m_infos)
        info->SetOwner(owner);
}

CInfo* CInfoMgr::GetInfoLocked(int32_t index)
{
    CScopedLock lock(m_mutex);
    return index >= 0 && size_t(index) < m_infos.size() ? m_infos[size_t(index)] : nullptr;
}

CInfo* CInfoMgr::FindForUpdate(int32_t number)
{
    CDevice* device = GetOwner();
    CProtocol* protocol = device != nullptr ? device->GetOwner() : nullptr;
    CScopedLock lock(m_mutex);
    if (protocol != nullptr && protocol->GetKind() == kProtocolMonitor)
        return GetOrCreateUnlocked(number);
    return Search(number);
}

CInfo* CInfoMgr::Search(int32_t number, size_t* insertAt)
{
    // A table usually numbers its points without gaps, so the point is most often found
    // at its distance from the first one.
    if (!m_infos.empty()) {
        // Computed in 64 bits and then made unsigned, so a number below the front's wraps to a
        // huge guess that fails the size test; with the front at 100, number 103 guesses index 3.
        const uint64_t guess = uint64_t(int64_t(number) - m_infos.front()->GetNumber());
        if (guess < m_infos.size() && m_infos[size_t(guess)]->GetNumber() == number)
            return m_infos[size_t(guess)];
    }
    size_t lo = 0;
    size_t hi = m_infos.size();
    while (lo < hi) {
        const size_t mid = lo + (hi - lo) / 2;
        const int32_t found = m_infos[mid]->GetNumber();
        if (found == number)
            return m_infos[mid];
        if (number < found)
            hi = mid;
        else
            lo = mid + 1;
    }
    // lo ends at the first point above the number: looking for 4 among 1, 2, 5 gives 2.
    if (insertAt != nullptr)
        *insertAt = lo;
    return nullptr;
}

CInfo* CInfoMgr::GetInfoUnlocked(int32_t index)
{
    if (index < 0 || size_t(index) >= m_infos.size()) {
        m_gap.store(-1);
        return nullptr;
    }
    CInfo* info = m_infos[size_t(index)];
    // Index 0 never counts as a gap; a point 5 right after a point 3 records 1. The difference is
    // taken in 64 bits.
    const bool gap = index > 0 && int64_t(info->GetAddress()) - m_infos[size_t(index) - 1]->GetAddress() != 1;
    m_gap.store(gap ? 1 : 0);
    return info;
}

CInfo* CInfoMgr::GetOrCreateUnlocked(int32_t number)
{
    size_t insertAt = 0;
    if (CInfo* found = Search(number, &insertAt))
        return found;
    if (m_infos.size() >= size_t(kMaxCount))
        return nullptr;
    try {
        // The unique_ptr frees the new point if the insert throws bad_alloc; the owner is set
        // before the point becomes visible in the table.
        std::unique_ptr<CInfo> info(CreateInfo(number));
        info->SetOwner(GetOwner());
        m_infos.insert(m_infos.begin() + std::ptrdiff_t(insertAt), info.get());
        return info.release();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

bool CInfoMgr::SetRange(int32_t count, int32_t first)
{
    // With count 3 and first 10, points 10, 11 and 12 are created if missing, those below 10 are
    // dropped from the front and any past the third from the back; count 0 empties the table.
    if (count < 0 || count > kMaxCount || (count > 0 && !FitsInt32(int64_t(first) + count - 1)))
        return false;
    for (int32_t i = 0; i < count; ++i) {
        if (GetOrCreateUnlocked(first + i) == nullptr)
            return false;
    }
    // The table is sorted, so the points below first lead it.
    const auto below =
        std::find_if(m_infos.begin(), m_infos.end(), [first](CInfo* info) { return info->GetAddress() >= first; });
    std::for_each(m_infos.begin(), below, [this](CInfo* info) { Discard(info); });
    m_infos.erase(m_infos.begin(), below);
    while (m_infos.size() > size_t(count)) {
        Discard(m_infos.back());
        m_infos.pop_back();
    }
    m_first.store(first);
    return true;
}

void CInfoMgr::Discard(CInfo* info)
{
    CDevice* device = GetOwner();
    CProtocol* protocol = device != nullptr ? device->GetOwner() : nullptr;
    if (protocol != nullptr)
        protocol->Retire(info);
    else
        delete info;
}
