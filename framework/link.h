// Link bases: a link joins a protocol object to one byte channel. It reads whole frames
// octet by octet through a frame parser, writes frames and raw octet runs, performs a
// request followed by its reply, and reports every frame read or written, and every run
// of octets the parser rejected, to the host as a frame record through the owner's
// callback list, on the calling thread.
//
// Derived links supply the port access (Read and Write, usually forwarding to a
// CIOPortI with the IO-port semantics: Read gives the octets read, 0 on time-out, a
// negative value on a port error; Write the octets written, 0 or a negative value on
// failure).
//
// Port failures: a failed read is reported as "接收数据异常", a failed write as
// "发送数据异常". Once the channel's connection has ended from its receive side (the peer
// closed it or a receive failed, HasReceiveEnded), whatever fails next is that end:
// "接收数据异常", once for the connection, and nothing for every failure after it.
//
// Locking: ReadFrame holds the read mutex, WriteFrame and SendRaw the write mutex, and
// Request the write mutex then the read mutex; both are re-entrant. Hooks and reports run
// with a link mutex held, so a hook called under the read mutex never writes: no code may
// take the two mutexes in the reverse of Request's order.
//
// Frames in progress: the caller's time-out is the wait for the first octet of a frame.
// Once a frame has begun, its further octets are waited for at least kFrameGapMs each and
// at least until a longest frame could have crossed the line at its octet time, so a
// frame split by a network or a slow line is gathered whole; only then is a frame cut
// short reported. Octets the parser rejected are not a frame in progress.
//
// Stopping: a read sees its owner's stop between octets and, while it waits for an octet
// of a frame in progress, every kStopCheckMs; an unlimited time-out (negative) for the
// first octet ends only when an octet comes or the port fails. Roles read with finite
// time-outs or close the port on stop (a closed IO port ends a waiting read).
//
// Stream mode (the IEC 104 links, whose frames may come in TCP segments far apart): the
// octets of a frame in progress, its first octet's time and the parser's state outlive a
// read that times out, each Read takes a chunk of the stream, and the octets after a frame
// wait for the next call. A connection's leftovers are dropped with DiscardStream.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Tool/Buffer/datanode.h"
#include "Tool/Thread/winmutex.h"
#include "framework/frame.h"

class CProtocol;

// The least wait for the next octet of a frame that has begun.
inline constexpr int kFrameGapMs = 1000;
// The octets of the longest frame a link carries (an FT1.2 frame of 255 user octets).
inline constexpr int kLongestFrameOctets = 261;
// A long wait of a read looks this often whether the owner has stopped.
inline constexpr int kStopCheckMs = 100;
// The flags bit of a record that holds rejected octets.
inline constexpr int32_t kRejectedFlag = 1;

class CLinkI {
public:
    CLinkI() = default;
    CLinkI(const CLinkI&) = delete;
    CLinkI& operator=(const CLinkI&) = delete;
    virtual ~CLinkI() = default;

    // Broadcasts the record to the owner's host callbacks; nothing without an owner.
    virtual void ReportFrame(CDataNode* record);
    // A port failure ("接收数据异常", "发送数据异常"); the base ignores it.
    virtual void ReportError(const std::string& text);

    // The owner's run state stops reads and requests; its kind gives the directions.
    void SetOwner(CProtocol* owner) { m_owner = owner; }
    CProtocol* GetOwner() const { return m_owner; }

    // 0 (monitor direction) for frames a master or monitor reads, 1 for those a slave
    // station reads; writes go the other way.
    int32_t GetReadDirection() const;
    int32_t GetWriteDirection() const;

protected:
    // There is an owner and it is stopped.
    bool IsOwnerStopped() const;

private:
    CProtocol* m_owner = nullptr;
};

// Gathers the octets of one frame read from a stream, octet by octet, into a record of
// the given direction, and reports through the link the frame and every run of octets the
// parser rejected: rejected octets become one record (flags: frame tag | 1, summary: the
// parser's error text) that is reported when the next frame starts; the frame's record
// carries the frame's summary and tag. Every record, and the frame, carry the arrival time
// of the record's first octet. Links and the channel capture read through it.
//
// Resynchronisation (the channel capture's): a frame that breaks gives up only its first
// octet; the octets after it, the breaking one included, are parsed again, so a frame that
// began inside a broken one is still found. Octets waiting to be parsed again are taken by
// Resume, or before the next octet Put.
class CFrameCollector {
public:
    // Resets the frame and gives it the direction.
    CFrameCollector(CLinkI& reporter, CFrameI& frame, int32_t direction);

    void SetResync(bool on) { m_resync = on; }
    // One octet that arrived at time (now when null): true when it completed the frame,
    // which has then been reported.
    bool Put(uint8_t octet, const CTimeVal* time = nullptr);
    // Parses the octets waiting to be parsed again: true when they completed a frame.
    bool Resume();
    // After a complete frame: gathers the next one into the same frame object, octets
    // waiting to be parsed again kept.
    void BeginNext();
    // The read ends without a complete frame: the octets gathered, if any, are reported as
    // rejected, those of a frame cut short with the frame's summary.
    void Flush();
    // The octets of the record being gathered or of the frame reported.
    uint32_t GetLength() const { return m_record.GetLength(); }
    // The record holds the octets of a frame in progress (not rejected ones).
    bool HasBegun() const { return m_record.GetLength() != 0 && !m_rejected; }
    // The wait for the next octet on a line of octetMicros per octet (0: no line rate):
    // ms until a frame has begun (no limit when negative); then no less than kFrameGapMs,
    // nor than what is left of a longest frame's time on the line since the frame began.
    int GetWait(int ms, int64_t octetMicros) const;

private:
    // The record and the frame begin at time.
    void Stamp(const CTimeVal* time);
    void ReportRejected(const CTimeVal* time);
    bool PutOne(uint8_t octet, const CTimeVal* time);
    // Resynchronisation: the broken frame keeps its first octet as rejected; the others
    // and the breaking octet wait to be parsed again.
    void Resynchronise(uint8_t octet, const CTimeVal& time);

    CLinkI& m_reporter;
    CFrameI& m_frame;
    CDataNode m_record{0};
    bool m_rejected = false;  // the record holds rejected octets
    bool m_resync = false;
    std::vector<CTimeVal> m_times;  // resynchronisation: the arrival of each octet of m_record
    std::deque<std::pair<uint8_t, CTimeVal>> m_replay;  // to be parsed again, in order
    std::chrono::steady_clock::time_point m_begun;  // when the frame in progress began
};

class CReadLinkI : public CLinkI {
public:
    // One frame from the port, its first octet waited for up to ms (no limit when
    // negative) and those of a frame in progress as CFrameCollector::GetWait says: its
    // octet count; 0 when an octet did not come in time; -1 when the owner was stopped or
    // the port failed. Rejected octets are reported as records of their own
    // (flags: frame tag | 1, summary: the parser's error text) when the next frame starts
    // or the read ends; a frame cut short by a time-out or a port error is reported the
    // same way with the frame's summary. A stop drops the octets collected unreported.
    int ReadFrame(CFrameI& frame, int ms);

    // Up to length octets within ms: the count, 0 on time-out, negative on a port error.
    virtual int Read(char* buffer, int length, int ms) = 0;
    // Microseconds one octet takes on the channel's line; 0 (the default) when it has no
    // line rate.
    virtual int64_t GetOctetMicros();
    // Before the first octet of a ReadFrame, and after a frame was read and reported.
    virtual void OnBeforeRead(CFrameI& frame);
    virtual void OnFrameRead(CFrameI& frame);
    // Whether the channel's connection ended from its receive side: the peer closed it or
    // a receive failed. False (the default) for a channel that cannot tell.
    virtual bool HasReceiveEnded();

protected:
    CWinMutex m_readMutex;

    // A read or write failed: "接收数据异常" once for a connection that ended from its
    // receive side, nothing for the failures after it; otherwise the text given.
    void ReportPortError(const char* text);
    // A new connection on the channel: its end is reported again.
    void BeginConnection() { m_endReported = false; }

    // Stream mode on or off; off by default. In stream mode ReadFrame is given the same
    // frame at every call, and its first octet wait is the wait for a new chunk.
    void SetStreamMode(bool on) { m_streamMode = on; }
    // Stream mode: octets of the stream are left to parse.
    bool HasStreamOctets();
    // Stream mode, with no octets left: waits up to ms for a chunk of the stream, taking
    // only the read mutex. The octets read; 0 when none came or octets were left; -1 when
    // the port failed, reported after the frame in progress as a port failure above says.
    int FillStream(int ms);
    // Stream mode: the octets left and the frame in progress are reported as they stand
    // (a frame cut short as rejected, with its summary) and dropped.
    void DiscardStream();

private:
    // An octet of a frame in progress within ms, the wait sliced when long: Read's
    // result; stopped is set (and 0 returned) when the owner stopped during the wait.
    int ReadOctet(char& octet, int ms, bool& stopped);
    // ReadFrame in stream mode; the read mutex is held.
    int ReadStreamFrame(CFrameI& frame, int ms);
    // With the read mutex held: one chunk into the stream (see FillStream).
    int ReadChunk(int ms);
    // With the read mutex held: the collector gathering into frame; a new one once the
    // last frame was complete or another frame is given.
    CFrameCollector& StreamCollector(CFrameI& frame);

    std::atomic<bool> m_endReported{false};  // the connection's end from its receive side
    bool m_streamMode = false;
    std::deque<uint8_t> m_streamOctets;  // read, not yet parsed
    CTimeVal m_streamTime;               // when they came
    CFrameI* m_streamFrame = nullptr;
    bool m_streamFrameDone = false;      // the collector's frame is complete
    std::optional<CFrameCollector> m_streamCollector;
};

class CReadAndWriteLinkI : public CReadLinkI {
public:
    // Encodes the frame, writes it without time-out and reports it: the write's result
    // (the octets written, or 0 or a negative value on failure, reported as a port failure
    // above says).
    int WriteFrame(CFrameI& frame);
    // Writes the record's octets as they are (the host's manual send) and reports a copy,
    // its time, summary and flags kept, with this link's write direction: the write's result.
    int SendRaw(const CDataNode& record);
    // Writes the request and reads the reply, again while the reply times out: up to
    // retries + 2 attempts (a negative count: one), the mutexes released between them.
    // The reply's octet count; 0 when every attempt timed out; -1 when the write failed
    // (negative result), the port failed or the owner was stopped.
    int Request(CFrameI& request, CFrameI& reply, int ms, int retries);

    // The octets written, or 0 or a negative value on failure. The link passes ms -1.
    virtual int Write(const char* data, int length, int ms) = 0;
    // Before a frame is encoded, and after it was written (before it is reported).
    virtual void OnBeforeWrite(CFrameI& frame);
    virtual void OnFrameWritten(CFrameI& frame);

protected:
    CWinMutex m_writeMutex;
};
