#include "zel104/monitor/zel104capture.h"

#include "framework/param.h"
#include "zel101/asdu/texts.h"
#include "zel104/frame/texts104.h"
#include "zel104/frame/zel104frame.h"

namespace Zel104 {

namespace {

// How long a reader waits for each octet before it looks again.
constexpr int kReadWaitMs = 3000;

}  // namespace

CZel104Capture::CZel104Capture() = default;

CZel104Capture::~CZel104Capture()
{
    // Released objects are stopped already; one deleted while running stops here, before
    // its readers and capture go. Readers that ended a failed run are waited for too.
    Stop();
    m_reader0.Stop();
    m_reader1.Stop();
}

IParam* CZel104Capture::CreateParam()
{
    IParam* root = new CParam(Zel101::Text::kMonitorRoot);
    root->AttachChild(m_captureParam.CreateParam());
    AddLengthParams(root);
    return root;
}

bool CZel104Capture::OnStart()
{
    // The readers of a run that a failed port ended may still be stopping the capture.
    m_reader0.Stop();
    m_reader1.Stop();
    if (!m_capture.Open(this, m_captureParam)) {
        std::string text = Text::kCaptureFailed;
        text += Text::kReasonOpen + m_capture.GetError() + Text::kReasonClose;
        SetLastError(text);
        return false;
    }
    if (m_reader0.Start(this, &CZel104Capture::ReceiveLoop0) && m_reader1.Start(this, &CZel104Capture::ReceiveLoop1))
        return true;
    OnStop();
    return false;
}

void CZel104Capture::OnStop()
{
    m_reader0.Stop();
    m_reader1.Stop();
    m_capture.Stop();
}

void CZel104Capture::ReceiveLoop0()
{
    ReceiveLoop(kUplink, m_reader0);
}

void CZel104Capture::ReceiveLoop1()
{
    ReceiveLoop(kDownlink, m_reader1);
}

void CZel104Capture::ReceiveLoop(int direction, LibThread::OvThread& reader)
{
    CZel104Frame frame(&GetConfig(), 0);
    while (reader.IsRunning()) {
        // The capture reports the frame, and any rejected octets, itself.
        const int result = m_capture.ReadFrame(direction, frame, kReadWaitMs);
        if (result < 0) {
            if (m_capture.HasFailed())
                m_capture.EndFailedRun();
            break;
        }
        if (result == 0 || frame.GetStatus() != kFrameComplete || frame.m_asdu.GetLength() == 0)
            continue;
        const CTimeVal time = frame.GetTime();
        frame.m_asdu.SetTime(&time);
        DispatchAsdu(frame.m_asdu);
    }
}

}  // namespace Zel104
