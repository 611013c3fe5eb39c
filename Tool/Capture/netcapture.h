// CNetCapture: packet capture on a network adapter. A capture thread runs the capture
// library's loop and hands every well-formed TCP or UDP packet to the sinks, stamped with
// the packet's capture time, tells them of packets the library lost (its buffer overflowed
// while the sinks fell behind) and of a capture that failed.
//
// Adapters are listed process-wide; the list holds copies of what the capture library
// reported, so option lists and adapters found earlier stay valid when it is refilled.
//
// Close order: the loop is broken off (which wakes it at once), the thread is joined, and
// only then are the handle closed and the sinks freed.
#pragma once

#include "Tool/Capture/monitors.h"
#include "Tool/Thread/ovthread.h"
#include "Tool/Thread/winmutex.h"
#include "framework/paramvalue.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct pcap;

struct SAdapter {
    std::string m_name;         // what the capture library opens
    std::string m_description;  // empty when the library has none
    // The IPv4 netmask of the adapter's first IPv4 address, in network order.
    std::optional<uint32_t> m_netmask;
};

class CNetCapture {
public:
    // Fills the process-wide adapter list anew.
    CNetCapture();
    ~CNetCapture();
    CNetCapture(const CNetCapture&) = delete;
    CNetCapture& operator=(const CNetCapture&) = delete;

    // Fills the adapter list anew and returns it as an option list {position from 0,
    // description, or the name where there is none}, kept for the life of the process.
    static const NameEntry* GetAdapterOptions();
    // The n-th adapter of the list, from 1; none when n is out of range.
    static std::optional<SAdapter> FindAdapter(int64_t n);

    // Opens the adapter for capture: promiscuous, 65536 bytes of each packet, woken at least
    // every second and handed each packet at once. False, with the reason in GetError, for
    // no adapter, one that does not open, and one whose link type is not Ethernet (whose
    // handle is closed at once). An open handle is closed first; the sinks stay.
    bool OpenAdapter(const SAdapter* adapter);
    // Null, "null" and "NULL" set no filter: a positive value. Otherwise the text is
    // compiled against the adapter's netmask (255.255.255.0 without one) and set: a
    // positive value, or the negative result of the library. Throws without an open handle.
    int SetFilter(const SAdapter& adapter, const char* text);
    // Owned from now on.
    void AddMonitor(CNetMonitor* monitor);
    // Starts the capture thread: whether it runs.
    bool Start();
    // Breaks the loop off, joins the thread, frees the sinks and closes the handle.
    void Close();
    bool IsRunning() const;
    // Why the last OpenAdapter failed.
    std::string GetError() const;
    // The name of the adapter opened last.
    std::string GetAdapterName() const { return m_adapterName; }

    // Hands a captured packet that carries a TCP segment, or a UDP datagram with payload, to
    // every sink, under the sink mutex: what the capture loop does with each packet.
    void DeliverPacket(const CTimeVal& time, const uint8_t* bytes, uint32_t length);

private:
    // Takes packets until the loop is broken off or the capture fails, which the sinks are
    // told; the packets the capture library lost are counted a few times a second and
    // every new loss goes to the sinks.
    void CaptureLoop();
    // Tells the sinks of the losses counted since lost, and keeps the new count in it.
    void CountLost(uint64_t& lost);
    template <class F>
    void Tell(F&& tell);
    // Breaks the loop off, joins the thread and closes the handle; the sinks stay.
    void CloseHandle();

    pcap* m_handle = nullptr;
    std::vector<std::unique_ptr<CNetMonitor>> m_monitors;
    CWinMutex m_monitorMutex;
    LibThread::OvThread m_thread;
    std::string m_error;
    std::string m_adapterName;  // of the open handle
};
