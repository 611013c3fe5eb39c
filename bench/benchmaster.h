// Benchmark helper: an IEC 101 protocol object with the master's kind that never starts a
// link, so that recorded frames can be analysed and fed to its devices.
#pragma once

#include "zel101/protocol/tzel101protocol.h"

class CBenchMaster : public Zel101::TZel101Protocol<Zel101::CZel101Dev> {
public:
    IParam* CreateParam() override { return nullptr; }
    ProtocolKind GetKind() override { return kProtocolMaster; }

protected:
    bool OnStart() override { return true; }
    void OnStop() override {}
};
