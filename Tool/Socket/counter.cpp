/*
 * Release disposes once fetch_sub's prior value shows the count has reached zero; ReleaseCounter
 * also clears the caller's pointer.
 */
#include "Tool/Socket/counter.h"

namespace OvLib {

void counter_base::Dispose()
{
    CloseResource();
    delete this;
}

void counter_base::Release()
{
    if (m_count.fetch_sub(1, std::memory_order_acq_rel) <= 1)
        Dispose();
}

void ReleaseCounter(counter_base*& counter)
{
    if (counter != nullptr)
        counter->Release();
    counter = nullptr;
}

}  // namespace OvLib
