// The plug-in contract: the eight interfaces through which the host and a protocol
// plug-in meet, the kinds and states they pass, and the one exported entry function.
// The host and every plug-in compile this same header; the order of the operations in
// each interface is the calling contract and must never change. Texts that cross are
// UTF-8. Objects are freed only through their own Release (or by their owner), never with
// delete across the boundary, so the interfaces have protected, non-virtual destructors.
#pragma once

#include <cstdint>

#include "Tool/Buffer/datanode.h"
#include "framework/paramvalue.h"
#include "framework/records.h"
#include "framework/variant.h"

enum InfoKind : int32_t {
    kInfoYc = 1, // telemetry
    kInfoYx = 2, // telesignal
    kInfoYk = 3, // telecontrol
};

enum ProtocolKind : int32_t {
    kProtocolMaster = 1,  // master-station simulation
    kProtocolSlave = 2,   // slave-station simulation
    kProtocolMonitor = 3, // channel monitor
};

enum RunState : int32_t {
    kStateStopped = 0x33,
    kStateRunning = 0x55,
    kStatePaused = 0xFC,
};

class ICallback;
class ICmd;
class IDevice;
class IFilter;
class IInfo;
class IInfoMgr;
class IParam;

// A node of a parameter, description or criteria tree (CParam). The caller of the
// operation that handed out a root owns it and frees the whole tree with Release.
class IParam {
public:
    virtual void Release() = 0;
    virtual const char* GetName() = 0;
    virtual IParam* SetName(const char* name) = 0;
    virtual ParamValue* GetValueRef() = 0;
    virtual void GetSpan(int32_t* offset, int32_t* length) = 0;
    // Covers [*position, *position + length) and advances *position by length.
    virtual IParam* SetSpan(int32_t* position, int32_t length) = 0;
    virtual IParam* SetText(const char* format, ...) __attribute__((format(printf, 2, 3))) = 0;
    virtual const char* GetText() = 0;
    virtual const NameEntry* GetOptions() = 0;
    virtual IParam* AddChild(const char* name, const ParamValue& value, const NameEntry* options) = 0;
    virtual IParam* AddChild(const char* name, const ParamValue& value) = 0;
    virtual IParam* AddGroup(const char* name) = 0;
    virtual bool AttachChild(IParam* node) = 0;
    virtual bool DetachChild(IParam* node, int32_t depth) = 0;
    virtual IParam* GetChild(int32_t index) = 0;
    virtual int32_t GetChildCount() = 0;
    virtual bool HasValue() = 0;
    virtual IParam* SetHasValue(bool hasValue) = 0;
    virtual IParam* SetVisible(bool visible) = 0;
    virtual bool IsVisible() = 0;
    virtual IParam* SetExpanded(bool expanded) = 0;
    virtual bool IsExpanded() = 0;

protected:
    ~IParam() = default;
};

// One point of a device, owned by its point manager.
class IInfo {
public:
    virtual const char* GetName() = 0;
    virtual void SetName(const char* name) = 0;
    virtual bool GetProperty(int32_t id, Variant* out) = 0;
    virtual bool SetProperty(int32_t id, const Variant* value) = 0;
    virtual Variant GetValue() = 0;
    virtual bool SetValue(const Variant* value) = 0;
    virtual int32_t GetAddress() = 0; // the point number
    virtual int32_t GetStatus() = 0;

protected:
    ~IInfo() = default;
};

// The points of one kind of one device, owned by the device.
class IInfoMgr {
public:
    virtual const char* GetName() = 0;
    virtual InfoKind GetKind() = 0;
    virtual int32_t GetStartAddress() = 0;
    virtual void SetStartAddress(int32_t first) = 0;
    virtual int32_t GetCount() = 0;
    virtual IInfo* GetInfo(int32_t index) = 0;
    virtual IInfo* FindInfo(int32_t number) = 0;
    virtual IInfo* GetOrCreateInfo(int32_t number) = 0;
    virtual bool RemoveInfo(int32_t index) = 0;
    virtual void Clear() = 0;
    virtual const char* GetPropertyCaption(int32_t id, int32_t* width) = 0;
    virtual int32_t GetLastGap() = 0;

protected:
    ~IInfoMgr() = default;
};

// A station device, owned by its protocol object.
class IDevice {
public:
    virtual const char* GetName() = 0;
    virtual void SetName(const char* name) = 0;
    virtual int32_t GetAddress() = 0;
    virtual IInfoMgr* GetInfoMgr(int32_t kind) = 0;
    virtual IParam* CreateParam() = 0;
    virtual void ApplyParam() = 0;

protected:
    ~IDevice() = default;
};

// A test command, owned by the caller of IProtocol::CreateCmd.
class ICmd {
public:
    virtual void Release() = 0;
    virtual const char* GetName() = 0;
    virtual const char* GetTitle() = 0;
    virtual IParam* Describe() = 0;
    virtual int32_t Decode(CDataNode* frame) = 0;
    virtual int32_t Encode(CDataNode* out) = 0;

protected:
    ~ICmd() = default;
};

// A frame filter, owned by the caller of IProtocol::CreateFilter.
class IFilter {
public:
    virtual void Release() = 0;
    virtual IParam* CreateParam() = 0;
    // Decodes a frame into the values bound to the criteria tree; non-zero when it did.
    virtual int32_t Extract(ShardBufNode* frame) = 0;

protected:
    ~IFilter() = default;
};

// The protocol object, owned by the host from GetProtocolInstance to Release.
class IProtocol {
public:
    virtual void Release() = 0;
    virtual IParam* CreateParam() = 0;
    virtual const char* GetLastError() = 0;
    virtual int32_t SendFrame(CDataNode* frame, int32_t timeout) = 0;
    virtual int32_t ReadFrame(ShardBufNode* out, int32_t timeout) = 0;
    virtual IParam* AnalyseFrame(uint32_t flags, CDataNode* record) = 0;
    virtual ICmd* CreateCmd(uint32_t type, bool primary) = 0;
    virtual IFilter* CreateFilter(int32_t kind) = 0;
    virtual const char* GetCmdName(uint32_t type, IParam** param) = 0;
    virtual bool ExecCmd(uint32_t type, IDevice* device, IParam* param) = 0;
    virtual bool Start() = 0;
    virtual bool Pause(bool pause) = 0;
    virtual void Stop() = 0;
    virtual RunState GetState() = 0;
    virtual int32_t GetDeviceCount() = 0;
    virtual IDevice* GetDevice(int32_t index) = 0;
    virtual IDevice* NewDevice() = 0;
    virtual bool CommitNewDevice() = 0;
    virtual bool RemoveDevice(IDevice* device) = 0;
    virtual bool AddCallback(ICallback* callback) = 0;
    virtual bool RemoveCallback(ICallback* callback) = 0;

protected:
    ~IProtocol() = default;
};

// The host's sink. The plug-in calls it on the reporting thread while the protocol's
// callback list is locked; an implementation must not add or remove callbacks from
// inside a call, and must return without waiting for another thread of the host.
class ICallback {
public:
    virtual void OnCommData(CDataNode* record) = 0;
    virtual void OnInfoChg(IDevice* device, IInfo* info, int32_t kind) = 0;
    virtual void OnEvent(const EventRecord* record) = 0;
    virtual void OnConfigChg() = 0;
    virtual void OnOutput(const OutputRecord* record) = 0;

protected:
    ~ICallback() = default;
};

// Flags of IProtocol::AnalyseFrame.
inline constexpr uint32_t kAnalyseDescribe = 0x01;
inline constexpr uint32_t kAnalyseApply = 0x80;

// The one export of a plug-in: creates the protocol object of a ProtocolKind. A kind
// other than 1 to 3 gives false; a null out creates nothing and still gives true.
#define CORVEXA_PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))
inline constexpr const char* kProtocolEntryName = "GetProtocolInstance";
using GetProtocolInstanceFunc = bool (*)(IProtocol** out, int32_t kind);
CORVEXA_PLUGIN_EXPORT bool GetProtocolInstance(IProtocol** out, int32_t kind);

static_assert(sizeof(IParam) == sizeof(void*) && sizeof(IInfo) == sizeof(void*) && sizeof(IInfoMgr) == sizeof(void*) &&
                  sizeof(IDevice) == sizeof(void*) && sizeof(ICmd) == sizeof(void*) &&
                  sizeof(IFilter) == sizeof(void*) && sizeof(IProtocol) == sizeof(void*) &&
                  sizeof(ICallback) == sizeof(void*),
              "the interfaces carry no data");
static_assert(sizeof(InfoKind) == 4 && sizeof(ProtocolKind) == 4 && sizeof(RunState) == 4,
              "kinds and states cross as 32-bit values");
