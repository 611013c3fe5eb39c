#include "Tool/IOPort/mulripleport.h"

#include "Tool/Buffer/sharedbuf.h"
#include "Tool/IOPort/iotexts.h"
#include "Tool/IOPort/netioport.h"
#include "Tool/IOPort/serialcom.h"
#include "Tool/Socket/socketerror.h"

CMulriplePort::~CMulriplePort()
{
    Close();
}

bool CMulriplePort::Open(const SPortParam& settings)
{
    Close();
    switch (settings.m_type) {
    case kPortSerial: {
        auto* serial = new CSerialCom;
        m_inner.reset(serial);
        if (serial->Open(settings.m_serial))
            return true;
        SetErrorText(FormatString(IoText::kSerialOpenFailed, settings.m_serial.m_port.c_str()) +
                     CSerialCom::GetErrorText());
        return false;
    }
    case kPortTcpClient: {
        auto* client = new CTcpClient;
        m_inner.reset(client);
        if (client->Connect(settings.m_remoteIp, settings.m_remotePort))
            return true;
        SetErrorText(FormatString(IoText::kTcpConnectFailed, settings.m_remoteIp.c_str(), settings.m_remotePort) +
                     CTcpClient::GetErrorText());
        return false;
    }
    case kPortUdp: {
        auto* udp = new CUdpClient;
        m_inner.reset(udp);
        if (udp->Open(settings.m_localIp, settings.m_localPort, settings.m_remoteIp, settings.m_remotePort))
            return true;
        SetErrorText(FormatString(IoText::kUdpOpenFailed, settings.m_remoteIp.c_str(), settings.m_remotePort) +
                     LibSocket::LastSocketErrorText());
        return false;
    }
    default:
        SetErrorText(IoText::kInvalidPortType);
        return false;
    }
}

void CMulriplePort::AttachStream(const LibSocket::OvTcpStream& stream)
{
    Close();
    m_inner = std::make_unique<CTcpStream>(stream);
}

std::string CMulriplePort::GetName() const
{
    return m_inner ? m_inner->GetName() : "null";
}

int CMulriplePort::Read(char* buffer, int length, int ms)
{
    return m_inner ? m_inner->Read(buffer, length, ms) : -1;
}

int CMulriplePort::Write(const char* data, int length, int ms)
{
    return m_inner ? m_inner->Write(data, length, ms) : -1;
}

bool CMulriplePort::IsOpen() const
{
    return m_inner && m_inner->IsOpen();
}

void CMulriplePort::Close()
{
    if (!m_inner)
        return;
    m_inner->Close();
    m_inner.reset();
}
