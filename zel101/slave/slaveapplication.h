// ISlaveApplication: what the slave's link layer needs from the application layer of its
// session, and all it may call: whether class 1 data waits, the next ASDU of a level, the
// ASDU of a user-data frame, and the reset of a device's link. Called on the link task.
#pragma once

#include "Tool/Buffer/datanode.h"

namespace Zel101 {

class CZel101Dev;

class ISlaveApplication {
public:
    // Class 1 data of the device not handed out yet.
    virtual bool HasClass1Data(CZel101Dev* device) = 0;
    // The next ASDU of the device at level 0 (class 1) or 1 (class 2) into out, or with
    // repeat the one that level handed out last; false when there is none.
    virtual bool FetchData(CZel101Dev* device, int level, bool repeat, CDataNode& out) = 0;
    // The ASDU of a user-data frame of the master: false asks for a negative confirmation.
    virtual bool OnAsdu(CZel101Dev* device, const CDataNode& asdu) = 0;
    // The master reset the device's link or process: what waits to be sent is dropped.
    virtual void OnLinkReset(CZel101Dev* device) = 0;

protected:
    ~ISlaveApplication() = default;
};

}  // namespace Zel101
