// CZel101Dev: one IEC 101 station: link address, common address of ASDU and the first
// point number of its three point tables, edited by the host through the "终端定义"
// settings tree. The monitor uses it as it is; the master and slave derive their own
// device classes from it.
//
// TZel101DevMgr: the device manager of a protocol object over its device class.
#pragma once

#include "framework/devicemgr.h"
#include "zel101/asdu/config.h"
#include "zel101/protocol/stationdev.h"
#include "zel101/protocol/zel101protocol.h"

#include <cstdint>
#include <string>

namespace Zel101 {

class CZel101Dev : public CStationDev {
public:
    CZel101Dev(CZel101Protocol* owner, std::string name, uint32_t linkAddress, uint32_t commonAddress);

    // The link address.
    int32_t GetAddress() override;
    // The "终端定义" tree, its value nodes bound to this device's settings. Project files
    // store it by node position: the order and the binding tags never change.
    IParam* CreateParam() override;
    // Takes over the edited settings: the first point number of the three tables, then
    // the name and the tables' first address and size, then tells the host.
    void ApplyParam() override;
    ~CZel101Dev() override;

    uint32_t GetLinkAddress() const { return m_linkAddress; }
    uint32_t GetCommonAddress() const { return m_commonAddress; }
    // The field lengths of the owner protocol, through which the device's ASDUs are
    // built and decoded; null without an owner.
    const ProtocolConfig* GetConfig() const;
    CZel101Protocol* GetProtocol() const { return m_protocol; }

protected:
    // Settings, written in place through the tree.
    uint32_t m_linkAddress;
    uint32_t m_commonAddress;
    int32_t m_firstNumber = 0;

private:
    CZel101Protocol* m_protocol;
};

// Makes the devices of class Device: a new device is named "Dev" and the device count
// with link and common address one above the largest link address in use; a monitor
// names a station it hears "Dev-" and its common address. Device is built with
// (owner protocol, name, link address, common address).
template <class Device>
class TZel101DevMgr : public TDeviceMgr<Device> {
public:
    explicit TZel101DevMgr(CZel101Protocol* owner) : TDeviceMgr<Device>(owner), m_protocol(owner) {}

protected:
    Device* CreateDevice() override
    {
        const uint32_t address = uint32_t(this->GetLargestAddress()) + 1;
        return new Device(m_protocol, this->NewDeviceName(), address, address);
    }
    Device* CreateHeardDevice(int32_t address, int32_t commonAddress) override
    {
        return new Device(m_protocol, this->HeardDeviceName(commonAddress), uint32_t(address), uint32_t(commonAddress));
    }

private:
    CZel101Protocol* m_protocol;
};

}  // namespace Zel101
