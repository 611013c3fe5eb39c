// IO ports: byte channels that protocol code reads and writes without knowing what carries
// them. CIOPortI is the base of every port; CBufferIOPortI keeps a bounded receive queue
// that the port's reader thread fills and Read empties.
#pragma once

#include "Tool/IOPort/lockedqueue.h"
#include "Tool/Thread/winmutex.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

// Watches the bytes of a port: called with the port's listener mutex held, on the reader
// thread for received chunks and on the writing thread for sent ones.
class IPortListener {
public:
    virtual ~IPortListener() = default;
    virtual void OnReceived(const char* data, int length) = 0;
    virtual void OnSent(const char* data, int length) = 0;
};

class CIOPortI {
public:
    CIOPortI() = default;
    CIOPortI(const CIOPortI&) = delete;
    CIOPortI& operator=(const CIOPortI&) = delete;
    virtual ~CIOPortI() = default;

    virtual std::string GetName() const = 0;
    // Up to length bytes within ms: the count, 0 when none came in time, -1 when the port
    // is not open (bytes received before a connection ended are read first).
    virtual int Read(char* buffer, int length, int ms) = 0;
    // The bytes written, or 0 or -1 on failure (-1 when the port is not open).
    virtual int Write(const char* data, int length, int ms) = 0;
    virtual bool IsOpen() const = 0;
    // The port's connection ended from its receive side: the peer closed it, or a receive
    // failed, before any Close of this side; octets the peer sent before its close may
    // still be read. It stays so until the port is opened again. False when the port
    // cannot tell (the base).
    virtual bool HasReceiveEnded() const { return false; }
    // The connection has ended from its receive side and nobody has read the port for
    // about a second (nor was it opened within it): an owner that does not read it lets it
    // go with what it holds, while one that reads keeps it until a read meets the end.
    // False when the port cannot tell (the base).
    virtual bool IsLeftUnread() const { return false; }
    // Callable from any thread; wakes and ends the port's own threads before it returns.
    virtual void Close() = 0;
    // Microseconds one octet takes on the port's line; 0 when the channel has no line rate
    // (network ports).
    virtual int64_t GetOctetMicros() const { return 0; }

    // Called, on the thread that queued them, each time received octets can be read, and
    // by a network port's reader thread once the peer has closed the connection or the
    // socket failed (a read then meets the end once it has taken what came before), so
    // that a reader waiting for octets learns it at once; an empty function removes it, and once this returns it is
    // not called any more. False when the port cannot tell (the base): its reader must
    // look by itself.
    virtual bool SetReceiveWaker(std::function<void()> waker);
    // A port without a reader thread of its own: the descriptor that becomes readable when
    // octets can be read or the peer has gone, which its reader may wait on, once a Read
    // found nothing, instead of waiting inside Read. -1 for a port that queues octets
    // itself, and once the port is no longer open (its reader met the end of the
    // connection, say).
    virtual int GetReadDescriptor() const { return -1; }

    // Why the port failed to open; empty unless the port set it.
    std::string GetErrorText() const;
    // Listeners are not owned; they must stay alive while registered.
    void AddListener(IPortListener* listener);
    void RemoveListener(IPortListener* listener);
    // Tells every listener, in the order they were added, about received or sent bytes.
    void NotifyListeners(const char* data, int length, bool sent);

protected:
    void SetErrorText(const std::string& text);

private:
    std::vector<IPortListener*> m_listeners;
    CWinMutex m_listenerMutex;
    mutable std::mutex m_errorMutex;
    std::string m_errorText;
};

// Every concrete port's receive queue holds this many bytes.
inline constexpr uint32_t kReceiveQueueCapacity = 8192;

class CBufferIOPortI : public CIOPortI {
public:
    explicit CBufferIOPortI(uint32_t capacity = kReceiveQueueCapacity);

    // Waits for the first byte up to ms (no limit when negative), then
    // takes the bytes already queued. A port that is not open gives -1 after a 10 ms
    // pause; one that closes during a wait longer than 100 ms ends it with -1 soon after.
    int Read(char* buffer, int length, int ms) override;
    // Writes without a time-out (the caller's is not passed on) and tells the listeners
    // what was sent. A port that is not open gives -1 after a 10 ms pause.
    int Write(const char* data, int length, int ms) override;
    bool IsOpen() const override { return IsOpenRaw(); }
    bool SetReceiveWaker(std::function<void()> waker) override;

    // Writes to the device: the bytes written, or 0 or -1 on failure.
    virtual int WriteRaw(const char* data, int length, int ms) = 0;
    virtual bool IsOpenRaw() const = 0;

    uint32_t GetQueuedCount() const { return m_receiveQueue.GetSize(); }

protected:
    // Tells the listeners about a received chunk and queues it; when the queue is full
    // the oldest bytes go, as many at a time as the chunk holds.
    void QueueReceived(const char* data, int length);
    // The same without calling the receive waker: for the reader itself.
    void KeepReceived(const char* data, int length);
    // Tells the listeners about a received chunk and queues all of it, waiting for room
    // as long as keepWaiting says so (asked at least every 100 ms); false when bytes were
    // left out because it said no.
    bool QueueReceivedWaiting(const char* data, int length, const std::function<bool()>& keepWaiting);
    void ClearReceived() { m_receiveQueue.Clear(); }
    // What Read does once the port is open and the arguments are sound: takes what the
    // receive queue holds, waiting as Read says. A long wait ends with what is left in the
    // queue, or -1, once nothing more can come (CanReceive).
    virtual int TakeReceived(char* buffer, int length, int ms);
    // Whether octets may still come into the receive queue: the port is open, by default.
    virtual bool CanReceive() const { return IsOpen(); }
    // Calls the receive waker, if there is one.
    void WakeReader();

private:

    CLockedQueue<char> m_receiveQueue;
    std::mutex m_wakerMutex;
    std::function<void()> m_waker;
};
