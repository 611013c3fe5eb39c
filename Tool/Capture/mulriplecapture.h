// CMulripleCapture: the capture back end of a channel monitor. It captures from a serial
// pair, one RS-485 port or a network adapter, as the settings say, queues every captured
// byte as a record of its own in an uplink or a downlink queue, and rebuilds the frames of
// each direction for the monitor, reporting them to the owner's host callbacks.
//
// Producers are the capture's reader or capture threads, each queue has one consumer: the
// thread that calls ReadFrame for that direction. A producer waiting on a full queue gives
// up once the capture stops, so a stop never hangs on a queue nobody serves.
#pragma once

#include "Tool/Capture/captureparam.h"
#include "Tool/Capture/comcapture.h"
#include "Tool/Capture/netcapture.h"
#include "Tool/Capture/objectpool.h"
#include "Tool/IOPort/lockedqueue.h"
#include "framework/frame.h"
#include "framework/link.h"

#include <atomic>
#include <cstdint>
#include <string>

class CProtocol;

class CMulripleCapture {
public:
    // Each direction queue holds this many byte records.
    static constexpr uint32_t kQueueCapacity = 0xFFFF;

    CMulripleCapture();
    ~CMulripleCapture();
    CMulripleCapture(const CMulripleCapture&) = delete;
    CMulripleCapture& operator=(const CMulripleCapture&) = delete;

    // Stops, takes the settings and the owner (whose run state and callbacks ReadFrame
    // uses), and starts.
    bool Open(CProtocol* owner, const SCaptureParam& settings);
    // Captures as the settings' type says; false, with the reason in GetError, when the
    // capture cannot start, and then nothing is left open or running.
    bool Start();
    // Stops every thread, closes every port and handle and empties the queues.
    void Stop();

    // Rebuilds one frame of the direction (0 uplink, 1 downlink: the RS-485 port and
    // packets of undetermined direction go downlink), its first byte waited for up to ms
    // (no limit when negative) and those of a frame in progress as long as
    // CFrameCollector::GetWait says for the serial line's octet time, and reports it, and every run of rejected bytes, with that
    // direction and the capture time of its first byte. The frame's byte count; 0 when a
    // byte did not come in time; -1 when no capture runs, the capture stopped or the owner
    // is stopped.
    int ReadFrame(int direction, CFrameI& frame, int ms);
    int ReadFrameDir0(CFrameI& frame, int ms) { return ReadFrame(kUplink, frame, ms); }
    int ReadFrameDir1(CFrameI& frame, int ms) { return ReadFrame(kDownlink, frame, ms); }

    // Why the last start failed: the serial capture's text for the serial types, the
    // network capture's for the network type, empty for any other type.
    std::string GetError() const;

    // The sinks: a serial byte with its direction code, and the payload of a packet,
    // whose direction the stations' addresses decide.
    void OnSerialData(int code, int byte);
    void OnPacket(int protocol, const uint8_t* source, int sourcePort, const uint8_t* destination, int destinationPort,
                  CDataNode* payload);

    // Gives every queued record back to the pool.
    void ClearQueues();
    // Records waiting in the queue of the direction.
    uint32_t GetQueuedCount(int direction) const;

private:
    bool StartNetwork();
    bool IsCapturing() const;
    CLockedQueue<CDataNode*>& QueueOf(int direction);
    // Queues a byte record with its direction; false, the record given back, when the
    // capture stopped while the queue was full.
    bool Queue(CLockedQueue<CDataNode*>& queue, uint8_t byte, int32_t direction, const CTimeVal* time);

    CProtocol* m_owner = nullptr;
    CLockedQueue<CDataNode*> m_uplink{kQueueCapacity};
    CLockedQueue<CDataNode*> m_downlink{kQueueCapacity};
    SCaptureParam m_settings;
    CNetCapture m_net;
    CComCapture m_com;
    // Reports through the owner's callbacks.
    CLinkI m_reporter;
    std::atomic<bool> m_stopped{true};
};
