// The entry of the IEC 101 plug-in: the one function the host looks up by name, which
// makes the protocol object of a project's kind.
#include "Tool/Socket/ovsocket.h"
#include "framework/interfaces.h"
#include "zel101/monitor/zel101capture.h"
#include "zel101/master/zel101master.h"
#include "zel101/slave/zel101slave.h"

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
            *out = new Zel101::CZel101Master;
            break;
        case kProtocolSlave:
            *out = new Zel101::CZel101Slave;
            break;
        default:
            *out = new Zel101::CZel101Capture;
            break;
        }
    } catch (const std::exception&) {
        return false;
    }
    return true;
}
