// A point that keeps its value and every value written to it, safe from any thread.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "framework/interfaces.h"

// Name and property calls do nothing and report failure; only the value, the list of writes and
// the fixed address carry state.
class CFakePoint : public IInfo {
public:
    explicit CFakePoint(int32_t number = 0, Variant value = Variant::FromInt(0)) : m_number(number), m_value(value) {}
    virtual ~CFakePoint() = default;

    const char* GetName() override { return ""; }
    void SetName(const char*) override {}
    bool GetProperty(int32_t, Variant*) override { return false; }
    bool SetProperty(int32_t, const Variant*) override { return false; }
    Variant GetValue() override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_value;
    }
    // Every call is accepted and appended, duplicates included, so tests can count writes; value
    // must not be null.
    bool SetValue(const Variant* value) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_value = *value;
        m_written.push_back(*value);
        return true;
    }
    int32_t GetAddress() override { return m_number; }
    int32_t GetStatus() override { return 0; }

    // Returned by value under the lock, so a caller can read it while another thread keeps
    // writing.
    std::vector<Variant> Written()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_written;
    }
    size_t WriteCount()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_written.size();
    }
    // The written values as doubles.
    std::vector<double> Values()
    {
        std::vector<double> out;
        // Written takes the lock once, and the conversion then runs on that snapshot without the
        // lock.
        for (const Variant& value : Written()) {
            double number = 0;
            value.ToDouble(number);
            out.push_back(number);
        }
        return out;
    }

private:
    // Reported by GetAddress and set only at construction.
    const int32_t m_number;
    // Guards both m_value and m_written, so each write updates the two together.
    std::mutex m_mutex;
    Variant m_value;
    std::vector<Variant> m_written;
};
