// The entry of the IEC 104 plug-in: the one function the host looks up by name, which
// makes the protocol object of a project's kind.
#include "Tool/Socket/ovsocket.h"
#include "framework/interfaces.h"
#include "zel104/master/zel104mal.h"
#include "zel104/monitor/zel104capture.h"
#include "zel104/slave/zel104slave.h"

#include <exception>

CORVEXA_PLUGIN_EXPORT bool GetProtocolInstance(IProtocol** out, int32_t kind)
{
    // Nothing thrown may reach the host: a failure to make the object is a refusal.
    try {
        LibSocket::InitWinsock();
        if (kind != kProtocolMaster && kind != kProtocolSlave && kind != kProtocolMonitor)
            return false;
        if (out == nullptr)
            return true;
        switch (kind) {
        case kProtocolMaster:
            *out = new Zel104::CZel104Mal;
            break;
        case kProtocolSlave:
            *out = new Zel104::CZel104Slave;
            break;
        default:
            *out = new Zel104::CZel104Capture;
            break;
        }
    } catch (const std::exception&) {
        return false;
    }
    return true;
}
