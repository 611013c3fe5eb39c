// A protocol object with no settings, devices or frames of its own, whose start always
// succeeds: the base of the tests' fake roles, over CProtocol or a protocol base of a
// plug-in.
#pragma once

#include "framework/protocol.h"

template <class TBase>
class TBareRole : public TBase {
public:
    explicit TBareRole(ProtocolKind kind = kProtocolMaster) : m_kind(kind) {}

    IParam* CreateParam() override { return nullptr; }
    IParam* AnalyseFrame(uint32_t, CDataNode*) override { return nullptr; }
    int32_t GetDeviceCount() override { return 0; }
    IDevice* GetDevice(int32_t) override { return nullptr; }
    IDevice* NewDevice() override { return nullptr; }
    bool CommitNewDevice() override { return false; }
    bool RemoveDevice(IDevice*) override { return false; }
    ProtocolKind GetKind() override { return m_kind; }

protected:
    bool OnStart() override { return true; }
    void OnStop() override {}

private:
    ProtocolKind m_kind;
};

using CBareRole = TBareRole<CProtocol>;
