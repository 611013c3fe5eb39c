// Reference-counted ownership of an operating-system resource.
#pragma once

#include <atomic>
#include <cstdint>

namespace OvLib {

// Holds one resource for any number of handles. A new counter has count 1; the last
// Release closes the resource and deletes the counter.
class counter_base {
public:
    counter_base() = default;
    counter_base(const counter_base&) = delete;
    counter_base& operator=(const counter_base&) = delete;

    // Closes the resource, then deletes this counter.
    virtual void Dispose();
    virtual ~counter_base() = default;
    virtual void CloseResource() = 0;

    void AddRef() { m_count.fetch_add(1, std::memory_order_relaxed); }
    // Count - 1; disposes of the counter at 0 or below.
    void Release();
    int32_t GetCount() const { return m_count.load(std::memory_order_relaxed); }

private:
    std::atomic<int32_t> m_count{1};
};

template <typename T>
class counter_base_template : public counter_base {
public:
    explicit counter_base_template(T value) : m_value(value) {}
    T GetValue() const { return m_value; }

protected:
    T m_value;
};

// Releases the counter if there is one and forgets it.
void ReleaseCounter(counter_base*& counter);

}  // namespace OvLib
