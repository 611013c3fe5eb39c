// CZel101Protocol: what the three IEC 101 protocol objects (master, slave, monitor)
// share: the frame-format configuration, the description and feeding of recorded frames
// (IProtocol::AnalyseFrame), the frame filters, and the dispatch of received
// monitor-direction ASDUs to the points of a device.
#pragma once

#include "framework/protocol.h"
#include "zel101/asdu/config.h"

#include <cstdint>

namespace Zel101 {

class CZel101Dev;

class CZel101Protocol : public CProtocol {
public:
    CZel101Protocol();

    // Flag 0x01: the description tree of the frame, or one node named by the frame's
    // summary when the record is not one complete frame. Flag 0x80: a complete frame's
    // ASDU goes to the points of its device, stamped with the record's time. Null for an
    // empty or null record, and without flag 0x01.
    IParam* AnalyseFrame(uint32_t flags, CDataNode* record) override;
    // Kind 0 the ASDU filter, kind 1 the information-object filter, else null.
    IFilter* CreateFilter(int32_t kind) override;
    ~CZel101Protocol() override;

    // The device with the link address; only a monitor creates a missing one.
    virtual CZel101Dev* FindOrCreateDevice(int32_t linkAddress, int32_t commonAddress) = 0;

    ProtocolConfig* GetConfig() { return &m_config; }

    // Applies one received ASDU (its bytes from the type identification on, its time the
    // time of reception) to the points of the device, over the device's configuration.
    // A null or empty record does nothing.
    void DispatchAsdu(CZel101Dev* device, const CDataNode* record);

    // The dispatch itself, also for the 104 build with its own device class and lengths.
    // By type identification: 1 and 3 state updates, 20 sixteen state updates per
    // object, 2, 4, 30 and 31 sequence-of-events reports (the state of the point is not
    // changed), 9, 11, 13 and 21 value updates; any other type is ignored. Only objects
    // that decoded whole are applied. Points are looked up by information object address
    // in the device's managers (a monitor creates missing ones); updates and events go
    // through the points to the protocol's callbacks, and the sequence-of-events reports
    // through the protocol's callback list with the point's full name as the source.
    static void UpdatePoints(CProtocol& protocol, IDevice& device, const ProtocolConfig& config,
                             const CDataNode& record);

protected:
    // Adds to the group the four field-length nodes of the protocol settings, bound to the
    // configuration: link address, common address, cause and information object address.
    void AddLengthParams(IParam* group);
    // Applies the ASDU of a complete frame to the device its addresses pick.
    void Feed(const CDataNode& asdu, uint32_t linkAddress, const CTimeVal& time);

    // Milliseconds between sends; the master's "发送间隔(毫秒)".
    uint32_t m_sendInterval = 200;
    // Seconds; the master's "长期不响应间隔(秒)".
    uint32_t m_longNoResponseInterval = 3;
    ProtocolConfig m_config;

};

}  // namespace Zel101
