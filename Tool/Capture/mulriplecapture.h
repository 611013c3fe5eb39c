// CMulripleCapture: the capture back end of a channel monitor. It captures from a serial
// pair, one RS-485 port or a network adapter, as the settings say, queues every captured
// byte as a record of its own in an uplink or a downlink queue, and rebuilds the frames of
// each direction for the monitor, reporting them to the owner's host callbacks.
//
// Producers are the capture's reader or capture threads, each queue has one consumer: the
// thread that calls ReadFrame for that direction. A producer waiting on a full queue gives
// up once the capture stops, so a stop never hangs on a queue nobody serves.
//
// On a network adapter each TCP stream is followed by its sequence numbers (CTcpStreams):
// every octet is queued once and in order, and where octets were missed or a stream ended
// the queue gets a record without octets that ends the frame in progress (the first also
// names the count missed and is reported). When two stations share an address, the link's
// port tells the slave's end. Packets the capture library lost, and a port or adapter that
// fails, are reported to the owner's host callbacks as output lines; a failed capture ends.
#pragma once

#include "Tool/Capture/captureparam.h"
#include "Tool/Capture/comcapture.h"
#include "Tool/Capture/netcapture.h"
#include "Tool/Capture/objectpool.h"
#include "Tool/Capture/tcpstreams.h"
#include "Tool/IOPort/lockedqueue.h"
#include "framework/frame.h"
#include "framework/link.h"

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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
    // capture cannot start, and then nothing is left open or running. ReadFrame starts
    // afresh: nothing gathered before is kept.
    bool Start();
    // Stops every thread, closes every port and handle and empties the queues.
    void Stop();

    // Rebuilds one frame of the direction (0 uplink, 1 downlink: the RS-485 port and
    // packets of undetermined direction go downlink) and reports it, and every run of
    // rejected bytes, with that direction and the capture time of its first byte. A frame
    // that breaks gives up only its first octet: the frame is looked for again from the
    // next octet on. The first byte of a frame is waited for up to ms (no limit when
    // negative). On a serial line a frame in progress ends, reported as cut short, once
    // a longest frame would have crossed the line since it began (at the line's octet time,
    // and a little for the port's delivery); on a network it is kept across any wait and
    // ends only with its stream. The frame's byte count; 0 when a byte did not come in
    // time; -1 when no capture runs, the capture stopped or failed, or the owner is
    // stopped. Each direction's calls give the same frame object.
    int ReadFrame(int direction, CFrameI& frame, int ms);
    int ReadFrameDir0(CFrameI& frame, int ms) { return ReadFrame(kUplink, frame, ms); }
    int ReadFrameDir1(CFrameI& frame, int ms) { return ReadFrame(kDownlink, frame, ms); }

    // Why the last start failed: the serial capture's text for the serial types, the
    // network capture's for the network type, empty for any other type.
    std::string GetError() const;
    // A port or the adapter failed while the capture ran; it has been reported.
    bool HasFailed() const { return m_failed; }
    // Called by the owner's reader that found the capture failed: the run ends, as a stop
    // would, once per run whichever reader comes first. The reader cannot wait for itself,
    // so the owner waits for its readers at the next start or at its end.
    void EndFailedRun();

    // The sinks: a serial byte with its direction code and the time its read brought it
    // (now when null); a captured packet; packets the capture lost; a failed port or
    // adapter, with the text that says so.
    void OnSerialData(int code, int byte, const CTimeVal* time = nullptr);
    void OnCapturedPacket(const SCapturedPacket& packet, const CTimeVal& time);
    void OnCaptureLost(uint32_t packets);
    void OnCaptureFailed(const std::string& text);
    // The payload of a packet whose octets come in order, whose direction the stations'
    // addresses and the link's port decide.
    void OnPacket(int protocol, const uint8_t* source, int sourcePort, const uint8_t* destination, int destinationPort,
                  CDataNode* payload);

    // Gives every queued record back to the pool.
    void ClearQueues();
    // Records waiting in the queue of the direction.
    uint32_t GetQueuedCount(int direction) const;

private:
    // The collector of one direction's frames, kept from call to call.
    struct SReader {
        std::optional<CFrameCollector> m_collector;
        CFrameI* m_frame = nullptr;
        bool m_done = false;  // its frame is complete
    };

    bool StartNetwork();
    bool IsCapturing() const;
    CLockedQueue<CDataNode*>& QueueOf(int direction);
    CFrameCollector& CollectorOf(int direction, CFrameI& frame);
    // The direction of a packet between the stations; kUndetermined to drop it.
    int32_t DirectionOf(const uint8_t* source, int sourcePort, const uint8_t* destination, int destinationPort) const;
    void QueueOctets(int32_t direction, const uint8_t* octets, uint32_t length, const CTimeVal& time);
    // Queues a byte record with its direction; false, the record given back, when the
    // capture stopped while the queue was full.
    bool Queue(CLockedQueue<CDataNode*>& queue, uint8_t byte, int32_t direction, const CTimeVal* time);
    // Queues a record without octets that ends the direction's frame in progress; with a
    // summary it is reported as rejected.
    void QueueBreak(int32_t direction, const CTimeVal& time, const std::string& summary);
    bool Push(CLockedQueue<CDataNode*>& queue, CDataNode* record);
    // Milliseconds left until the serial line's frame in progress has had its time.
    int64_t FrameLeftMs(const CFrameI& frame) const;

    CProtocol* m_owner = nullptr;
    CLockedQueue<CDataNode*> m_uplink{kQueueCapacity};
    CLockedQueue<CDataNode*> m_downlink{kQueueCapacity};
    SCaptureParam m_settings;
    CNetCapture m_net;
    CComCapture m_com;
    // Reports through the owner's callbacks.
    CLinkI m_reporter;
    std::atomic<bool> m_stopped{true};
    std::atomic<bool> m_failed{false};
    // The failed run has been ended.
    std::atomic<bool> m_runEnded{false};
    // The capture thread's: the TCP streams followed and the pieces of one segment.
    CTcpStreams m_streams;
    std::vector<SStreamPiece> m_pieces;
    SReader m_readers[2];  // uplink, downlink
    int64_t m_frameMicros = 0;  // serial: the most a frame may take, from its first octet
};
