// RefuseAll.so: a module whose plug-in entry makes no protocol object for any kind, for
// the host's tests.
#include "framework/interfaces.h"

CORVEXA_PLUGIN_EXPORT bool GetProtocolInstance(IProtocol** out, int32_t)
{
    if (out != nullptr)
        *out = nullptr;
    return false;
}
