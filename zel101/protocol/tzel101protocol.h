// TZel101Protocol: the IEC 101 protocol object over its device class, holding the
// device manager behind the device operations of IProtocol. The master, slave and
// monitor derive from it with their own device classes.
#pragma once

#include "zel101/protocol/zel101dev.h"
#include "zel101/protocol/zel101protocol.h"

class CIOPortI;

namespace Zel101 {

template <class Device>
class TZel101Protocol : public CZel101Protocol {
public:
    TZel101Protocol() : m_devices(this) {}

    int32_t GetDeviceCount() override { return m_devices.GetCount(); }
    IDevice* GetDevice(int32_t index) override { return m_devices.GetDevice(index); }
    IDevice* NewDevice() override { return m_devices.NewDevice(); }
    bool CommitNewDevice() override { return m_devices.CommitNewDevice(); }
    bool RemoveDevice(IDevice* device) override { return m_devices.RemoveDevice(device); }
    Device* FindOrCreateDevice(int32_t linkAddress, int32_t commonAddress) override
    {
        return m_devices.FindOrCreateDevice(linkAddress, commonAddress);
    }
    Device* NextDevice(CZel101Dev* device) override { return m_devices.NextDevice(static_cast<Device*>(device)); }

    TZel101DevMgr<Device>& GetDeviceMgr() { return m_devices; }

    // The port server's question: the link tasks read their ports while the role runs and
    // has a device to serve; paused, without a device or stopping, they read none.
    bool ReadsPort(CIOPortI*) { return GetState() == kStateRunning && m_devices.GetCount() > 0; }

private:
    TZel101DevMgr<Device> m_devices;
};

}  // namespace Zel101
