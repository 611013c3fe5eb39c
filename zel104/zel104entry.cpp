// The entry of the IEC 104 plug-in: the one function the host looks up by name, which
// makes the protocol object of a project's kind.
#include "Tool/Socket/ovsocket.h"
#include "framework/protocol.h"
#include "zel104/master/zel104mal.h"
#include "zel104/monitor/zel104capture.h"
#include "zel104/slave/zel104slave.h"

CORVEXA_PLUGIN_EXPORT bool GetProtocolInstance(IProtocol** out, int32_t kind)
{
    LibSocket::InitWinsock();
    return MakeProtocolInstance<Zel104::CZel104Mal, Zel104::CZel104Slave, Zel104::CZel104Capture>(out, kind);
}
