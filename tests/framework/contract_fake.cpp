// A small protocol plug-in built from the framework for the contract test: every
// interface is implemented just far enough to give real answers across the boundary.
#include <algorithm>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "framework/param.h"
#include "framework/protocol.h"

namespace {

// Name table for the mode parameter, pairing each value with its caption; the entry with a null
// name ends the table.
const NameEntry kModes[] = {{0, "非平衡"}, {1, "平衡"}, {0, nullptr}};

class CFakeDevice;

// One point of the fake device. It holds a name, one settable property and a double value, and it
// reports its number as its address. Writing the value is announced to the owning protocol's
// callbacks through the device.
class CFakeInfo : public IInfo {
public:
    CFakeInfo(CFakeDevice* device, int32_t kind, int32_t number) : m_device(device), m_kind(kind), m_number(number) {}
    virtual ~CFakeInfo() = default;

    const char* GetName() override { return m_name.c_str(); }
    void SetName(const char* name) override { m_name = name != nullptr ? name : ""; }
    // Only property id 15 exists. Any other id returns false and leaves out untouched.
    bool GetProperty(int32_t id, Variant* out) override
    {
        if (id != 15)
            return false;
        *out = Variant::FromUI4(m_address);
        return true;
    }
    // Accepts only id 15, and succeeds only when the variant converts to an unsigned 32-bit value.
    bool SetProperty(int32_t id, const Variant* value) override
    {
        return id == 15 && value->ToUInt32(m_address) == VarResult::Ok;
    }
    Variant GetValue() override { return Variant::FromR8(m_value); }
    bool SetValue(const Variant* value) override;
    // The address reported here is the point number, not the value stored under property 15.
    int32_t GetAddress() override { return m_number; }
    int32_t GetStatus() override { return 0; }

    // Shifts the number by offset. The manager calls this when its start address moves, so points
    // keep their spacing.
    void Renumber(int32_t offset) { m_number += offset; }

private:
    CFakeDevice* m_device;
    int32_t m_kind;
    int32_t m_number;
    std::string m_name;
    uint32_t m_address = 0;
    double m_value = 0.0;
};

// Holds one kind of point for a device, kept sorted by number so lookups can binary-search.
// GetInfo also records whether the returned point follows straight on from the one before it, and
// GetLastGap reports that.
class CFakeInfoMgr : public IInfoMgr {
public:
    CFakeInfoMgr(CFakeDevice* device, InfoKind kind, const char* name) : m_device(device), m_kind(kind), m_name(name) {}
    virtual ~CFakeInfoMgr() = default;

    const char* GetName() override { return m_name.c_str(); }
    InfoKind GetKind() override { return m_kind; }
    int32_t GetStartAddress() override { return m_start; }
    // Every point moves by the difference between the new and old start before the new start is
    // stored. For example, moving the start from 0 to 100 turns numbers 0..7 into 100..107.
    void SetStartAddress(int32_t first) override
    {
        for (auto& info : m_infos)
            info->Renumber(first - m_start);
        m_start = first;
    }
    int32_t GetCount() override { return int32_t(m_infos.size()); }
    // An index out of range sets the gap to -1 and returns null. Otherwise the gap is 0 for index
    // 0 or when the number is one more than the previous point's, and 1 otherwise. For example,
    // numbers 3 then 5 give a gap of 1 at the point numbered 5.
    IInfo* GetInfo(int32_t index) override
    {
        if (index < 0 || index >= GetCount()) {
            m_gap = -1;
            return nullptr;
        }
        IInfo* info = m_infos[size_t(index)].get();
        m_gap = index == 0 || info->GetAddress() == m_infos[size_t(index) - 1]->GetAddress() + 1 ? 0 : 1;
        return info;
    }
    // Find yields the first point whose number is not below number, so it counts as a match only
    // when the numbers are equal.
    IInfo* FindInfo(int32_t number) override
    {
        const auto found = Find(number);
        return found != m_infos.end() && (*found)->GetAddress() == number ? found->get() : nullptr;
    }
    // A number already present returns the existing point. Otherwise a new point is inserted at
    // the lower-bound position, which keeps the vector sorted by number.
    IInfo* GetOrCreateInfo(int32_t number) override
    {
        const auto found = Find(number);
        if (found != m_infos.end() && (*found)->GetAddress() == number)
            return found->get();
        return m_infos.insert(found, std::make_unique<CFakeInfo>(m_device, m_kind, number))->get();
    }
    // index is a position in the sorted vector, not a point number.
    bool RemoveInfo(int32_t index) override
    {
        if (index < 0 || index >= GetCount())
            return false;
        m_infos.erase(m_infos.begin() + index);
        return true;
    }
    void Clear() override { m_infos.clear(); }
    // Gives a caption only for the single property id; the second argument is ignored.
    const char* GetPropertyCaption(int32_t id, int32_t*) override { return id == 15 ? "信息体地址" : nullptr; }
    int32_t GetLastGap() override { return m_gap; }

    // Discards all points and makes count new ones numbered up from the current start. For
    // example, start 10 and count 3 give 10, 11 and 12. Names and values set earlier are lost.
    void Resize(int32_t count)
    {
        m_infos.clear();
        for (int32_t i = 0; i < count; ++i)
            m_infos.push_back(std::make_unique<CFakeInfo>(m_device, m_kind, m_start + i));
    }

private:
    // Lower-bound search by number. It relies on m_infos staying sorted, which inserting at the
    // lower bound and Resize both keep.
    std::vector<std::unique_ptr<CFakeInfo>>::iterator Find(int32_t number)
    {
        return std::lower_bound(m_infos.begin(), m_infos.end(), number,
                                [](const std::unique_ptr<CFakeInfo>& info, int32_t n) { return info->GetAddress() < n; });
    }

    CFakeDevice* m_device;
    InfoKind m_kind;
    std::string m_name;
    int32_t m_start = 0;
    int32_t m_gap = 0;
    std::vector<std::unique_ptr<CFakeInfo>> m_infos;
};

// A device with one manager per point kind, sized from its counts at construction and again on
// ApplyParam. It keeps its owning protocol so that its points and ApplyParam can fire host
// callbacks.
class CFakeDevice : public IDevice {
public:
    CFakeDevice(CProtocol* owner, std::string name, uint32_t address)
        : m_owner(owner), m_name(std::move(name)), m_address(address)
    {
        ApplyCounts();
    }
    virtual ~CFakeDevice() = default;

    const char* GetName() override { return m_name.c_str(); }
    void SetName(const char* name) override { m_name = name != nullptr ? name : ""; }
    int32_t GetAddress() override { return int32_t(m_address); }
    // Only the three point kinds have managers; any other kind returns null.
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
    // Returns a new tree that the caller owns, built from the current name, link address and
    // telemetry count.
    IParam* CreateParam() override
    {
        IParam* root = new CParam("终端定义");
        root->AddChild("终端名称", ParamValue::FromString(m_name));
        root->AddChild("链路地址", ParamValue::FromDword(m_address));
        root->AddGroup("遥测定义")->AddChild("数量", ParamValue::FromDword(m_ycCount));
        return root;
    }
    // The managers are rebuilt, which resets every point, before the host is told the
    // configuration changed.
    void ApplyParam() override
    {
        ApplyCounts();
        m_owner->GetCallbackList().FireConfigChg();
    }

    CProtocol* GetOwner() { return m_owner; }

private:
    // The telemetry count is capped at 64, so an m_ycCount of 100 gives 64 points. The other two
    // kinds have fixed sizes of 4 and 2.
    void ApplyCounts()
    {
        m_yc.Resize(int32_t(std::min<uint32_t>(m_ycCount, 64)));
        m_yx.Resize(4);
        m_yk.Resize(2);
    }

    CProtocol* m_owner;
    std::string m_name;
    uint32_t m_address;
    uint32_t m_ycCount = 8;
    CFakeInfoMgr m_yc{this, kInfoYc, "遥测"};
    CFakeInfoMgr m_yx{this, kInfoYx, "遥信"};
    CFakeInfoMgr m_yk{this, kInfoYk, "遥控"};
};

// The value is converted first. Only a successful conversion notifies the host, passing the
// device, this point and its kind.
bool CFakeInfo::SetValue(const Variant* value)
{
    if (value->ToDouble(m_value) != VarResult::Ok)
        return false;
    m_device->GetOwner()->GetCallbackList().FireInfoChg(m_device, this, m_kind);
    return true;
}

// A command carrying a 16-bit common address, encoded and decoded as two bytes with the low byte
// first. The host frees it through Release, which deletes it.
class CFakeCmd : public ICmd {
public:
    virtual ~CFakeCmd() = default;
    void Release() override { delete this; }
    const char* GetName() override { return "测试命令"; }
    const char* GetTitle() override { return "测试命令 (C_TS_NA_1)"; }
    // Builds a one-field description whose span starts at cursor 0 and covers two bytes, matching
    // what Encode writes.
    IParam* Describe() override
    {
        IParam* root = new CParam("测试命令");
        int32_t cursor = 0;
        root->AddChild("公共地址", ParamValue::FromWord(m_commonAddress))
            ->SetText("公共地址=%02XH", m_commonAddress)
            ->SetSpan(&cursor, 2);
        return root;
    }
    // Returns the number of bytes consumed: 0 when fewer than two are present, otherwise 2. For
    // example, bytes 34 12 give the address 0x1234.
    int32_t Decode(CDataNode* frame) override
    {
        if (frame->GetLength() < 2)
            return 0;
        m_commonAddress = uint16_t(frame->GetData()[0] | frame->GetData()[1] << 8);
        return 2;
    }
    // Writes the low byte first, matching Decode, so the default address 1 encodes as 01 00.
    int32_t Encode(CDataNode* out) override
    {
        const uint8_t bytes[] = {uint8_t(m_commonAddress), uint8_t(m_commonAddress >> 8)};
        out->Assign(bytes, sizeof bytes);
        return int32_t(sizeof bytes);
    }

private:
    uint16_t m_commonAddress = 1;
};

// Criteria: the frame's length and its bytes.
class CFakeFilter : public IFilter {
public:
    virtual ~CFakeFilter() = default;
    void Release() override { delete this; }
    // Builds criteria from the last frame passed to Extract. The root carries an empty value and
    // only groups the two children.
    IParam* CreateParam() override
    {
        IParam* root = new CParam("fake", ParamValue());
        root->SetText("%s", "fake frames");
        root->AddChild("length", ParamValue::FromDword(m_length))->SetText("%s", "帧长");
        root->AddChild("bytes", ParamValue::FromDwordList(m_bytes))->SetText("%s", "字节");
        return root;
    }
    // Copies the length and every byte, each widened to uint32. Returns 1 for a non-empty frame
    // and 0 for an empty one.
    int32_t Extract(ShardBufNode* frame) override
    {
        m_length = frame->GetLength();
        m_bytes.assign(frame->GetData(), frame->GetData() + frame->GetLength());
        return m_length > 0 ? 1 : 0;
    }

private:
    uint32_t m_length = 0;
    std::vector<uint32_t> m_bytes;
};

// A protocol of a chosen kind that owns its devices and creates commands and filters for the host.
// Adding a device takes two steps: NewDevice builds one and holds it aside, then CommitNewDevice
// moves it into the list and notifies the host.
class CFakeProtocol : public CProtocol {
public:
    explicit CFakeProtocol(ProtocolKind kind) : m_kind(kind) {}
    ~CFakeProtocol() override = default;

    // Returns a new tree that the caller owns. The mode child takes its value captions from
    // kModes, and the third child is added with a null name.
    IParam* CreateParam() override
    {
        IParam* root = new CParam("通讯参数");
        root->AddChild("端口", ParamValue::FromString(m_port));
        root->AddChild("模式", ParamValue::FromInt(m_mode), kModes);
        root->AddChild(nullptr, ParamValue::FromBool(m_hidden));
        return root;
    }
    // Frames pass only while the state is running; otherwise nothing is sent and 0 is returned.
    // When running, the frame goes to the host's comm-data callback and its full length is
    // returned.
    int32_t SendFrame(CDataNode* frame, int32_t) override
    {
        if (GetState() != kStateRunning)
            return 0;
        GetCallbackList().FireCommData(frame);
        return int32_t(frame->GetLength());
    }
    // Without the describe flag there is no analysis. The root spans the whole record. The cursor
    // is then set back to 0 so the per-byte groups start at the first byte, one byte each; a
    // 3-byte record gives groups at 0, 1 and 2.
    IParam* AnalyseFrame(uint32_t flags, CDataNode* record) override
    {
        if ((flags & kAnalyseDescribe) == 0)
            return nullptr;
        IParam* root = new CParam("帧");
        int32_t cursor = 0;
        root->SetSpan(&cursor, int32_t(record->GetLength()));
        cursor = 0;
        for (uint32_t i = 0; i < record->GetLength(); ++i)
            root->AddGroup("字节")->SetText("字节=%02XH", record->GetData()[i])->SetSpan(&cursor, 1);
        return root;
    }
    // Only a master creates commands, and only for type 0. The caller frees the result through
    // Release.
    ICmd* CreateCmd(uint32_t type, bool) override
    {
        return m_kind == kProtocolMaster && type == 0 ? new CFakeCmd : nullptr;
    }
    IFilter* CreateFilter(int32_t kind) override { return kind == 0 ? new CFakeFilter : nullptr; }
    // Only a master knows types 0 and 1. Type 1 hands back a new tree holding the group number,
    // and type 0 sets *param to null. param may be null when only the name is wanted.
    const char* GetCmdName(uint32_t type, IParam** param) override
    {
        if (m_kind != kProtocolMaster || type > 1)
            return nullptr;
        if (param != nullptr && type == 1) {
            *param = new CParam("组召唤");
            (*param)->AddChild("组号", ParamValue::FromByte(m_group));
        } else if (param != nullptr) {
            *param = nullptr;
        }
        return type == 0 ? "总召唤" : "组召唤";
    }
    // Does nothing: it returns true only for a master, a known type and a non-null device.
    bool ExecCmd(uint32_t type, IDevice* device, IParam*) override
    {
        return m_kind == kProtocolMaster && type <= 1 && device != nullptr;
    }
    int32_t GetDeviceCount() override { return int32_t(m_devices.size()); }
    IDevice* GetDevice(int32_t index) override
    {
        return index >= 0 && index < GetDeviceCount() ? m_devices[size_t(index)].get() : nullptr;
    }
    // The new device gets the highest existing address plus one, so addresses 1 and 4 give 5, and
    // with no devices it gets 1. Its name uses the current device count. Calling this again before
    // a commit replaces the held device.
    IDevice* NewDevice() override
    {
        uint32_t address = 0;
        for (const auto& device : m_devices)
            address = std::max(address, uint32_t(device->GetAddress()));
        m_pending = std::make_unique<CFakeDevice>(this, "Dev" + std::to_string(m_devices.size()), address + 1);
        return m_pending.get();
    }
    // Fails with an error text when no device is held from NewDevice. On success the held device
    // moves into the list, leaving nothing pending.
    bool CommitNewDevice() override
    {
        if (!m_pending) {
            SetLastError("添加设备错误，设备尚未创建");
            return false;
        }
        m_devices.push_back(std::move(m_pending));
        GetCallbackList().FireConfigChg();
        return true;
    }
    // Matches by pointer. An unknown device returns false and fires nothing; a removed device is
    // destroyed with its unique_ptr.
    bool RemoveDevice(IDevice* device) override
    {
        const auto found = std::find_if(m_devices.begin(), m_devices.end(),
                                        [device](const auto& d) { return d.get() == device; });
        if (found == m_devices.end())
            return false;
        m_devices.erase(found);
        GetCallbackList().FireConfigChg();
        return true;
    }
    ProtocolKind GetKind() override { return m_kind; }

protected:
    // Start and stop only report to the host's output, naming the port.
    bool OnStart() override
    {
        GetCallbackList().FireOutput("打开端口 " + m_port, 0);
        return true;
    }
    void OnStop() override { GetCallbackList().FireOutput("关闭端口 " + m_port, 0); }

private:
    ProtocolKind m_kind;
    std::string m_port = "ttyS0";
    int32_t m_mode = 0;
    bool m_hidden = false;
    uint8_t m_group = 1;
    std::vector<std::unique_ptr<CFakeDevice>> m_devices;
    std::unique_ptr<CFakeDevice> m_pending;
};

} // namespace

// Exported entry point. An unknown kind is refused. A null out with a known kind only reports that
// the kind is supported. Otherwise the instance is made with new and passes to the caller, and an
// exception during creation returns false.
CORVEXA_PLUGIN_EXPORT bool GetProtocolInstance(IProtocol** out, int32_t kind)
{
    if (kind != kProtocolMaster && kind != kProtocolSlave && kind != kProtocolMonitor)
        return false;
    if (out == nullptr)
        return true;
    try {
        *out = new CFakeProtocol(ProtocolKind(kind));
    } catch (const std::exception&) {
        return false;
    }
    return true;
}
