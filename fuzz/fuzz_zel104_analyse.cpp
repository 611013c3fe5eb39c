// Recorded APDUs from arbitrary bytes fed into an IEC 104 channel monitor, as the host's
// frame import and history playback do: description, dispatch to stations and points
// made on the fly, and both frame filters must never read outside their bytes or crash.
#include "zel104/protocol/zel104protocol.h"

#include <cstddef>
#include <cstdint>

namespace {

class CMonitor : public Zel104::CZel104Protocol {
public:
    IParam* CreateParam() override { return nullptr; }
    ProtocolKind GetKind() override { return kProtocolMonitor; }

protected:
    bool OnStart() override { return true; }
    void OnStop() override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    CMonitor* monitor = new CMonitor;
    // The first octet picks the field lengths that the settings trees offer.
    Zel104::ProtocolConfig& config = monitor->GetConfig();
    config.m_causeLength = 1 + data[0] % 2;
    config.m_commonAddressLength = 1 + (data[0] >> 1) % 2;
    config.m_infoAddressLength = 1 + (data[0] >> 2) % 3;
    ++data;
    --size;

    CDataNode record(CTimeVal(0, 0), data, uint32_t(size), kUndetermined);
    if (IParam* tree = monitor->AnalyseFrame(0x81, &record))
        tree->Release();
    for (int32_t kind : {0, 1}) {
        IFilter* filter = monitor->CreateFilter(kind);
        filter->Extract(&record);
        filter->CreateParam()->Release();
        filter->Release();
    }
    monitor->Release();
    return 0;
}
