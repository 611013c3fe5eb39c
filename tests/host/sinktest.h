// Helpers of the callback-sink tests: a poster that records what the sink posts and
// tells (in place of the GUI thread), a listener that counts, and a point that only has
// a number.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "host/sink/callback.h"

namespace sinktest {

// Stands in for the GUI thread. Post and Tell may be called from a plug-in's thread, so every
// member takes m_mutex.
class CRecordingPoster : public ISinkPoster {
public:
    void Post(uint32_t message) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_posted.push_back(message);
    }
    void Tell(const char* text) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_told.emplace_back(text);
    }
    // Hands back the posts and empties the list, so a later check sees only messages posted after
    // this call.
    std::vector<uint32_t> TakePosted()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return std::exchange(m_posted, {});
    }
    // Returns a copy, so the caller can look at it while other threads keep telling.
    std::vector<std::string> Told()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_told;
    }
    // Counts one message number among the posts not yet taken by TakePosted.
    size_t Count(uint32_t message)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        size_t n = 0;
        for (uint32_t posted : m_posted)
            n += posted == message ? 1 : 0;
        return n;
    }

private:
    std::mutex m_mutex;
    std::vector<uint32_t> m_posted;
    std::vector<std::string> m_told;
};

// Records message numbers in the order they are delivered. Unlike the poster, it takes no lock.
class CCountingListener : public ISinkListener {
public:
    void OnSinkMessage(uint32_t message, CallBack*) override { m_received.push_back(message); }
    std::vector<uint32_t> m_received;
};

// A point whose only data is the number handed in, reported as its address. Its name is empty, and
// every setter returns false.
class CNumberInfo : public IInfo {
public:
    explicit CNumberInfo(int32_t number) : m_number(number) {}
    virtual ~CNumberInfo() = default;
    const char* GetName() override { return ""; }
    void SetName(const char*) override {}
    bool GetProperty(int32_t, Variant*) override { return false; }
    bool SetProperty(int32_t, const Variant*) override { return false; }
    Variant GetValue() override { return Variant(); }
    bool SetValue(const Variant*) override { return false; }
    int32_t GetAddress() override { return m_number; }
    int32_t GetStatus() override { return 0; }

private:
    int32_t m_number;
};

} // namespace sinktest
