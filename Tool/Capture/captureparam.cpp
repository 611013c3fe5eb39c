/*
 * Builds the editable settings tree for a capture record. The type node always comes first. For
 * RS-232, RS-485 or network the same sequence of nodes follows, and only the current type's nodes
 * get captions and option lists. The serial line nodes come from m_serial.AddParams.
 */
#include "Tool/Capture/captureparam.h"

#include "Tool/Capture/capturetexts.h"
#include "Tool/Capture/netcapture.h"
#include "Tool/IOPort/iotexts.h"
#include "framework/param.h"
#include "framework/paramrange.h"

SCaptureParam::SCaptureParam()
    : m_filter(CaptureText::kDefaultFilter), m_masterIp(CaptureText::kDefaultIp), m_slaveIp(CaptureText::kDefaultIp)
{
}

IParam* SCaptureParam::CreateParam()
{
    IParam* root = new CParam(CaptureText::kCaptureDefinition);
    root->AddChild(IoText::kPortType, ParamValue::FromInt(m_type), CaptureText::kMonitorTypes);
    // An unknown type gets only the type node.
    if (m_type != kCaptureRs232 && m_type != kCaptureRs485 && m_type != kCaptureNetwork)
        return root;
    const bool network = m_type == kCaptureNetwork;
    // A node of another type has a null caption: hidden, still bound.
    const auto caption = [this](int32_t type, const char* text) { return m_type == type ? text : nullptr; };
    // The uplink port is visible and offered the port list only for RS-232.
    root->AddChild(caption(kCaptureRs232, CaptureText::kUplinkPort), ParamValue::FromString(m_uplinkPort),
                   m_type == kCaptureRs232 ? SSerialParam::GetPortOptions() : nullptr);
    m_serial.AddParams(root, !network, m_type == kCaptureRs232);
    root->AddChild(caption(kCaptureNetwork, CaptureText::kAdapter), ParamValue::FromInt(m_adapter),
                   network ? CNetCapture::GetAdapterOptions() : nullptr);
    root->AddChild(caption(kCaptureNetwork, CaptureText::kMasterIp), ParamValue::FromString(m_masterIp));
    root->AddChild(caption(kCaptureNetwork, CaptureText::kSlaveIp), ParamValue::FromString(m_slaveIp));
    // 0 takes the two stations' segments on every port.
    SetValueRange(root->AddChild(caption(kCaptureNetwork, IoText::kPortNumber), ParamValue::FromInt(m_port)), 0,
                  kHighestPort);
    return root;
}
