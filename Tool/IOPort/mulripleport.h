// CMulriplePort: the port of one session, whatever carries it. It opens the concrete port
// its settings name (serial, TCP client or UDP) or takes a connection a server accepted.
#pragma once

#include "Tool/IOPort/ioport.h"
#include "Tool/IOPort/portparam.h"
#include "Tool/Socket/ovsocket.h"

#include <memory>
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
    // The inner port becomes the accepted connection, its reader started.
    void AttachStream(const LibSocket::OvTcpStream& stream);

    // The inner port's name; "null" without one.
    std::string GetName() const override;
    // Forwarded to the inner port; -1 without one.
    int Read(char* buffer, int length, int ms) override;
    int Write(const char* data, int length, int ms) override;
    bool IsOpen() const override;
    // Closes and deletes the inner port. The threads that read or write this port must
    // have left it.
    void Close() override;

    CIOPortI* GetInner() const { return m_inner.get(); }

private:
    std::unique_ptr<CIOPortI> m_inner;
};
