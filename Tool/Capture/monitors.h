// Capture sinks: what a serial or network capture hands its bytes to. A capture owns its
// sinks and frees them through these bases.
#pragma once

#include "Tool/Buffer/datanode.h"

#include <cstdint>

// Takes every byte a serial capture reads, with the code of its direction: 0 uplink,
// 1 downlink, 2 undetermined (one port carrying both directions).
class CComMonitor {
public:
    virtual ~CComMonitor() = default;
    virtual void OnData(int code, int byte) = 0;
};

// Hands the bytes to the owner's OnSerialData.
template <class T>
class TComMonitor : public CComMonitor {
public:
    explicit TComMonitor(T* owner) : m_owner(owner) {}
    void OnData(int code, int byte) override { m_owner->OnSerialData(code, byte); }

private:
    T* m_owner;
};

// One sink per direction on the same owner: code 0 goes to the second, codes 1 and 2 to
// the first; any other code is dropped.
template <class T>
class TDoubleComMonitor : public CComMonitor {
public:
    explicit TDoubleComMonitor(T* owner) : m_first(owner), m_second(owner) {}
    void OnData(int code, int byte) override
    {
        if (code == 0)
            m_second.OnData(code, byte);
        else if (code == 1 || code == 2)
            m_first.OnData(code, byte);
    }

private:
    TComMonitor<T> m_first;
    TComMonitor<T> m_second;
};

// Takes the payload of every TCP or UDP packet a network capture sees: the IP protocol,
// the four address bytes and the port of each end, and the payload as a record stamped
// with the capture time (direction undetermined). The record lives for the call only.
class CNetMonitor {
public:
    virtual ~CNetMonitor() = default;
    virtual void OnPacket(int protocol, const uint8_t* source, int sourcePort, const uint8_t* destination,
                          int destinationPort, CDataNode* payload) = 0;
};

// Hands the packets to the owner's OnPacket.
template <class T>
class TNetMonitor : public CNetMonitor {
public:
    explicit TNetMonitor(T* owner) : m_owner(owner) {}
    void OnPacket(int protocol, const uint8_t* source, int sourcePort, const uint8_t* destination,
                  int destinationPort, CDataNode* payload) override
    {
        m_owner->OnPacket(protocol, source, sourcePort, destination, destinationPort, payload);
    }

private:
    T* m_owner;
};
