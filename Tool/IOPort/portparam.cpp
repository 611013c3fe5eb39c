/*
 * Builds the settings tree for a port definition: a type node and, for types 0 to 3, the five
 * serial nodes and four network nodes. Each node is added whatever the type, and the type only
 * decides which nodes get a caption; a null caption hides a node that stays bound.
 */
#include "Tool/IOPort/portparam.h"

#include "Tool/IOPort/iotexts.h"
#include "framework/param.h"
#include "framework/paramrange.h"

IParam* SPortParam::CreateParam()
{
    IParam* root = new CParam(IoText::kPortDefinition);
    root->AddChild(IoText::kPortType, ParamValue::FromInt(m_type), IoText::kPortTypes);
    if (m_type < kPortSerial || m_type > kPortUdp)
        return root;
    m_serial.AddParams(root, m_type == kPortSerial, false);
    // Picks the caption for the current type. For example, a TCP client gets null for the local IP
    // and local port, hiding them, while its remote IP shows as the terminal IP.
    const auto caption = [this](const char* server, const char* client, const char* udp) -> const char* {
        switch (m_type) {
        case kPortTcpClient:
            return client;
        case kPortTcpServer:
            return server;
        case kPortUdp:
            return udp;
        default:
            return nullptr;
        }
    };
    root->AddChild(caption(IoText::kLocalIp, nullptr, IoText::kLocalIp), ParamValue::FromString(m_localIp));
    SetPortRange(root->AddChild(caption(IoText::kPortNumber, nullptr, IoText::kLocalPort), ParamValue::FromInt(m_localPort)));
    root->AddChild(caption(nullptr, IoText::kTerminalIp, IoText::kRemoteIp), ParamValue::FromString(m_remoteIp));
    SetPortRange(root->AddChild(caption(nullptr, IoText::kPortNumber, IoText::kRemotePort), ParamValue::FromInt(m_remotePort)));
    return root;
}
