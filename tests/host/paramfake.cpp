// ParamFake.so: the protocol object of the project-file tests as a plug-in, for the
// set-up dialogs. Its communication tree's port settings follow the port type, a second
// device with an address already held is refused, and the communication trees handed out
// and not yet released are counted (ParamFakeTreesAlive).
#include <atomic>
#include <exception>

#include "tests/common/fakeprotocol.h"

namespace {

std::atomic<int32_t> g_treesAlive{0};

class CCountedRoot : public CParam {
public:
    explicit CCountedRoot(const char* name) : CParam(name) { ++g_treesAlive; }
    void Release() override
    {
        --g_treesAlive;
        CParam::Release();
    }
};

class CPluginProtocol final : public fakeproto::CFakeProtocol {
public:
    void Release() override { delete this; }

protected:
    CParam* NewRoot(const char* name) override { return new CCountedRoot(name); }
};

} // namespace

extern "C" CORVEXA_PLUGIN_EXPORT int32_t ParamFakeTreesAlive()
{
    return g_treesAlive;
}

CORVEXA_PLUGIN_EXPORT bool GetProtocolInstance(IProtocol** out, int32_t kind)
{
    if (kind != kProtocolMaster && kind != kProtocolSlave && kind != kProtocolMonitor)
        return false;
    if (out == nullptr)
        return true;
    try {
        *out = new CPluginProtocol;
    } catch (const std::exception&) {
        return false;
    }
    return true;
}
