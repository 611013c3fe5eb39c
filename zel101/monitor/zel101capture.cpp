#include "zel101/monitor/zel101capture.h"

#include "framework/param.h"
#include "zel101/frame/texts101.h"
#include "zel101/frame/zel101frame.h"

namespace Zel101 {

namespace {

// How long a reader waits for each octet before it looks again.
constexpr int kReadWaitMs = 3000;
// The link address as the monitor keys its devices: its low 16 bits.
constexpr uint32_t kLinkAddressMask = 0xFFFF;

}  // namespace

CZel101Capture::CZel101Capture() = default;

CZel101Capture::~CZel101Capture()
{
    // Released objects are stopped already; one deleted while running stops here, before
    // its readers and capture go. Readers that ended a failed run are waited for too.
    Stop();
    m_reader0.Stop();
    m_reader1.Stop();
}

IParam* CZel101Capture::CreateParam()
{
    IParam* root = new CParam(Text::kMonitorRoot);
    root->AttachChild(m_captureParam.CreateParam());
    AddLengthParams(root->AddGroup(Text::kProtocolGroup));
    return root;
}

bool CZel101Capture::OnStart()
{
    // The readers of a run that a failed port ended may still be stopping the capture.
    m_reader0.Stop();
    m_reader1.Stop();
    if (!m_capture.Open(this, m_captureParam)) {
        SetLastError(m_capture.GetError());
        return false;
    }
    if (m_reader0.Start(this, &CZel101Capture::ReceiveLoop0) && m_reader1.Start(this, &CZel101Capture::ReceiveLoop1))
        return true;
    OnStop();
    return false;
}

void CZel101Capture::OnStop()
{
    m_reader0.Stop();
    m_reader1.Stop();
    m_capture.Stop();
}

void CZel101Capture::ReceiveLoop0()
{
    ReceiveLoop(kUplink, m_reader0);
}

void CZel101Capture::ReceiveLoop1()
{
    ReceiveLoop(kDownlink, m_reader1);
}

void CZel101Capture::ReceiveLoop(int direction, LibThread::OvThread& reader)
{
    CZel101Frame frame(&m_config, 0);
    while (reader.IsRunning()) {
        // The capture reports the frame, and any rejected octets, itself.
        const int result = m_capture.ReadFrame(direction, frame, kReadWaitMs);
        if (result < 0) {
            if (m_capture.HasFailed())
                m_capture.EndFailedRun();
            break;
        }
        if (result == 0)
            continue;
        CDataNode asdu(frame.m_asdu);
        const CTimeVal time = frame.GetTime();
        asdu.SetTime(&time);
        HandleFrame(frame.m_address.m_value & kLinkAddressMask, asdu);
    }
}

void CZel101Capture::HandleFrame(uint32_t linkAddress, const CDataNode& asdu)
{
    Feed(asdu, linkAddress, asdu.GetTime());
}

}  // namespace Zel101
