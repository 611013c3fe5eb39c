// CComCapture: capture on serial ports. An RS-232 link is watched on two ports, one per
// direction; an RS-485 bus on one port that carries both. A reader thread per open port
// hands every byte to the sinks with its direction code: with two ports the first port
// gives 1 (downlink) and the second 0 (uplink), a single port gives 2 (undetermined).
//
// A port that fails while the capture runs (a read error, a hang-up, a device that went)
// ends its reader, and the sinks are told with the text that names the port.
//
// Stop order: the ports are closed, which wakes a reader waiting on its port; the readers
// are joined; then the sinks are freed. A reader held up by a sink gets through on its own:
// the sinks give up when their owner stops.
#pragma once

#include "Tool/Capture/monitors.h"
#include "Tool/IOPort/serialcom.h"
#include "Tool/IOPort/serialparam.h"
#include "Tool/Thread/ovthread.h"
#include "Tool/Thread/winmutex.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

class CComCapture {
public:
    CComCapture() = default;
    ~CComCapture();
    CComCapture(const CComCapture&) = delete;
    CComCapture& operator=(const CComCapture&) = delete;

    // Opens the first port with the settings and, when a second name is given, the second
    // port with the same line settings. False, with the reason in GetError, when a port
    // does not open; a first port that opened stays open until Stop.
    bool Open(const SSerialParam& settings, const char* secondName);
    // Owned from now on.
    void AddMonitor(CComMonitor* monitor);
    // Starts the reader of the first port and, with two ports, that of the second: whether
    // they run.
    bool Start();
    void Stop();
    // A reader runs.
    bool IsRunning() const;
    // Why the last Open failed: "串口%s打开失败:%s".
    std::string GetError() const;

private:
    void ReadFirst();
    void ReadSecond();
    void ReadLoop(CSerialCom& port, LibThread::OvThread& reader, int code);

    CSerialCom m_first;
    CSerialCom m_second;
    std::atomic<bool> m_twoPorts{false};
    std::atomic<bool> m_stopping{false};  // a port that closes now does not fail
    std::vector<std::unique_ptr<CComMonitor>> m_monitors;
    CWinMutex m_monitorMutex;
    std::string m_error;
    LibThread::OvThread m_firstReader;
    LibThread::OvThread m_secondReader;
};
