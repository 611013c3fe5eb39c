// Capture sinks: what a serial or network capture hands its bytes to. A capture owns its
// sinks and frees them through these bases.
#pragma once

#include "Tool/Buffer/datanode.h"
#include "Tool/Capture/packet.h"

#include <cstdint>
#include <string>

// Takes every byte a serial capture reads, with the code of its direction (0 uplink,
// 1 downlink, 2 undetermined: one port carrying both directions) and the time its read
// brought it; and the failure of a port, with the text that says so.
class CComMonitor {
public:
    virtual ~CComMonitor() = default;
    virtual void OnData(int code, int byte, const CTimeVal& time) = 0;
    virtual void OnFailed(const std::string& text) = 0;
};

// Hands the bytes to the owner's OnSerialData, a failure to its OnCaptureFailed.
template <class T>
class TComMonitor : public CComMonitor {
public:
    explicit TComMonitor(T* owner) : m_owner(owner) {}
    void OnData(int code, int byte, const CTimeVal& time) override { m_owner->OnSerialData(code, byte, &time); }
    void OnFailed(const std::string& text) override { m_owner->OnCaptureFailed(text); }

private:
    T* m_owner;
};

// One sink per direction on the same owner: code 0 goes to the second, codes 1 and 2 to
// the first; any other code is dropped.
template <class T>
class TDoubleComMonitor : public CComMonitor {
public:
    explicit TDoubleComMonitor(T* owner) : m_first(owner), m_second(owner) {}
    void OnData(int code, int byte, const CTimeVal& time) override
    {
        if (code == 0)
            m_second.OnData(code, byte, time);
        else if (code == 1 || code == 2)
            m_first.OnData(code, byte, time);
    }
    void OnFailed(const std::string& text) override { m_first.OnFailed(text); }

private:
    TComMonitor<T> m_first;
    TComMonitor<T> m_second;
};

// Takes every well-formed TCP or UDP packet a network capture sees, stamped with its
// capture time; the packets the capture lost (the count since the last report); and the
// failure of the capture, with the text that says so.
class CNetMonitor {
public:
    virtual ~CNetMonitor() = default;
    virtual void OnPacket(const SCapturedPacket& packet, const CTimeVal& time) = 0;
    virtual void OnLost(uint32_t packets) = 0;
    virtual void OnFailed(const std::string& text) = 0;
};

// Hands the packets to the owner's OnCapturedPacket, losses to its OnCaptureLost and a
// failure to its OnCaptureFailed.
template <class T>
class TNetMonitor : public CNetMonitor {
public:
    explicit TNetMonitor(T* owner) : m_owner(owner) {}
    void OnPacket(const SCapturedPacket& packet, const CTimeVal& time) override
    {
        m_owner->OnCapturedPacket(packet, time);
    }
    void OnLost(uint32_t packets) override { m_owner->OnCaptureLost(packets); }
    void OnFailed(const std::string& text) override { m_owner->OnCaptureFailed(text); }

private:
    T* m_owner;
};
