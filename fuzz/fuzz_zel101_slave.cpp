// ASDUs of a master from arbitrary bytes handed to the slave station's application layer,
// as its link layer does with every accepted user-data frame: decoding, the answers it
// queues (the mirrors of commands it does not handle among them) and their encoding must
// never read outside their bytes or crash.
#include "zel101/slave/zel101sal.h"
#include "zel101/slave/zel101slave.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    auto* slave = new Zel101::CZel101Slave;
    // The first octet picks the field lengths that the settings trees offer.
    Zel101::ProtocolConfig* config = slave->GetConfig();
    config->m_causeLength = 1 + data[0] % 2;
    config->m_commonAddressLength = 1 + (data[0] >> 1) % 2;
    config->m_infoAddressLength = 1 + (data[0] >> 2) % 3;
    ++data;
    --size;
    slave->NewDevice();
    if (slave->CommitNewDevice()) {
        auto* device = slave->GetDeviceMgr().GetDevice(0);
        {
            // Without a port and with the slave stopped, the link task ends at once.
            Zel101::CZel101Sal sal;
            sal.Open(slave, nullptr);
            sal.Stop();
            CDataNode record(CTimeVal(0, 0), data, uint32_t(size), kUplink);
            sal.OnAsdu(device, record);
            if (const auto context = sal.GetDeviceContext(device)) {
                CDataNode out;
                for (int level : {0, 1})
                    while (context->Fetch(out, level, false)) {
                    }
            }
        }
    }
    slave->Release();
    return 0;
}
