// HostFake.so: a scripted protocol plug-in for the host's tests, built from the framework
// like the real plug-ins. Its communication tree sets a script: how many frames the
// reporting thread sends after a start (0: until stopped), the pause between them, and
// whether the start is refused. Each frame is reported with a summary, alternating
// direction; every tenth is marked as an error; each frame also moves one telemetry
// point, and the first and last frames come with an output line. A frame that starts
// with 0x68 is described as a tree of fixed spans (one reaching past the frame, one
// empty, one without a text); the tree's releases are counted, and the communication
// tree shows the count; a further setting makes the devices' telesignal tables throw
// when they are counted. Two immediate commands count their runs there too; the parameter
// tree of the second counts its releases with the description trees. Two command templates
// of the primary station encode fixed frames.
//
// Threads: the GUI thread starts and stops; one reporting thread of its own runs between
// start and stop and is joined by the stop. The script fields are read by that thread
// only while no settings are edited (the host edits them while stopped).
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include "framework/device.h"
#include "framework/devicemgr.h"
#include "framework/infomgr.h"
#include "framework/param.h"
#include "framework/protocol.h"
#include "framework/ycinfo.h"
#include "framework/ykinfo.h"
#include "framework/yxinfo.h"

namespace {

constexpr int32_t kPointsPerKind = 8;
constexpr uint8_t kStartByte = 0x68;
constexpr int32_t kErrorEvery = 10;
constexpr int32_t kErrorFlag = 0x01;

const char* const kRefusal = "脚本拒绝启动";
const char* const kFirstFrameText = "脚本开始";
const char* const kLastFrameText = "脚本结束";

// Thrown by a point manager that the script breaks: a plug-in object failing while the
// host reads it.
const char* const kBroken = "脚本中断";

template <class Info>
class CScriptInfoMgr : public TInfoMgr<Info> {
public:
    using TInfoMgr<Info>::TInfoMgr;
    void Fill(int32_t count)
    {
        CScopedLock lock(this->m_mutex);
        this->SetRange(count, 1);
    }
    // While *broken is set, the count is not given but thrown.
    void BreakWhen(const bool* broken) { m_broken = broken; }
    int32_t GetCount() override
    {
        if (m_broken && *m_broken)
            throw std::runtime_error(kBroken);
        return TInfoMgr<Info>::GetCount();
    }

private:
    const bool* m_broken = nullptr;
};

class CScriptProtocol;

// The root of a description: counts its release.
class CCountedParam : public CParam {
public:
    CCountedParam(const std::string& name, std::atomic<uint32_t>& releases) : CParam(name), m_releases(releases) {}
    void Release() override
    {
        ++m_releases;
        CParam::Release();
    }

private:
    std::atomic<uint32_t>& m_releases;
};

// A command template of the primary station only: a fixed frame named after its index.
class CScriptCmd final : public ICmd {
public:
    explicit CScriptCmd(uint32_t index) : m_name("模板" + std::to_string(index + 1)), m_index(uint8_t(index)) {}
    void Release() override { delete this; }
    const char* GetName() override { return m_name.c_str(); }
    const char* GetTitle() override { return m_name.c_str(); }
    IParam* Describe() override { return new CParam(m_name); }
    int32_t Decode(CDataNode*) override { return 0; }
    int32_t Encode(CDataNode* out) override
    {
        const uint8_t bytes[] = {kStartByte, m_index};
        *out = CDataNode(CTimeVal(), bytes, sizeof bytes, 0);
        return int32_t(sizeof bytes);
    }

private:
    ~CScriptCmd() = default;
    std::string m_name;
    uint8_t m_index;
};

class CScriptDevice : public CDevice {
public:
    // The telesignal table breaks while *broken is set.
    CScriptDevice(CProtocol* owner, std::string name, int32_t address, const bool* broken)
        : CDevice(owner, std::move(name)), m_address(address)
    {
        m_yx.BreakWhen(broken);
        m_yc.SetOwner(this);
        m_yx.SetOwner(this);
        m_yk.SetOwner(this);
        m_yc.Fill(kPointsPerKind);
        m_yx.Fill(kPointsPerKind);
        m_yk.Fill(2);
    }

    int32_t GetAddress() override { return m_address; }
    IInfoMgr* GetInfoMgr(int32_t kind) override
    {
        switch (kind) {
        case kInfoYc:
            return &m_yc;
        case kInfoYx:
            return &m_yx;
        case kInfoYk:
            return &m_yk;
        default:
            return nullptr;
        }
    }
    IParam* CreateParam() override
    {
        CParam* root = new CParam("终端定义");
        root->AddChild("终端名称", ParamValue::FromString(m_nameSetting));
        return root;
    }
    void ApplyParam() override
    {
        ApplyName();
        GetOwner()->GetCallbackList().FireConfigChg();
    }

    CScriptInfoMgr<YCInfo>& Yc() { return m_yc; }

private:
    int32_t m_address;
    CScriptInfoMgr<YCInfo> m_yc{"遥测"};
    CScriptInfoMgr<YXInfo> m_yx{"遥信"};
    CScriptInfoMgr<YKInfo> m_yk{"遥控"};
};

class CScriptDeviceMgr : public TDeviceMgr<CScriptDevice> {
public:
    CScriptDeviceMgr(CProtocol* owner, const bool* broken) : TDeviceMgr<CScriptDevice>(owner), m_broken(broken) {}

protected:
    CScriptDevice* CreateDevice() override
    {
        return new CScriptDevice(GetOwner(), NewDeviceName(), GetLargestAddress() + 1, m_broken);
    }
    CScriptDevice* CreateHeardDevice(int32_t address, int32_t commonAddress) override
    {
        return new CScriptDevice(GetOwner(), HeardDeviceName(commonAddress), address, m_broken);
    }

private:
    const bool* m_broken;
};

class CScriptProtocol : public CProtocol {
public:
    explicit CScriptProtocol(ProtocolKind kind) : m_kind(kind)
    {
        m_devices.AddDevice(new CScriptDevice(this, "Dev0", 1, &m_breakTables));
    }
    ~CScriptProtocol() override { JoinReporter(); }

    IParam* CreateParam() override
    {
        CParam* root = new CParam("通讯参数");
        root->AddChild("报文数", ParamValue::FromDword(m_frameCount));
        root->AddChild("间隔", ParamValue::FromDword(m_intervalMs));
        root->AddChild("拒绝启动", ParamValue::FromBool(m_refuseStart));
        m_releasesShown = m_releases;
        root->AddChild("释放数", ParamValue::FromDword(m_releasesShown));
        m_runsShown = m_runs;
        root->AddChild("执行数", ParamValue::FromDword(m_runsShown));
        root->AddChild("点表中断", ParamValue::FromBool(m_breakTables));
        return root;
    }
    IParam* AnalyseFrame(uint32_t, CDataNode* record) override
    {
        if (!record || record->GetLength() == 0 || record->GetAt(0) != kStartByte)
            return nullptr;
        CParam* root = new CCountedParam("报文", m_releases);
        const int32_t length = int32_t(record->GetLength());
        int32_t position = 0;
        root->SetSpan(&position, length);
        struct Part {
            const char* name;
            const char* text;
            int32_t offset;
            int32_t length;
        };
        const Part parts[] = {
            {"启动", "启动字符 68H", 0, 1},
            {"数据", "数据 6-7", 6, 2},
            {"越界", "越界", length, 4},
            {"空", "空", 1, 0},
            {"无文本", "", 1, 1},
        };
        for (const Part& part : parts) {
            IParam* node = root->AddGroup(part.name);
            if (*part.text)
                node->SetText("%s", part.text);
            int32_t at = part.offset;
            node->SetSpan(&at, part.length);
        }
        root->SetExpanded(true);
        return root;
    }
    int32_t GetDeviceCount() override { return m_devices.GetCount(); }
    IDevice* GetDevice(int32_t index) override { return m_devices.GetDevice(index); }
    IDevice* NewDevice() override { return m_devices.NewDevice(); }
    bool CommitNewDevice() override { return m_devices.CommitNewDevice(); }
    bool RemoveDevice(IDevice* device) override { return m_devices.RemoveDevice(device); }
    ProtocolKind GetKind() override { return m_kind; }
    // Two immediate commands: "召唤" without parameters, "组召唤" with a counted tree.
    const char* GetCmdName(uint32_t type, IParam** param) override
    {
        if (type >= sizeof kCommands / sizeof kCommands[0])
            return nullptr;
        if (param && type == kGroupCommand) {
            CParam* root = new CCountedParam("参数", m_releases);
            root->AddChild("组号", ParamValue::FromDword(m_group));
            *param = root;
        }
        return kCommands[type];
    }
    // Two templates of the primary station, none of the secondary.
    ICmd* CreateCmd(uint32_t type, bool primary) override
    {
        return primary && type < kTemplates ? new CScriptCmd(type) : nullptr;
    }
    bool ExecCmd(uint32_t type, IDevice*, IParam*) override
    {
        if (type >= sizeof kCommands / sizeof kCommands[0])
            return false;
        ++m_runs;
        return true;
    }

protected:
    bool OnStart() override
    {
        if (m_refuseStart) {
            SetLastError(kRefusal);
            return false;
        }
        JoinReporter();
        m_stop = false;
        m_reporter = std::thread([this] { Report(); });
        return true;
    }
    void OnStop() override { JoinReporter(); }

private:
    void JoinReporter()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        if (m_reporter.joinable())
            m_reporter.join();
    }

    void Report()
    {
        const uint32_t count = m_frameCount;
        const auto pause = std::chrono::milliseconds(m_intervalMs);
        for (uint32_t n = 0; count == 0 || n < count; ++n) {
            if (n == 0)
                Announce(kFirstFrameText);
            ReportFrame(n);
            if (count != 0 && n + 1 == count)
                Announce(kLastFrameText);
            std::unique_lock<std::mutex> lock(m_mutex);
            if (m_wake.wait_for(lock, pause, [this] { return m_stop; }))
                return;
        }
    }

    void ReportFrame(uint32_t n)
    {
        const uint8_t bytes[] = {kStartByte, uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)};
        CDataNode record(CTimeVal(), bytes, sizeof bytes, int32_t(n % 2));
        record.SetText(ShardBufNode(n % 2 == 0 ? "I帧" : "S帧"));
        if (n % kErrorEvery == kErrorEvery - 1)
            record.SetFlags(kErrorFlag);
        GetCallbackList().FireCommData(&record);
        if (CScriptDevice* device = m_devices.GetDevice(0)) {
            const Variant value = Variant::FromR8(double(n));
            if (IInfo* point = device->Yc().GetInfo(int32_t(n % kPointsPerKind)))
                point->SetValue(&value);
        }
    }

    void Announce(const char* text) { GetCallbackList().FireOutput(text, 0); }

    static constexpr const char* kCommands[] = {"召唤", "组召唤"};
    static constexpr uint32_t kGroupCommand = 1;
    static constexpr uint32_t kTemplates = 2;

    ProtocolKind m_kind;
    // Declared before the devices, which keep its address.
    bool m_breakTables = false;
    CScriptDeviceMgr m_devices{this, &m_breakTables};
    uint32_t m_frameCount = 0;
    std::atomic<uint32_t> m_releases{0};
    uint32_t m_releasesShown = 0;
    uint32_t m_runs = 0;
    uint32_t m_runsShown = 0;
    uint32_t m_group = 1;
    uint32_t m_intervalMs = 10;
    bool m_refuseStart = false;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = true;
    std::thread m_reporter;
};

} // namespace

CORVEXA_PLUGIN_EXPORT bool GetProtocolInstance(IProtocol** out, int32_t kind)
{
    if (kind != kProtocolMaster && kind != kProtocolSlave && kind != kProtocolMonitor)
        return false;
    if (out == nullptr)
        return true;
    try {
        *out = new CScriptProtocol(ProtocolKind(kind));
    } catch (const std::exception&) {
        return false;
    }
    return true;
}
