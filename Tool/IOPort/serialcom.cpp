/*
 * Runs a serial port as a buffered I/O port. Open configures the device and starts a reader
 * thread, which passes each chunk the device yields through OnReceive into the receive queue;
 * writes go straight to the device on the caller's thread. Open and Close take one mutex and share
 * CloseLocked, so the reader is joined before the device closes.
 */
#include "Tool/IOPort/serialcom.h"

namespace {

constexpr int kReadChunk = 256;

}  // namespace

CSerialCom::CSerialCom() = default;

CSerialCom::~CSerialCom()
{
    Close();
}

bool CSerialCom::Open(const SSerialParam& settings)
{
    std::lock_guard<std::mutex> lock(m_openMutex);
    // The device's Open returns true and keeps its old settings while it is open, so the port is
    // closed first to apply the new settings.
    CloseLocked();
    LibSerial::SerialSettings line;
    line.m_baud = settings.m_baud;
    line.m_dataBits = settings.m_dataBits;
    line.m_stopBits = settings.m_stopBits;
    line.m_parity = settings.m_parity;
    line.m_flowControl = 0;
    if (!m_device.Open(settings.m_port, line))
        return false;
    m_octetMicros.store(settings.GetOctetMicros());
    if (!m_reader.Start(this, &CSerialCom::ReadLoop)) {
        m_device.Close();
        return false;
    }
    return true;
}

void CSerialCom::Close()
{
    std::lock_guard<std::mutex> lock(m_openMutex);
    CloseLocked();
}

void CSerialCom::CloseLocked()
{
    m_device.SignalStop();
    m_reader.Stop();
    m_device.Close();
    ClearReceived();
}

void CSerialCom::ReadLoop()
{
    char buffer[kReadChunk];
    while (m_reader.IsRunning()) {
        // Waits without limit. Only a stop, a hang-up or a failure returns -1, which ends the loop
        // and makes IsOpenRaw false.
        const int count = m_device.Read(buffer, kReadChunk, -1);
        if (count < 0)
            break;
        if (count > 0)
            OnReceive(buffer, count);
    }
}

void CSerialCom::OnReceive(const char* data, int length)
{
    QueueReceived(data, length);
}

std::string CSerialCom::GetName() const
{
    return m_device.GetName();
}

int CSerialCom::WriteRaw(const char* data, int length, int ms)
{
    if (data == nullptr || length <= 0)
        return 0;
    return m_device.Write(data, length, ms);
}

bool CSerialCom::IsOpenRaw() const
{
    return m_reader.IsRunning();
}

std::string CSerialCom::GetErrorText()
{
    return LibSerial::LastSerialErrorText();
}
