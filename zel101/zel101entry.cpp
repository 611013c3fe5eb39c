// The entry of the IEC 101 plug-in: the one function the host looks up by name, which
// makes the protocol object of a project's kind.
#include "Tool/Socket/ovsocket.h"
#include "framework/protocol.h"
#include "zel101/monitor/zel101capture.h"
#include "zel101/master/zel101master.h"
#include "zel101/slave/zel101slave.h"

CORVEXA_PLUGIN_EXPORT bool GetProtocolInstance(IProtocol** out, int32_t kind)
{
    LibSocket::InitWinsock();
    return MakeProtocolInstance<Zel101::CZel101Master, Zel101::CZel101Slave, Zel101::CZel101Capture>(out, kind);
}
