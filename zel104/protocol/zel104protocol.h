// CZel104Protocol: the base of the IEC 104 protocol objects. It holds the frame
// configuration every frame and ASDU of the object is built with, and the hook a link
// calls when it resets its sequence state for a new connection. The configuration is
// changed only while the object is stopped; the hook runs on a link task.
#pragma once

#include "framework/protocol.h"
#include "zel104/frame/config.h"

namespace Zel104 {

class CZel104Protocol : public CProtocol {
public:
    CZel104Protocol() = default;

    ProtocolConfig& GetConfig() { return m_config; }
    const ProtocolConfig& GetConfig() const { return m_config; }

    // A link begins a new connection with its sequence numbers at 0; the base does nothing.
    virtual void OnLinkReset();

private:
    ProtocolConfig m_config;
};

}  // namespace Zel104
