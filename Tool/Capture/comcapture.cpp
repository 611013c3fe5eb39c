/*
 * Reads one or two serial ports on reader threads and hands every received octet, with the time of
 * its read, to all registered monitors. Open chooses one port carrying both directions or two
 * ports, one per direction. Start then runs ReadFirst and, for two ports, ReadSecond, each looping
 * in ReadLoop. Delivery and changes to the monitor list both hold m_monitorMutex. Stop sets
 * m_stopping, closes the ports, stops the readers and clears the monitors.
 */
#include "Tool/Capture/comcapture.h"

#include "Tool/Capture/capturetexts.h"

namespace {

constexpr int kReadChunk = 256;
constexpr int kReadWaitMs = 1000;

}  // namespace

CComCapture::~CComCapture()
{
    Stop();
}

bool CComCapture::Open(const SSerialParam& settings, const char* secondName)
{
    m_error.clear();
    // Cleared first, so a failure on either port leaves m_twoPorts false.
    m_twoPorts = false;
    if (!m_first.Open(settings)) {
        m_error = FormatString(CaptureText::kSerialOpenFailed, settings.m_port.c_str(),
                               CSerialCom::GetErrorText().c_str());
        return false;
    }
    if (secondName == nullptr)
        return true;
    SSerialParam second = settings;
    second.m_port = secondName;
    if (!m_second.Open(second)) {
        m_error = FormatString(CaptureText::kSerialOpenFailed, secondName, CSerialCom::GetErrorText().c_str());
        return false;
    }
    m_twoPorts = true;
    return true;
}

void CComCapture::AddMonitor(CComMonitor* monitor)
{
    if (monitor == nullptr)
        return;
    CScopedLock lock(m_monitorMutex);
    m_monitors.emplace_back(monitor);
}

bool CComCapture::Start()
{
    bool running = m_firstReader.Start(this, &CComCapture::ReadFirst);
    // A single port has no second reader: it would only find its port closed.
    if (running && m_twoPorts)
        running = m_secondReader.Start(this, &CComCapture::ReadSecond);
    return running;
}

void CComCapture::ReadFirst()
{
    // With two ports the first reports code 1 and the second 0; a single port reports 2, the value
    // of kUndetermined.
    ReadLoop(m_first, m_firstReader, m_twoPorts ? 1 : 2);
}

void CComCapture::ReadSecond()
{
    ReadLoop(m_second, m_secondReader, m_twoPorts ? 0 : 2);
}

void CComCapture::ReadLoop(CSerialCom& port, LibThread::OvThread& reader, int code)
{
    char buffer[kReadChunk];
    while (reader.IsRunning()) {
        const int count = port.Read(buffer, kReadChunk, kReadWaitMs);
        // Held while octets are delivered, so AddMonitor and Stop wait for the current batch.
        CScopedLock lock(m_monitorMutex);
        if (count < 0) {
            // A port that fails while the capture runs: the device went or the line hung up.
            if (!m_stopping) {
                const std::string text = FormatString(CaptureText::kPortFailed, port.GetName().c_str());
                for (const std::unique_ptr<CComMonitor>& monitor : m_monitors)
                    monitor->OnFailed(text);
            }
            // After an error this reader ends and does not reopen the port.
            break;
        }
        // The octets of one read came together.
        const CTimeVal time;
        // Each octet goes to every monitor in the order they were added.
        for (int i = 0; i < count; ++i) {
            for (const std::unique_ptr<CComMonitor>& monitor : m_monitors)
                monitor->OnData(code, uint8_t(buffer[i]), time);
        }
    }
}

void CComCapture::Stop()
{
    // Set before the ports close, so read errors caused by closing are not reported to monitors.
    m_stopping = true;
    m_first.Close();
    m_second.Close();
    m_firstReader.Stop();
    m_secondReader.Stop();
    {
        CScopedLock lock(m_monitorMutex);
        m_monitors.clear();
    }
    m_twoPorts = false;
    m_stopping = false;
}

bool CComCapture::IsRunning() const
{
    return m_firstReader.IsRunning() || m_secondReader.IsRunning();
}

std::string CComCapture::GetError() const
{
    return m_error;
}
