// CMulriplePort: the port of one session, whatever carries it. It opens the concrete port
// its settings name (serial, TCP client or UDP) or takes a connection a server accepted.
// Any thread may close it while others read or write it: the close wakes them (they get
// -1) and deletes the inner port once they have left it.
#pragma once

#include "Tool/IOPort/ioport.h"
#include "Tool/IOPort/portparam.h"
#include "Tool/Socket/ovsocket.h"

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

class CMulriplePort : public CIOPortI {
public:
    CMulriplePort() = default;
    ~CMulriplePort() override;

    // Drops the inner port and opens a new one of the settings' type: 0 serial, 1 TCP
    // client, 3 UDP. False, with the reason in GetErrorText, when it fails or for another
    // type (a TCP server is opened by the port server). A port that failed stays attached,
    // closed.
    bool Open(const SPortParam& settings);
    // The inner port becomes the accepted connection, its reader started, or without a
    // reader of its own (see CTcpStream).
    void AttachStream(const LibSocket::OvTcpStream& stream, bool readerless = false);

    // The inner port's name; "null" without one.
    std::string GetName() const override;
    // Forwarded to the inner port; -1 without one or while it closes.
    int Read(char* buffer, int length, int ms) override;
    int Write(const char* data, int length, int ms) override;
    bool IsOpen() const override;
    // The inner port's, also while it closes; false without one.
    bool HasReceiveEnded() const override;
    // The inner port's; false without one or while it closes.
    bool IsLeftUnread() const override;
    // Kept here: the inner port calls it through this port.
    bool SetReceiveWaker(std::function<void()> waker) override;
    // The inner port's; -1 without one or while it closes.
    int GetReadDescriptor() const override;
    // Closes the inner port, waits for the reads and writes still inside it to come back,
    // and deletes it.
    void Close() override;

    bool HasInner() const;

private:
    // Runs call on the inner port unless there is none or it is closing (fallback then);
    // a close waits until the call has left.
    template <class Call>
    int UseInner(int fallback, const Call& call);
    void SetInner(std::unique_ptr<CIOPortI> inner);

    mutable std::mutex m_mutex;  // guards the fields below; never held while the inner port works
    std::condition_variable m_idle;
    std::unique_ptr<CIOPortI> m_inner;
    int m_users = 0;
    bool m_closing = false;
    bool m_innerWakes = false;  // the inner port tells when octets come
    std::mutex m_wakerMutex;
    std::function<void()> m_waker;
};
