// CZel101MDev: an outstation of the IEC 101 master station: the device of the IEC 101
// module with the periods of clock synchronisation, group interrogation, general
// interrogation and the link heartbeat, edited through the master's "终端定义" tree.
#pragma once

#include "zel101/protocol/zel101dev.h"

#include <cstdint>
#include <string>

namespace Zel101 {

class CZel101MDev : public CZel101Dev {
public:
    CZel101MDev(CZel101Protocol* owner, std::string name, uint32_t linkAddress, uint32_t commonAddress);

    // The "终端定义" tree of a master's outstation: name, addresses, the four periods and
    // the three point tables, without the first point number. Project files store it by
    // node position: the order and the binding tags never change.
    IParam* CreateParam() override;

    // Minutes, minutes, seconds and minutes.
    uint32_t GetClockSyncPeriod() const { return m_clockSyncPeriod; }
    uint32_t GetGroupCallPeriod() const { return m_groupCallPeriod; }
    uint32_t GetHeartbeatPeriod() const { return m_heartbeatPeriod; }
    uint32_t GetGeneralCallPeriod() const { return m_generalCallPeriod; }

private:
    uint32_t m_clockSyncPeriod = 10;
    uint32_t m_groupCallPeriod = 20;
    uint32_t m_heartbeatPeriod = 30;
    uint32_t m_generalCallPeriod = 15;
};

}  // namespace Zel101
