// CZel104Mdl: the master's APCI link over a TCP client connection to the outstation. It
// connects to the terminal address and port, starts data transfer with STARTDT act,
// reports link errors as output lines and, after a loss, connects again after a pause.
// A stop cuts short both the pause and a connect in progress.
#pragma once

#include "Tool/IOPort/netioport.h"
#include "zel104/link/zel104link.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

class IParam;

namespace Zel104 {

class CZel104Mdl : public CZel104Link {
public:
    // The pause between a loss and the next connect.
    static constexpr int kReconnectPauseMs = 1000;

    explicit CZel104Mdl(CIntervalTimer::NowSource now = {});
    ~CZel104Mdl() override;

    // Connects to the terminal, then opens the link: false, with "连接%s:%d失败" and the
    // socket's reason as the owner's last error, when no connection was made.
    bool Open(CZel104Protocol* owner);
    // Gives up a pause or connect in progress, stops the link, then closes the connection.
    void Stop();

    // Adds the group "端口定义" bound to the address, the port, the timers and K and W.
    void AddParams(IParam* root);

protected:
    bool Connect() override;
    bool StartTransfer() override;
    void OnLinkError(const std::string& text) override;
    int Read(char* buffer, int length, int ms) override;
    // The whole APDU within t1, or -1; a stop ends the wait.
    int Write(const char* data, int length, int ms) override;
    // The connection to the outstation ended from its receive side.
    bool HasReceiveEnded() override;

private:
    bool Dial();

    CTcpClient m_port;
    std::string m_ip = "127.0.0.1";
    int32_t m_portNumber = 2404;

    std::mutex m_pauseMutex;
    std::condition_variable m_pause;
    std::atomic<bool> m_closing{false};
};

}  // namespace Zel104
