// The slave station on a real port against the scripted controlling station: a pseudo-
// terminal or a loopback TCP connection whose other end the test holds. The slave's reply
// time-out can be set before it runs. Every frame the slave writes is also decoded by tshark
// at the end of the program.
#pragma once

#include "Tool/IOPort/mulripleport.h"
#include "tests/common/ptyline.h"
#include "tests/zel101/slave/scriptedmaster.h"
#include "tests/zel101/slave/slavefixture.h"
#include "tests/zel101/tsharkoracle.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace zel101test {

enum class Channel { kPty, kTcp };

inline std::string ChannelName(Channel channel)
{
    return channel == Channel::kPty ? "Pty" : "Tcp";
}

// A slave whose reply time-out ("长期不响应间隔(秒)", which its settings tree does not
// offer) a test may shorten before the slave runs.
class CSlaveWithReplyTime : public Zel101::CZel101Slave {
public:
    void SetReplySeconds(uint32_t seconds) { m_longNoResponseInterval = seconds; }
};

class PeerFixture : public SlaveFixture {
protected:
    PeerFixture() : m_timed(new CSlaveWithReplyTime) { m_slave.reset(m_timed); }

    // Opens the slave's port on the channel, puts the scripted master on its other end and
    // runs the slave with one session.
    void Connect(Channel channel, bool balanced)
    {
        Config().m_balanced = balanced;
        SPortParam settings;
        if (channel == Channel::kPty) {
            ASSERT_FALSE(m_pty.Name().empty());
            settings.m_type = kPortSerial;
            settings.m_serial.m_port = m_pty.Name();
            settings.m_serial.m_baud = 9600;
            ASSERT_TRUE(m_port.Open(settings));
            m_fd = m_pty.Master();
        } else {
            m_listener = socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            ASSERT_EQ(bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
            ASSERT_EQ(listen(m_listener, 1), 0);
            socklen_t length = sizeof address;
            ASSERT_EQ(getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
            settings.m_type = kPortTcpClient;
            settings.m_remoteIp = "127.0.0.1";
            settings.m_remotePort = ntohs(address.sin_port);
            ASSERT_TRUE(m_port.Open(settings));
            m_fd = accept(m_listener, nullptr, nullptr);
            ASSERT_GE(m_fd, 0);
        }
        m_master = std::make_unique<CScriptedMaster>(m_fd, balanced);
        ASSERT_TRUE(m_slave->SetState(kStateRunning));
        ASSERT_TRUE(m_slave->OnOpenPort(&m_port, std::string()));
    }

    void TearDown() override
    {
        SlaveFixture::TearDown();
        m_port.Close();
        if (m_master)
            for (const SlaveFrame& frame : m_master->Received())
                TsharkBatch().Add(Config(), frame.bytes, "slave to a scripted master");
        if (m_listener >= 0) {
            if (m_fd >= 0)
                close(m_fd);
            close(m_listener);
        }
    }

    // The frames of both sides, for a failure's message.
    std::string Trace()
    {
        std::string text = "master wrote:";
        for (const Bytes& frame : m_master->Written())
            text += " [" + ToHex(frame.data(), frame.size()) + "]";
        text += "\nslave wrote:";
        for (const SlaveFrame& frame : m_master->Received())
            text += " [" + ToHex(frame.bytes.data(), frame.bytes.size()) + "]";
        return text + "\n" + OutputsText();
    }

    CSlaveWithReplyTime* const m_timed;
    CPtyPair m_pty;
    int m_listener = -1;
    int m_fd = -1;
    CMulriplePort m_port;
    std::unique_ptr<CScriptedMaster> m_master;
};

}  // namespace zel101test
