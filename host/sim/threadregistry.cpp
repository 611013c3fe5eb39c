/*
 * Keeps the process-wide list of productors: each CThreadBase adds itself on construction and
 * removes itself on destruction, and StopAll or StopOwnedBy walk that list to stop workers. The
 * list's mutex is taken per access through At, so each Stop runs unlocked.
 */
#include "host/sim/threadregistry.h"

#include <algorithm>

CThreadBase::CThreadBase(const void* owner) : m_owner(owner)
{
    CThreadRegistry::Instance().Register(this);
}

CThreadBase::~CThreadBase()
{
    CThreadRegistry::Instance().Unregister(this);
}

CThreadRegistry& CThreadRegistry::Instance()
{
    static CThreadRegistry registry;
    return registry;
}

void CThreadRegistry::Register(CThreadBase* productor)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_productors.erase(std::remove(m_productors.begin(), m_productors.end(), productor), m_productors.end());
    m_productors.push_back(productor);
}

void CThreadRegistry::Unregister(CThreadBase* productor)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_productors.erase(std::remove(m_productors.begin(), m_productors.end(), productor), m_productors.end());
}

size_t CThreadRegistry::GetCount()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_productors.size();
}

CThreadBase* CThreadRegistry::At(size_t i)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return i < m_productors.size() ? m_productors[i] : nullptr;
}

void CThreadRegistry::StopAll()
{
    // Re-reads entry i under the lock each step and ends at the first null, so the list is not
    // locked while a Stop joins a worker.
    for (size_t i = 0; CThreadBase* productor = At(i); ++i)
        productor->Stop();
}

void CThreadRegistry::StopOwnedBy(const void* owner)
{
    for (size_t i = 0; CThreadBase* productor = At(i); ++i) {
        if (productor->GetOwner() == owner)
            productor->Stop();
    }
}
