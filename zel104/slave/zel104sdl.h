// CZel104Sdl: the link of one accepted master. It reads and writes the accepted stream,
// waits in the starting state for the master's STARTDT act (one short read per run, so a
// silent master pins no worker), and on its first error tells the host, asks its tasks to
// stop and shuts the socket down, which wakes every wait on it. The socket is closed once,
// when the connection is deleted. A master's close is reported once as a receive
// failure, whichever of the link's reads and writes (on either task) meets it first.
#pragma once

#include "Tool/Socket/ovsocket.h"
#include "zel104/link/zel104link.h"

#include <atomic>
#include <functional>
#include <string>

namespace Zel104 {

class CZel104Sdl : public CZel104Link {
public:
    // Shares the accepted socket and keeps the peer's address.
    explicit CZel104Sdl(const LibSocket::OvTcpStream& stream, CIntervalTimer::NowSource now = {});
    ~CZel104Sdl() override;

    // Asks the link's tasks to stop and wakes every wait on the socket; never waits.
    void Wake();
    // Closes the socket; the link's tasks must have stopped.
    void CloseSocket();
    // Called on a link task once the connection has ended (at its first error), after its
    // tasks were asked to stop; set before the link opens.
    void SetEndWaker(std::function<void()> waker) { m_endWaker = std::move(waker); }
    sockaddr_in GetPeerAddress() const { return m_stream.GetPeerAddress(); }

protected:
    // The stream is connected from the start: no way of connecting again.
    bool Connect() override;
    bool StartTransfer() override;
    void OnLinkError(const std::string& text) override;
    int Read(char* buffer, int length, int ms) override;
    int GetReadDescriptor() override;
    // The whole APDU within t1, or -1.
    int Write(const char* data, int length, int ms) override;
    // A master's STOPDT act stops data transfer on the connection; it stays open.
    bool IsControlled() const override { return true; }
    // The master has closed the connection (the socket shows it) or a receive failed,
    // before this side shut the socket down.
    bool HasReceiveEnded() override;

private:
    LibSocket::OvTcpStream m_stream;
    std::function<void()> m_endWaker;
    std::atomic<bool> m_receiveEnded{false};  // kept once seen: a shut-down socket tells nothing
};

}  // namespace Zel104
