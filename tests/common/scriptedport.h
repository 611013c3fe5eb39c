// A port whose far end is the test: every write is kept, an answer function turns what
// was written into the octets the port gives back, and the test may queue octets of its
// own. Reads wait on a condition variable, up to their time-out (without limit when
// negative) or until the port closes.
#pragma once

#include "Tool/IOPort/ioport.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace zel101test {

class CScriptedPort : public CIOPortI {
public:
    using Bytes = std::vector<uint8_t>;
    // Called outside the port's lock with the octets of one write; returns what the far
    // end sends back.
    using Answer = std::function<Bytes(const Bytes& written)>;

    void SetAnswer(Answer answer)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_answer = std::move(answer);
    }

    void Feed(const Bytes& bytes)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_incoming.insert(m_incoming.end(), bytes.begin(), bytes.end());
        m_signal.notify_all();
    }

    // A write fails (returns -1) while this is set.
    void SetWriteFails(bool fails)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_writeFails = fails;
    }

    std::vector<Bytes> GetWrites()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_writes;
    }
    size_t GetWriteCount()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_writes.size();
    }
    int GetReadCount()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_reads;
    }
    void ClearWrites()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_writes.clear();
    }

    std::string GetName() const override { return "scripted"; }

    int Read(char* buffer, int length, int ms) override
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        ++m_reads;
        const auto ready = [this] { return !m_incoming.empty() || !m_open; };
        if (ms < 0)
            m_signal.wait(lock, ready);
        else
            m_signal.wait_for(lock, std::chrono::milliseconds(ms), ready);
        if (!m_open)
            return -1;
        int n = 0;
        while (n < length && !m_incoming.empty()) {
            buffer[n++] = char(m_incoming.front());
            m_incoming.pop_front();
        }
        return n;
    }

    int Write(const char* data, int length, int) override
    {
        Answer answer;
        Bytes written(reinterpret_cast<const uint8_t*>(data), reinterpret_cast<const uint8_t*>(data) + length);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (!m_open || m_writeFails)
                return -1;
            m_writes.push_back(written);
            answer = m_answer;
        }
        if (answer)
            Feed(answer(written));
        return length;
    }

    bool IsOpen() const override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_open;
    }

    void Close() override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_open = false;
        m_signal.notify_all();
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_signal;
    std::deque<uint8_t> m_incoming;
    std::vector<Bytes> m_writes;
    Answer m_answer;
    int m_reads = 0;
    bool m_open = true;
    bool m_writeFails = false;
};

}  // namespace zel101test
