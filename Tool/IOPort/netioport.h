// The network ports: a TCP connection this side opens, a UDP socket, and a TCP connection
// accepted by a server. A reader thread per port receives into the receive queue; writes
// go to the socket on the caller's thread. An accepted connection may also go without a
// reader: Read then receives from the socket itself, on the caller's thread, and a caller
// that has nothing else to do waits on GetReadDescriptor, so that a server with many
// sessions needs no thread per session.
//
// After the peer's close, a port stays open until its owner's read meets the end, having
// taken every octet the peer sent before (from the socket and from the receive queue), so
// that whoever watches whether it is open lets it go only once its owner has dealt with
// all of them, however far apart the owner's reads are. Whether an owner that does not
// read at all is waited for is not the port's to judge: it tells how long it has gone
// unread (IsLeftUnread), and whoever knows the owner lets it go.
#pragma once

#include "Tool/IOPort/ioport.h"
#include "Tool/Socket/ovsocket.h"
#include "Tool/Thread/ovthread.h"

#include <netinet/in.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>

// Stop order of every network port: the socket is shut down (which wakes the reader and
// any writer at once), the reader is joined, the writers still inside a socket call are
// waited for, then the socket is closed. A socket is never closed while a thread uses it.
class CNetIOPortI : public CBufferIOPortI {
public:
    // A port without a reader takes its octets from the socket in Read.
    explicit CNetIOPortI(bool readerless = false) : m_readerless(readerless) {}

    // The socket is open, and the peer has not closed the connection (nor has it failed)
    // or the owner's reads have not met the end yet.
    bool IsOpenRaw() const override;
    // A receive failed while the port was not closing (the reader ended, or a read
    // without a reader failed), or the socket shows that the peer has closed the
    // connection or that it failed, which the reader may not have met yet (nor the
    // octets the peer sent before).
    bool HasReceiveEnded() const override;
    // The connection has ended from its receive side (as HasReceiveEnded), and no read has
    // come for about a second since the last one or the connection's start.
    bool IsLeftUnread() const override;
    // The socket, for a port without a reader while it is open.
    int GetReadDescriptor() const override;

    // Receives into the buffer within ms: the count, 0 on time-out, -1 on an error.
    virtual int ReadRaw(char* buffer, int size, int ms) = 0;
    // The reader's body: receives and queues until a stop or a failed receive. A full
    // receive queue drops its oldest bytes unless the port waits for room. A failed
    // receive ends the reader, which then calls the receive waker: the port is no longer
    // open, it has ended from its receive side unless it was closing, and its reader hears
    // of it without waiting for octets.
    virtual void ReceiveLoop();
    // Whether the reader waits for room in a full receive queue (a TCP connection, whose
    // peer TCP then holds back) instead of dropping the oldest bytes.
    virtual bool WaitsForRoom() const { return false; }
    // A TCP port sends each write at once (TCP_NODELAY); false without an open socket.
    bool SetNoDelay();

protected:
    // Marks one socket call in progress, unless the port is closing or has no socket.
    class CSocketUse {
    public:
        explicit CSocketUse(const CNetIOPortI& port);
        ~CSocketUse();
        CSocketUse(const CSocketUse&) = delete;
        CSocketUse& operator=(const CSocketUse&) = delete;
        explicit operator bool() const { return m_active; }

    private:
        const CNetIOPortI& m_port;
        bool m_active = false;
    };

    virtual LibSocket::CSocketIO& Socket() = 0;
    virtual const LibSocket::CSocketIO& Socket() const = 0;

    // Clears the receive queue and the end of the last connection and starts the reader;
    // whether it runs (always true for a port without a reader).
    bool StartReader();
    // The stop order above; then the receive queue is cleared. A connection the peer had
    // closed stays ended from its receive side. A port without a reader also calls its
    // receive waker, so that a reader waiting on the socket learns at once.
    void CloseSocket();
    // With a reader: takes what the receive queue holds, waiting up to ms; -1 once the
    // reader has ended and left nothing (the end met). Without a reader: takes what the
    // receive queue holds, or else receives a chunk from the socket within ms into the
    // queue (telling the listeners) and takes from it; -1, and the port ended from its
    // receive side, when the peer has closed the connection or the socket failed.
    int TakeReceived(char* buffer, int length, int ms) override;
    // With a reader, while it runs; without one, while the port is open.
    bool CanReceive() const override;
    int StreamSend(LibSocket::OvTcpStream& stream, const char* data, int length, int ms);
    int StreamRecv(LibSocket::OvTcpStream& stream, char* buffer, int size, int ms);

    // Serialises opening and closing.
    std::mutex m_openMutex;
    // Guards the socket handle and the addresses against a close on another thread.
    mutable std::mutex m_socketMutex;

private:
    // The socket is open and not closing and, without a reader, no read has failed; under
    // the socket mutex.
    bool IsLive() const;
    // A receive failed: the port ended from its receive side, unless this side is closing it.
    void EndFromReceiveSide();
    // With a reader: it has ended and left nothing in the receive queue, so a read meets
    // the end; an end from the receive side is then taken, and the port no longer open.
    bool MeetsEnd();
    // The socket, open and not closing, shows that the peer has closed the connection or
    // that it failed; under the socket mutex.
    bool PeerHasGone() const;

    const bool m_readerless;
    LibThread::OvThread m_reader;
    mutable std::condition_variable m_idle;
    mutable int m_busy = 0;  // socket calls in progress
    bool m_closing = false;
    bool m_receiveEnded = false;  // a receive failed while not closing; under the socket mutex
    // When the owner last read, or the connection began; under the socket mutex.
    std::chrono::steady_clock::time_point m_lastRead;
    // With a reader: a read met the end the reader left; under the socket mutex.
    bool m_endTaken = false;
};

class CTcpClient : public CNetIOPortI {
public:
    CTcpClient();
    ~CTcpClient() override;

    // Connects to the address (dotted decimal) within about 20 s and starts the reader.
    // False, with the reason in GetErrorText, when the connection fails or one is open,
    // and when a Close on another thread gave the attempt up.
    bool Connect(const std::string& ip, int port);

    // "address:port" of the remote end; 0.0.0.0:3000 before a connect.
    std::string GetName() const override;
    // Also gives up a connect in progress on another thread at once.
    void Close() override;
    // Gives up a connect in progress and fails every later one until Abort(false): for an
    // owner that stops while its own task may be about to connect.
    void Abort(bool abort = true);
    int WriteRaw(const char* data, int length, int ms) override;
    int ReadRaw(char* buffer, int size, int ms) override;
    // The whole of data within ms, as LibSocket::OvTcpStream::SendAll: length, or -1. A
    // Close on another thread ends it at once.
    int WriteAll(const char* data, int length, int ms, const std::function<bool()>& keepGoing);

    // The text of the calling thread's last socket error.
    static std::string GetErrorText();

protected:
    LibSocket::CSocketIO& Socket() override { return m_socket; }
    const LibSocket::CSocketIO& Socket() const override { return m_socket; }

    // The reader waits for room: dropping octets would corrupt the stream.
    bool WaitsForRoom() const override { return true; }

private:
    LibSocket::OvTcpSocket m_socket;
    // The socket of a connect in progress, which a Close shuts down; under the socket mutex.
    LibSocket::OvTcpSocket m_connecting;
    bool m_cancelConnect = false;  // under the socket mutex
    bool m_aborted = false;        // under the socket mutex
    sockaddr_in m_remote;
};

// A UDP port talks to one remote address: datagrams from any other host are dropped. Its
// socket is made with the object, so a closed one cannot be opened again.
class CUdpClient : public CNetIOPortI {
public:
    CUdpClient();
    ~CUdpClient() override;

    // Binds the local address and starts the reader; false when the socket cannot be bound.
    bool Open(const std::string& localIp, int localPort, const std::string& remoteIp, int remotePort);

    // "address:port" of the local end.
    std::string GetName() const override;
    void Close() override;
    // Sends one datagram to the remote address.
    int WriteRaw(const char* data, int length, int ms) override;
    // One datagram; 0 for one from a host other than the remote one.
    int ReadRaw(char* buffer, int size, int ms) override;

    // The bound address (its real port when the local port was 0).
    sockaddr_in GetLocalAddress() const;

protected:
    LibSocket::CSocketIO& Socket() override { return m_socket; }
    const LibSocket::CSocketIO& Socket() const override { return m_socket; }

private:
    LibSocket::OvUdpSocket m_socket;
    sockaddr_in m_local;
    sockaddr_in m_remote;
};

// A connection a server accepted; its reader, if it has one, starts with the object.
class CTcpStream : public CNetIOPortI {
public:
    explicit CTcpStream(const LibSocket::OvTcpStream& stream, bool readerless = false);
    ~CTcpStream() override;

    // "address:port" of the peer.
    std::string GetName() const override;
    void Close() override;
    int WriteRaw(const char* data, int length, int ms) override;
    int ReadRaw(char* buffer, int size, int ms) override;

protected:
    LibSocket::CSocketIO& Socket() override { return m_stream; }
    const LibSocket::CSocketIO& Socket() const override { return m_stream; }

private:
    LibSocket::OvTcpStream m_stream;
};
