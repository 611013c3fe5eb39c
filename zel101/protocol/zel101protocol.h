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
    // The device after the given one in the device list (the first after null); null
    // after the last.
    virtual CZel101Dev* NextDevice(CZel101Dev* device) = 0;

    ProtocolConfig* GetConfig() { return &m_config; }
    // Milliseconds a link waits for each octet of an answer: "长期不响应间隔(秒)".
    int GetReplyTimeout() const { return int(m_longNoResponseInterval) * 1000; }

    // Applies one received ASDU (its bytes from the type identification on, its time the
    // time of reception) to the points of the device, over the device's configuration
    // (UpdatePoints). A null or empty record does nothing.
    void DispatchAsdu(CZel101Dev* device, const CDataNode* record);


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
