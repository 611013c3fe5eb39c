// A protocol object without a link for tests of the project file: a communication tree
// of one of each value type (its port subtree follows the port type), and devices with a
// settings tree (name, address, point counts) and telemetry and telesignal points. A
// second device with an address already held is refused, as the real plug-ins do.
#pragma once

#include "framework/device.h"
#include "framework/infomgr.h"
#include "framework/param.h"
#include "framework/ycinfo.h"
#include "framework/yxinfo.h"

#include <memory>
#include <string>
#include <vector>

namespace fakeproto {

// The list ends with an entry whose text is null, as readers of option lists expect.
inline const NameEntry kPortTypes[] = {{0, "串口"}, {1, "网络"}, {0, nullptr}};

class CFakeDevice : public CDevice {
public:
    // The name setting starts equal to the device's name, so the name node of a new tree shows it.
    CFakeDevice() : CDevice(nullptr, "设备") { m_nameSetting = "设备"; }

    int32_t GetAddress() override { return m_address; }
    // Only the telemetry and telesignal kinds have managers; any other kind gives null.
    IInfoMgr* GetInfoMgr(int32_t kind) override
    {
        return kind == kInfoYc ? static_cast<IInfoMgr*>(&m_yc) : kind == kInfoYx ? &m_yx : nullptr;
    }
    // Each call builds a new tree bound to this device's fields; the caller owns the root.
    IParam* CreateParam() override
    {
        CParam* root = new CParam("终端");
        root->AddChild("名称", ParamValue::FromString(m_nameSetting));
        root->AddChild("地址", ParamValue::FromInt(m_address));
        root->AddChild("遥测数", ParamValue::FromInt(m_ycCount));
        root->AddChild("遥信数", ParamValue::FromInt(m_yxCount));
        return root;
    }
    // Points are rebuilt from the counts the tree wrote: cleared first so lower counts drop
    // points, capped at 1000 per kind, and a zero or negative count leaves none.
    void ApplyParam() override
    {
        ApplyName();
        m_yc.Clear();
        m_yx.Clear();
        for (int32_t i = 0; i < m_ycCount && i < 1000; ++i)
            m_yc.GetOrCreateInfo(i);
        for (int32_t i = 0; i < m_yxCount && i < 1000; ++i)
            m_yx.GetOrCreateInfo(i);
    }

    // Every new device starts at address 1, so committing a second one unchanged is refused.
    int32_t m_address = 1;
    int32_t m_ycCount = 2;
    int32_t m_yxCount = 1;
    TInfoMgr<YCInfo> m_yc{"遥测"};
    TInfoMgr<YXInfo> m_yx{"遥信"};
};

class CFakeProtocol : public IProtocol {
public:
    void Release() override {}
    // The port subtree depends on m_portType when the tree is built; after the type changes, a new
    // tree is needed to show the other port nodes.
    IParam* CreateParam() override
    {
        CParam* root = NewRoot("通讯参数");
        // The type node lists its choices from kPortTypes.
        root->AddChild("端口类型", ParamValue::FromInt(m_portType), kPortTypes);
        IParam* port = root->AddGroup("端口");
        if (m_portType == 0) {
            port->AddChild("串口", ParamValue::FromString(m_serial));
            port->AddChild("波特率", ParamValue::FromDword(m_baud));
        } else {
            port->AddChild("地址", ParamValue::FromString(m_host));
            port->AddChild("端口号", ParamValue::FromWord(m_port));
        }
        root->AddChild("启用", ParamValue::FromBool(m_enabled));
        root->AddChild("超时", ParamValue::FromFloat(m_timeout));
        root->AddChild("字节", ParamValue::FromByte(m_byte));
        root->AddChild("短", ParamValue::FromShort(m_short));
        root->AddChild("长", ParamValue::FromLong(m_long));
        return root;
    }
    const char* GetLastError() override { return m_error.c_str(); }
    int32_t SendFrame(CDataNode*, int32_t) override { return 0; }
    int32_t ReadFrame(ShardBufNode*, int32_t) override { return 0; }
    IParam* AnalyseFrame(uint32_t, CDataNode*) override { return nullptr; }
    ICmd* CreateCmd(uint32_t, bool) override { return nullptr; }
    IFilter* CreateFilter(int32_t) override { return nullptr; }
    const char* GetCmdName(uint32_t, IParam**) override { return nullptr; }
    bool ExecCmd(uint32_t, IDevice*, IParam*) override { return false; }
    // There is no link, so Start always fails and the state stays stopped.
    bool Start() override { return false; }
    bool Pause(bool) override { return false; }
    void Stop() override {}
    RunState GetState() override { return kStateStopped; }
    int32_t GetDeviceCount() override { return int32_t(m_devices.size()); }
    IDevice* GetDevice(int32_t index) override
    {
        return index >= 0 && size_t(index) < m_devices.size() ? m_devices[size_t(index)].get() : nullptr;
    }
    // A new call replaces and destroys any device not yet committed; the protocol keeps ownership
    // until commit.
    IDevice* NewDevice() override
    {
        m_pending = std::make_unique<CFakeDevice>();
        return m_pending.get();
    }
    // Fails with no pending device, or with an address a committed device already has, and only
    // the duplicate sets m_error; on either failure the pending device stays.
    bool CommitNewDevice() override
    {
        if (!m_pending)
            return false;
        for (const auto& d : m_devices) {
            if (d->m_address == m_pending->m_address) {
                m_error = "提交设备错误，相同地址的设备已经存在";
                return false;
            }
        }
        // On success ownership moves to the list and nothing is left pending.
        m_devices.push_back(std::move(m_pending));
        return true;
    }
    bool RemoveDevice(IDevice*) override { return false; }
    bool AddCallback(ICallback*) override { return false; }
    bool RemoveCallback(ICallback*) override { return false; }

    // The root of a communication tree.
    virtual CParam* NewRoot(const char* name) { return new CParam(name); }

    int32_t m_portType = 0;
    std::string m_serial = "/dev/ttyS0";
    uint32_t m_baud = 9600;
    std::string m_host = "127.0.0.1";
    uint16_t m_port = 2404;
    bool m_enabled = true;
    float m_timeout = 1.5f;
    uint8_t m_byte = 7;
    int16_t m_short = -3;
    int32_t m_long = 100000;
    std::string m_error;
    // Committed devices in commit order; GetDevice indexes this list and gives null outside it.
    std::vector<std::unique_ptr<CFakeDevice>> m_devices;
    std::unique_ptr<CFakeDevice> m_pending;
};

} // namespace fakeproto
